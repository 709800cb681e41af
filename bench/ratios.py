# SPDX-License-Identifier: Apache-2.0
"""Reads a Google Benchmark JSON report and prints each pair's medians, ratio and target.

Every pair is "<case>/vesk" against "<case>/baseline_<what>"; the ratio is
library median / baseline median. TARGETS gives the target of the pairs that
have one: ("ratio", x) means ratio <= x, ("value", x) means the library's own
median <= x (for the pairs whose time column holds bytes). The report ends with
the worst ratio of all pairs and the worst pair against its target.
"""
import json
import re
import sys

# (case regex, kind, limit). The first match decides; add a line for a new
# target pair.
TARGETS = [
    (r"intern_existing$", "ratio", 1.2),
    (r"path_hash_cached$", "ratio", 1.5),
    (r"path_hash_first_8$", "ratio", 1.5),
    (r"path_equal_8c_2s$", "ratio", 2.0),
    (r"pathstring_path_8c_2s$", "ratio", 1.5),
    (r"selection_contains_(hit|miss)/", "ratio", 1.5),
    (r"selection_containsAncestor_(hit|miss)/", "ratio", 0.5),
    (r"selection_(append|clear)/", "ratio", 1.2),
    (r"selection_memory_bytes_per_item/", "value", 200.0),
    (r"subject_notify/0$", "ratio", 4.0),
    (r"subject_notify/1$", "ratio", 1.5),
    (r"subject_notify/(10|100)$", "ratio", 1.3),
    (r"factory_transform3d_(kept|building)$", "ratio", 2.0),
    (r"reference_walk_1M$", "ratio", 1.5),
    (r"observer_(add_remove|bytes)_per_item/", "ratio", 1.5),
    (r"shell_at_1M_select_subtree$", "ratio", 6.0),
    (r"shell_at_1M_delete$", "ratio", 4.0),
    (r"shell_at_1M_undo$", "ratio", 8.0),
    (r"shell_at_1M_select_bytes_per_item$", "value", 400.0),
    (r"gltf_at_size_(open|save)$", "ratio", 1.5),
    (r"gltf_at_size_peak_memory$", "ratio", 1.0),
    (r"qt_(delete|undo_delete)_100k_children", "ratio", 3.0),
    (r"ViewportFrame/", "ratio", 1.5),
    (r"python_(path_hash|iterate_4_item_selection)$", "ratio", 1.5),
    (r"python_", "ratio", 2.0),
]


def target_of(case):
    for pattern, kind, limit in TARGETS:
        if re.search(pattern, case):
            return kind, limit
    return None


def main(path: str) -> int:
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    medians = {}
    for b in report["benchmarks"]:
        # Cases run once (a fixed iteration count without repetitions)
        # report no aggregates: their single run is the median.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") != "aggregate" and b.get("repetitions", 1) > 1:
            continue
        # Options Google Benchmark appends to a name (a fixed iteration
        # count, manual timing) are not part of the case.
        name = re.sub(r"/(iterations:\d+|manual_time|real_time|repeats:\d+)(?=/|$)", "",
                      b["run_name"])
        case, _, side = name.rpartition("/")
        medians.setdefault(case, {})[side] = (b["real_time"], b["time_unit"])
    worst = None
    worst_target = None
    missed = 0
    targeted = 0
    for case in sorted(medians):
        sides = medians[case]
        if "vesk" not in sides:
            continue
        lib, unit = sides["vesk"]
        target = target_of(case)
        bases = [(s, v) for s, v in sorted(sides.items()) if s.startswith("baseline_")]
        if target and target[0] == "value":
            targeted += 1
            met = lib <= target[1]
            missed += 0 if met else 1
            share = lib / target[1]
            print(f"{case:58s} vesk {lib:12.2f} {unit:2s}{'':42s} target value <= {target[1]:g}"
                  f"  {'met' if met else 'MISSED'}")
            if worst_target is None or share > worst_target[0]:
                worst_target = (share, case, f"value {lib:.1f} against {target[1]:g}")
        for side, (base, base_unit) in bases:
            if base_unit != unit or base <= 0:
                print(f"{case}: {side} not comparable ({base_unit} vs {unit})")
                continue
            ratio = lib / base
            line = (f"{case:58s} vesk {lib:12.2f} {unit:2s}  {side:28s} {base:12.2f} {unit:2s}"
                    f"  ratio {ratio:6.2f}")
            if target and target[0] == "ratio":
                targeted += 1
                met = ratio <= target[1]
                missed += 0 if met else 1
                line += f"  target <= {target[1]:g}  {'met' if met else 'MISSED'}"
                share = ratio / target[1]
                if worst_target is None or share > worst_target[0]:
                    worst_target = (share, case, f"ratio {ratio:.2f} against {target[1]:g}")
            print(line)
            if worst is None or ratio > worst[0]:
                worst = (ratio, case, side)
        for side, (value, u) in sorted(sides.items()):
            if side != "vesk" and not side.startswith("baseline_"):
                print(f"{case:58s} {side} {value:12.2f} {u}")
    if worst:
        print(f"worst ratio: {worst[0]:.2f} ({worst[1]} against {worst[2]})")
    else:
        print("no pairs")
    if worst_target:
        print(f"worst against its target: {worst_target[1]} ({worst_target[2]}); "
              f"{missed} of {targeted} targets missed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
