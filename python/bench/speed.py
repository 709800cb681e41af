# SPDX-License-Identifier: Apache-2.0
"""Speed of the bindings, each figure next to its baseline in the same run.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/speed.py

Baselines: a trivial bound function of the same arity (vesk._testing.noop1,
noop2: the floor of any pybind11 call), a C++ observer, a C++ Transform3d.
Prints nanoseconds per call and the ratio to the baseline. VESK_SPEED_QUICK=1
runs each case a few times only (the smoke test does).
"""

import os
import sys
import timeit

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python"))

import vesk  # noqa: E402
from dictruntime import DictRuntime  # noqa: E402

T = vesk._testing


def ns(stmt, number, **names):
    best = min(timeit.repeat(stmt, globals=names, number=number, repeat=5))
    return best / number * 1e9


def row(case, value, baseline, what):
    print("%-44s %9.1f ns   %-28s %9.1f ns   x%.2f" % (case, value, what, baseline, value / baseline))


vesk.Scene.initializeInstance(vesk.Scene())
ref = vesk.reference.Runtime.create("ref", "|")
ref.scene().generate(1000, "world", 10)
path = vesk.PathString.path("|world|n1|n11|n111")
other = vesk.PathString.path("|world|n1|n11|n112")
text = "|world|n1|n11|n111"
sel = vesk.Selection()
for p in ("|world|n1", "|world|n2|n21", "|world|n1|n11|n111"):
    sel.append(vesk.Hierarchy.createItem(vesk.PathString.path(p)))

QUICK = os.environ.get("VESK_SPEED_QUICK") == "1"
N = 400 if QUICK else 200000
print("Python calls (best of 5, %d calls each)" % N)
row("hash(path)", ns("hash(p)", N, p=path), ns("f(p)", N, f=T.noop1, p=path), "noop1(path)")
row("path == other", ns("p == o", N, p=path, o=other),
    ns("f(p, o)", N, f=T.noop2, p=path, o=other), "noop2(path, other)")
row("selection.contains(path)", ns("s.contains(p)", N, s=sel, p=path),
    ns("f(s, p)", N, f=T.noop2, s=sel, p=path), "noop2(selection, path)")
row("path in selection", ns("p in s", N, s=sel, p=path),
    ns("f(s, p)", N, f=T.noop2, s=sel, p=path), "noop2(selection, path)")
row("PathString.path(text)", ns("f(t)", N // 4, f=vesk.PathString.path, t=text),
    ns("f(t)", N // 4, f=T.noop1, t=text), "noop1(text)")
row("PathString.path(text) from Python", ns("f(t)", N // 4, f=vesk.PathString.path, t=text),
    min(T.parseTimes(text, N // 4)[0] for _ in range(5)) / (N // 4) * 1e9,
    "the same parse in a C++ loop")
row("PathString.string(path)", ns("f(p)", N // 4, f=vesk.PathString.string, p=path),
    ns("f(p)", N // 4, f=T.noop1, p=path), "noop1(path)")
row("noopPath(path) (a Path argument)", ns("f(p)", N, f=T.noopPath, p=path),
    ns("f(p)", N, f=T.noop1, p=path), "noop1(path)")


class PyCounter(vesk.Observer):
    def __init__(self):
        super().__init__()
        self.n = 0

    def __call__(self, notification):
        self.n += 1


def delivery(observer, notification, times):
    subject = vesk.Subject()
    subject.addObserver(observer)
    best = min(timeit.repeat(lambda: T.notifyTimes(subject, notification, times), number=1,
                             repeat=5))
    return best / times * 1e9


M = 200 if QUICK else 100000
print("\nC++ calling Python (best of 5, %d calls from a C++ loop)" % M)
item = vesk.Hierarchy.createItem(path)
for name, n in (("SceneChanged", vesk.SceneChanged()),
                ("ObjectAdd(item)", vesk.ObjectAdd(item))):
    py = PyCounter()
    cpp = T.CountingObserver()
    # A notification made in Python reaches Python observers as itself.
    row("notify %s -> Python observer" % name, delivery(py, n, M), delivery(cpp, n, M),
        "-> C++ observer")
def freshDelivery(observer, times):
    subject = vesk.Subject()
    subject.addObserver(observer)
    best = min(timeit.repeat(lambda: T.notifyObjectAddTimes(subject, item, times), number=1,
                             repeat=5))
    return best / times * 1e9


row("ObjectAdd made in C++ -> Python observer", freshDelivery(PyCounter(), M),
    freshDelivery(T.CountingObserver(), M), "-> C++ observer")
row("AttributeChanged (Python-made) -> Python obs.",
    delivery(PyCounter(), vesk.AttributeChanged(path, "a"), M),
    delivery(T.CountingObserver(), vesk.AttributeChanged(path, "a"), M), "-> C++ observer")


class ConstantTransform(vesk.Transform3d):
    """The least a Python Transform3d can do: return a kept value."""

    def __init__(self):
        super().__init__()
        self.t = vesk.Vector3d(1, 2, 3)

    def translation(self):
        return self.t


dictRt = DictRuntime("dict", "/", {"world": {"t": (1.0, 2.0, 3.0)}})
refT = vesk.Transform3d.transform3d(item)
dictT = vesk.Transform3d.transform3d(vesk.Hierarchy.createItem(vesk.PathString.path("/world")))
cppNs = min(T.translationTimes(refT, M)[0] for _ in range(5)) / M * 1e9
constNs = min(T.translationTimes(ConstantTransform(), M)[0] for _ in range(5)) / M * 1e9
dictNs = min(T.translationTimes(dictT, M)[0] for _ in range(5)) / M * 1e9
row("translation() of a Python Transform3d", constNs, cppNs, "of the C++ reference one")
row("translation() of the dict runtime's", dictNs, cppNs, "of the C++ reference one")
dictRt.close()
