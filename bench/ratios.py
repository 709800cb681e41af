# SPDX-License-Identifier: Apache-2.0
"""Reads a Google Benchmark JSON report and prints each pair's medians and ratio."""
import json
import re
import sys


def main(path: str) -> int:
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    medians = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        # Options Google Benchmark appends to a name (a fixed iteration
        # count, manual timing) are not part of the case.
        name = re.sub(r"/(iterations:\d+|manual_time|real_time)(?=/|$)", "", b["run_name"])
        case, _, side = name.rpartition("/")
        medians.setdefault(case, {})[side] = (b["real_time"], b["time_unit"])
    worst = None
    for case in sorted(medians):
        sides = medians[case]
        if "vesk" not in sides:
            continue
        lib, unit = sides["vesk"]
        for side, (base, base_unit) in sorted(sides.items()):
            if not side.startswith("baseline_"):
                continue
            if base_unit != unit or base <= 0:
                print(f"{case}: {side} not comparable ({base_unit} vs {unit})")
                continue
            ratio = lib / base
            print(f"{case:60s} vesk {lib:12.2f} {unit}  {side} {base:12.2f} {unit}  ratio {ratio:6.2f}")
            if worst is None or ratio > worst[0]:
                worst = (ratio, case, side)
        for side, (value, u) in sorted(sides.items()):
            if side != "vesk" and not side.startswith("baseline_"):
                print(f"{case:60s} {side} {value:12.2f} {u}")
    if worst:
        print(f"worst ratio: {worst[0]:.2f} ({worst[1]} against {worst[2]})")
    else:
        print("no pairs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
