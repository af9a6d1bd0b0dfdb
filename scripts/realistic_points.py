#!/usr/bin/python3
"""Runs flightleak on a fixed random set of realistic operating points and
counts how many complete, and which warnings the completed cases carry.

The points (drawn with a fixed seed, so every run sees the same set):
  barrel diameter D   uniform 3 to 25 cm
  clearance           D/2000 to D/250, uniform in the logarithm
  screw speed         uniform 10 to 200 rpm
  back pressure       uniform 0 to 400 kgf/cm2
  melt temperature    uniform 150 to 280 degC
  barrel temperature  the melt temperature + uniform -40 to +40 degC
  density, specific heat, conductivity: the default material's, each times
                      uniform 0.7 to 1.3
  flight width and viscosity coefficients: the defaults.

  scripts/realistic_points.py build/bin/flightleak [--points 200] [--seed 17]
      [--max-marches 21] [--jobs 2] [--lines out.jsonl]
      [--model circumferential|helical]

--model runs every point with that clearance model (the program's --model);
without it the program's default.
"""

import argparse
import collections
import concurrent.futures
import json
import math
import os
import random
import subprocess
import sys
import tempfile

DENSITY, SPECIFIC_HEAT, CONDUCTIVITY = 0.77, 0.62, 0.00043


def draw(rng):
    d = rng.uniform(3.0, 25.0)
    h = d * math.exp(rng.uniform(math.log(1 / 2000), math.log(1 / 250)))
    melt = rng.uniform(150.0, 280.0)
    return {
        "barrel-diameter": d,
        "clearance": h,
        "screw-speed": rng.uniform(10.0, 200.0),
        "back-pressure": rng.uniform(0.0, 400.0),
        "melt-temp": melt,
        "barrel-temp": melt + rng.uniform(-40.0, 40.0),
        "melt-density": DENSITY * rng.uniform(0.7, 1.3),
        "specific-heat": SPECIFIC_HEAT * rng.uniform(0.7, 1.3),
        "conductivity": CONDUCTIVITY * rng.uniform(0.7, 1.3),
    }


def run(program, point, max_marches, folder, model=None):
    args = [program, "--json", "-", "-o", os.path.join(folder, "result.txt"),
            "--max-marches", str(max_marches)]
    if model:
        args += ["--model", model]
    for name, value in point.items():
        args += ["--" + name, repr(value)]
    done = subprocess.run(args, capture_output=True, text=True, check=False)
    record = {"point": point, "status": done.returncode, "cases": []}
    try:
        result = json.loads(done.stdout)
    except json.JSONDecodeError:
        record["error"] = done.stderr.strip()
        return record
    for c in result["cases"]:
        record["cases"].append({
            "case": c["case"],
            "outcome": c["outcome"],
            "leakage_flow": c.get("leakage_flow"),
            "marches": c.get("marches"),
            "detail": c.get("detail", ""),
            "warnings": [w["code"] for w in c.get("warnings") or []],
        })
    return record


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--points", type=int, default=200)
    parser.add_argument("--seed", type=int, default=17)
    parser.add_argument("--max-marches", type=int, default=21)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--lines", help="write one JSON line per point here")
    parser.add_argument("--model", choices=("circumferential", "helical"),
                        help="the clearance model of every point")
    options = parser.parse_args()

    rng = random.Random(options.seed)
    points = [draw(rng) for _ in range(options.points)]
    with tempfile.TemporaryDirectory() as root:
        folders = [os.path.join(root, str(k)) for k in range(len(points))]
        for f in folders:
            os.mkdir(f)
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            records = list(pool.map(
                lambda k: run(options.program, points[k], options.max_marches, folders[k],
                              options.model),
                range(len(points))))

    if options.lines:
        with open(options.lines, "w", encoding="utf-8") as out:
            for r in records:
                out.write(json.dumps(r) + "\n")

    both = sum(1 for r in records
               if len(r["cases"]) == 2 and all(c["outcome"] == "completed" for c in r["cases"]))
    case1 = sum(1 for r in records if r["cases"] and r["cases"][0]["outcome"] == "completed")
    completed = [c for r in records for c in r["cases"] if c["outcome"] == "completed"]
    statuses = collections.Counter(r["status"] for r in records)
    codes = collections.Counter(code for c in completed for code in set(c["warnings"]))
    reasons = collections.Counter(c["detail"] for r in records for c in r["cases"]
                                  if c["outcome"] not in ("completed", "not_run"))
    model = f", model {options.model}" if options.model else ""
    print(f"points {len(records)}, seed {options.seed}, march limit {options.max_marches}{model}")
    print(f"  both cases completed: {both}; case 1 completed: {case1}")
    print(f"  completed cases: {len(completed)}")
    print(f"  exit statuses: {dict(sorted(statuses.items()))}")
    for code, count in sorted(codes.items()):
        print(f"  completed cases with {code}: {count}")
    for reason, count in reasons.most_common():
        print(f"  stopped ({count}): {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
