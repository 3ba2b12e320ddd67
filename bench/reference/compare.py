#!/usr/bin/env python3
"""Times quendal-decode against the Python yardstick, whole processes.

    python3 bench/reference/compare.py LOG [--runs N] [--dir DIR] [--same-file]
                                           [--decoder PATH]

Runs the two in turn (C++, Python, C++, ...) after one warm-up each, every
run writing its CSV to a file in DIR (default: a new temporary folder): a new
file for every run, or with --same-file one file per program that every run
overwrites. Prints the medians of the wall-clock and CPU (user + system) times
and the medians of the run-by-run ratios; a ratio of 0.01 means 100 times
faster.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def timed_run(command, output_path):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    with open(output_path, "wb") as output:
        subprocess.run(command, stdout=output, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("log")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--dir")
    parser.add_argument("--same-file", action="store_true")
    parser.add_argument("--decoder", default=os.path.join(HERE, "../../build/dev/tools/quendal-decode"))
    args = parser.parse_args()

    programs = {
        "quendal-decode": [args.decoder, args.log],
        "python": [sys.executable, os.path.join(HERE, "quendal_decode.py"), args.log],
    }
    folder = args.dir or tempfile.mkdtemp(prefix="quendal-compare-")
    times = {name: [] for name in programs}
    for run in range(args.runs + 1):
        for name, command in programs.items():
            path = os.path.join(folder, f"{name}.csv" if args.same_file else f"{name}-{run}.csv")
            measured = timed_run(command, path)
            if run > 0:  # run 0 warms the caches up
                times[name].append(measured)
            if not args.same_file:
                os.unlink(path)

    for name, runs in times.items():
        print(f"{name:>15}: wall {statistics.median(w for w, _ in runs) * 1000:8.1f} ms, "
              f"cpu {statistics.median(c for _, c in runs) * 1000:8.1f} ms (medians of {len(runs)})")
    ours, theirs = times["quendal-decode"], times["python"]
    wall_ratio = statistics.median(a[0] / b[0] for a, b in zip(ours, theirs))
    cpu_ratio = statistics.median(a[1] / b[1] for a, b in zip(ours, theirs))
    print(f"ratio quendal-decode / python: wall {wall_ratio:.4f} ({1 / wall_ratio:.0f}x faster), "
          f"cpu {cpu_ratio:.4f} ({1 / cpu_ratio:.0f}x)")


if __name__ == "__main__":
    main()
