"""What a Python run() costs beyond the C++ calculation.

Times flightleak.run() for the default inputs and for a clearance of 0.01 um
(given up at the first station within a millisecond: run() raises
NotConvergedError, so the cost around the calculation shows), and beside them
the C++ benchmark of the same calculation (BM_Calculate) from flightleak_bench.
Both are CPU times (the process's in Python, so the waiting thread counts
too), which a busy machine disturbs less than wall-clock times. Prints the
medians and the fastest repetitions and the differences.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py build/bin/flightleak_bench
"""

import json
import statistics
import subprocess
import sys
import time

import flightleak

POINTS = {0: {}, 1: {"clearance": 1e-6}}


def run(kwargs: dict) -> None:
    try:
        flightleak.run(**kwargs)
    except flightleak.NotConvergedError:
        pass


def python_times(kwargs: dict, repetitions: int, inner: int) -> list[float]:
    run(kwargs)  # warm up
    times = []
    for _ in range(repetitions):
        start = time.process_time()
        for _ in range(inner):
            run(kwargs)
        times.append((time.process_time() - start) / inner)
    return times


def cpp_times(bench: str, repetitions: int) -> dict[int, list[float]]:
    out = subprocess.run(
        [bench, "--benchmark_filter=^BM_Calculate/", f"--benchmark_repetitions={repetitions}",
         "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    times: dict[int, list[float]] = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("run_type") == "iteration":
            point = int(entry["run_name"].split("/")[1])
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[entry["time_unit"]]
            times.setdefault(point, []).append(entry["cpu_time"] * scale)
    return times


def main() -> None:
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/bin/flightleak_bench"
    repetitions = 7
    cpp = cpp_times(bench, repetitions)
    print(f"{'point':<22}{'':>8}{'C++ Calculate':>16}{'Python run()':>16}{'overhead':>12}")
    for point, kwargs in POINTS.items():
        inner = 3 if point == 0 else 300
        py = python_times(kwargs, repetitions, inner)
        name = "default" if point == 0 else "clearance 0.01 um"
        for label, pick in (("median", statistics.median), ("fastest", min)):
            c, p = pick(cpp[point]), pick(py)
            print(f"{name:<22}{label:>8}{c * 1e3:>13.3f} ms{p * 1e3:>13.3f} ms"
                  f"{(p - c) * 1e6:>9.0f} us  ({(p / c - 1) * 100:+.1f} %)")


if __name__ == "__main__":
    main()
