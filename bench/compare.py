"""Runs the benchmark programs and the whole-process comparisons and prints
one line per comparison: "<name>: ours <x> ms, <peer> <y> ms, ratio <r>"."""
import json
import os
import subprocess
import sys

TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def run_program(path):
    result = subprocess.run([path, "--benchmark_format=json"], check=True,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    timings = {}
    for case in json.loads(result.stdout)["benchmarks"]:
        if case.get("run_type") == "aggregate":
            continue
        name = case["run_name"] if "run_name" in case else case["name"]
        comparison, _, side = name.partition("/")
        timings.setdefault(comparison, {})[side] = case["real_time"] * TO_MS[case["time_unit"]]
    return timings


def main():
    build = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(build, "bench", "benchmarks.txt")) as listing:
        programs = [line.strip() for line in listing if line.strip()]
    failed = False
    for program in programs:
        for comparison, sides in run_program(program).items():
            ours = sides.pop("ours", None)
            if ours is None or len(sides) != 1:
                print(f"{comparison}: incomplete comparison {sorted(sides)}", file=sys.stderr)
                failed = True
                continue
            peer, theirs = next(iter(sides.items()))
            print(f"{comparison}: ours {ours:.3f} ms, {peer} {theirs:.3f} ms, ratio {ours / theirs:.2f}", flush=True)
    # Whole-process comparisons: each script prints its own lines.
    scripts = os.path.join(here, "compare.d")
    if os.path.isdir(scripts):
        for script in sorted(os.listdir(scripts)):
            path = os.path.join(scripts, script)
            if os.access(path, os.X_OK):
                subprocess.run([path, build], check=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
