# SPDX-License-Identifier: Apache-2.0
"""The Python module against pure Python doing the same job, as benchmark pairs.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/pairs.py [--append REPORT] [REGEX]

Each case is timed on the module ("<case>/vesk") and on a dict-of-tuples model
a script would write instead ("<case>/baseline_python"): a path is a tuple of
component names with its runtime, a selection a dict from path to item, an
observer a plain function. With --append, the medians are added to a Google
Benchmark JSON report in the form bench/ratios.py reads (bench/run.sh does
this); without it, each pair is printed with its ratio. VESK_BENCH_REPETITIONS
and VESK_BENCH_MIN_TIME are read as bench/run.sh reads them.
"""

import json
import os
import re
import statistics
import sys
import timeit

import vesk

REPETITIONS = int(os.environ.get("VESK_BENCH_REPETITIONS", "5"))
MIN_TIME = float(os.environ.get("VESK_BENCH_MIN_TIME", "0.2"))


def perCall(stmts, names, loops):
    """Median nanoseconds per run of each statement over REPETITIONS timings,
    taken in turn so that both sides of a pair see the same load."""
    timers, numbers = [timeit.Timer(s, globals=names) for s in stmts], []
    for timer in timers:
        number = 1
        while timer.timeit(number) < MIN_TIME / 10:
            number *= 4
        numbers.append(number)
    times = [[] for _ in stmts]
    for _ in range(REPETITIONS):
        for timer, number, out in zip(timers, numbers, times):
            out.append(timer.timeit(number) / number / loops * 1e9)
    return [statistics.median(t) for t in times]


# --- The module ------------------------------------------------------------------
vesk.Scene.initializeInstance(vesk.Scene())
runtime = vesk.reference.Runtime.create("benchref", "|")
runtime.scene().generate(1000, "world", 10)
TEXT = "|world|n1|n11|n111"
path = vesk.PathString.path(TEXT)
texts = ["|world|n1", "|world|n2|n21", "|world|n1|n11|n111", "|world|n3|n31"]
selection = vesk.Selection()
for t in texts:
    selection.append(vesk.Hierarchy.createItem(vesk.PathString.path(t)))
assert len(selection) == 4


class Counter(vesk.Observer):
    def __init__(self):
        super().__init__()
        self.n = 0

    def __call__(self, notification):
        self.n += 1


subject = vesk.Subject()
observers = [Counter() for _ in range(4)]
for o in observers:
    subject.addObserver(o)
notification = vesk.SelectionCleared()

# --- The same in pure Python -------------------------------------------------------
RUNTIMES = {"|": 1}  # component separator -> runtime
SEGMENT_SEPARATOR = ","


def pyParse(text):
    """A path as (runtime, components) pairs, as the module reads the text."""
    if SEGMENT_SEPARATOR in text:
        return tuple((RUNTIMES[s[0]], tuple(s[1:].split(s[0]))) for s in
                     text.split(SEGMENT_SEPARATOR))
    sep = text[0]
    return ((RUNTIMES[sep], tuple(text[1:].split(sep))),)


def pyPath(text):
    return tuple(text[1:].split("|"))


pyPathValue = pyPath(TEXT)
pySelection = {pyPath(t): object() for t in texts}


class PyNotification:
    pass


def pyNotify(observers, n):
    for o in observers:
        o(n)


class PyCounter:
    def __init__(self):
        self.n = 0

    def __call__(self, notification):
        self.n += 1


pyObservers = [PyCounter() for _ in range(4)]
pyNotificationValue = PyNotification()

# name: (module statement, pure-Python statement); 10 runs per statement.
TEN = 10
CASES = {
    "python_parse_path": ("parse(t)", "pyParse(t)"),
    "python_path_hash": ("hash(p)", "hash(q)"),
    "python_path_in_selection": ("p in s", "q in d"),
    "python_parent_path": ("p.pop()", "q[:-1]"),
    "python_notify_4_observers": ("subject.notify(n)", "pyNotify(pyObservers, m)"),
    "python_iterate_4_item_selection": ("for i in s: pass", "for i in d.values(): pass"),
}
NAMES = dict(parse=vesk.PathString.path, t=TEXT, p=path, s=selection, q=pyPathValue,
             d=pySelection, subject=subject, n=notification, pyParse=pyParse,
             pyNotify=pyNotify, pyObservers=pyObservers, m=pyNotificationValue)


def main(argv):
    append = None
    if argv[:1] == ["--append"]:
        append, argv = argv[1], argv[2:]
    pattern = re.compile(argv[0] if argv else ".")
    results = []
    for case, (lib, base) in CASES.items():
        if not pattern.search(case + "/vesk"):
            continue
        libNs, baseNs = perCall([(";" if "for" not in s else "\n").join([s] * TEN)
                                 for s in (lib, base)], NAMES, TEN)
        results.append((case, libNs, baseNs))
    if append is None:
        for case, libNs, baseNs in results:
            print("%-40s vesk %9.1f ns  baseline_python %9.1f ns  ratio %5.2f"
                  % (case, libNs, baseNs, libNs / baseNs))
        return 0
    # A filter that matches no C++ case leaves the report empty.
    with open(append, encoding="utf-8") as f:
        text = f.read()
    report = json.loads(text) if text.strip() else {"benchmarks": []}
    for case, libNs, baseNs in results:
        for side, value in (("vesk", libNs), ("baseline_python", baseNs)):
            report["benchmarks"].append({"name": case + "/" + side + "_median",
                                         "run_name": case + "/" + side,
                                         "run_type": "aggregate", "aggregate_name": "median",
                                         "repetitions": REPETITIONS, "real_time": value,
                                         "cpu_time": value, "time_unit": "ns"})
    with open(append, "w", encoding="utf-8") as f:
        json.dump(report, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
