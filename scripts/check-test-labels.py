#!/usr/bin/python3
"""Every CTest test of a build has one tier label and a time limit.

Usage: check-test-labels.py CTEST BUILD_DIR
       check-test-labels.py --self-test

The tiers are unit, cli, gui and python; `slow` may be added to any of them.
A test without a tier, with two tiers, with a label outside these, or
without a TIMEOUT is listed and the check fails.
"""
import json
import subprocess
import sys

TIERS = {"unit", "cli", "gui", "python"}
EXTRA = {"slow"}


def problems(tests):
    """The problems of a list of tests as `ctest --show-only=json-v1` gives it."""
    found = []
    for test in tests:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = props.get("LABELS", [])
        if isinstance(labels, str):
            labels = [labels]
        tiers = [label for label in labels if label in TIERS]
        unknown = [label for label in labels if label not in TIERS | EXTRA]
        name = test["name"]
        if len(tiers) != 1:
            found.append(f"{name}: tier labels {tiers or 'none'} (one of {sorted(TIERS)})")
        if unknown:
            found.append(f"{name}: unknown labels {unknown}")
        timeout = props.get("TIMEOUT")
        if not timeout or float(timeout) <= 0:
            found.append(f"{name}: no time limit")
    return found


def self_test():
    def case(labels, timeout=60):
        props = []
        if labels is not None:
            props.append({"name": "LABELS", "value": labels})
        if timeout is not None:
            props.append({"name": "TIMEOUT", "value": timeout})
        return {"name": "t", "properties": props}

    table = [
        (case(["unit"]), 0),
        (case(["cli", "slow"]), 0),
        (case(None), 1),             # no label
        (case(["slow"]), 1),         # slow alone is no tier
        (case(["unit", "cli"]), 1),  # two tiers
        (case(["unit", "TIMEOUT"]), 1),  # a flattened property list
        (case(["gui"], None), 1),    # no time limit
        (case(None, None), 2),
    ]
    failed = 0
    for test, expected in table:
        got = len(problems([test]))
        if got != expected:
            print(f"self-test: {test} gave {got} problems, expected {expected}")
            failed += 1
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    out = subprocess.run([argv[1], "--test-dir", argv[2], "--show-only=json-v1"],
                         check=True, capture_output=True, text=True).stdout
    tests = json.loads(out)["tests"]
    found = problems(tests)
    for line in found:
        print(line)
    if not tests:
        print("no tests found")
        return 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
