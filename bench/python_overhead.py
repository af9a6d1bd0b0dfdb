"""What a Python run() costs beyond the C++ calculation.

Times flightleak.run() for the default inputs and for a clearance of 1 cm
(one march, where the cost around the calculation shows most), and beside
them the C++ benchmark of the same calculation (BM_Calculate) from
flightleak_bench; prints both medians and the difference.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py build/bin/flightleak_bench
"""

import json
import statistics
import subprocess
import sys
import time

import flightleak

POINTS = {0: {}, 1: {"clearance": 1.0}}


def python_times(kwargs: dict, repetitions: int, inner: int) -> list[float]:
    flightleak.run(**kwargs)  # warm up
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        for _ in range(inner):
            flightleak.run(**kwargs)
        times.append((time.perf_counter() - start) / inner)
    return times


def cpp_medians(bench: str, repetitions: int) -> dict[int, float]:
    out = subprocess.run(
        [bench, "--benchmark_filter=^BM_Calculate/", f"--benchmark_repetitions={repetitions}",
         "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    medians = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            point = int(entry["run_name"].split("/")[1])
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[entry["time_unit"]]
            medians[point] = entry["real_time"] * scale
    return medians


def main() -> None:
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/bin/flightleak_bench"
    repetitions = 7
    cpp = cpp_medians(bench, repetitions)
    print(f"{'point':<22}{'C++ Calculate':>15}{'Python run()':>15}{'overhead':>12}")
    for point, kwargs in POINTS.items():
        inner = 3 if point == 0 else 200
        py = statistics.median(python_times(kwargs, repetitions, inner))
        name = "default" if point == 0 else "clearance 1 cm"
        print(f"{name:<22}{cpp[point] * 1e3:>12.3f} ms{py * 1e3:>12.3f} ms"
              f"{(py - cpp[point]) * 1e6:>9.0f} us  ({(py / cpp[point] - 1) * 100:+.1f} %)")


if __name__ == "__main__":
    main()
