"""Shared fixtures of the Python module's tests: the command-line program and
the reference reports, as CTest passes them, the CSV of a command line,
and a call interrupted by Ctrl+C."""

import csv
import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import time

import pytest


@pytest.fixture(scope="session")
def cli() -> str:
    path = os.environ.get("FLIGHTLEAK_CLI")
    if not path:
        pytest.fail("FLIGHTLEAK_CLI is not set: run the tests through CTest")
    return path


@pytest.fixture(scope="session")
def test_data() -> pathlib.Path:
    return pathlib.Path(__file__).resolve().parent.parent / "data"


@pytest.fixture(scope="session")
def repo_root() -> pathlib.Path:
    return pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture
def cli_csv(cli, tmp_path):
    """A function that runs the command-line program with `arguments` and
    --csv to a file, in the C locale, and returns the CSV's header and rows."""

    def run(arguments: list[str]) -> tuple[list[str], list[list[str]]]:
        path = tmp_path / "cli.csv"
        subprocess.run([cli, *arguments, "--csv", str(path)], check=True, capture_output=True,
                       env={**os.environ, "LC_ALL": "C"})
        with path.open(newline="") as f:
            reader = csv.reader(f)
            header = next(reader)
            return header, list(reader)

    return run


def _threads(pid: int) -> int:
    return len(os.listdir(f"/proc/{pid}/task"))


@pytest.fixture
def interrupted_call():
    """A function that runs `call` (statements that call into the module) in
    a child Python process and sends it SIGINT once its calculation has
    begun, then returns the child's standard output, stripped, and its exit
    status: "interrupted" when the call raised KeyboardInterrupt (status 0),
    "finished" when it ran to its end. The child prints the count of its
    threads (the files of /proc/self/task) just before the call; the module's
    calculation runs on a thread of its own, and the signal goes as soon as
    that thread exists, never after a wait on the clock."""

    def run(call: str) -> tuple[str, int]:
        script = (
            "import flightleak, os, sys\n"
            "try:\n"
            "    print(len(os.listdir('/proc/self/task')), flush=True)\n"
            + textwrap.indent(call, "    ") +
            "except KeyboardInterrupt:\n"
            "    print('interrupted', flush=True)\n"
            "    sys.exit(0)\n"
            "print('finished', flush=True)\n"
        )
        process = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                                   text=True, env=os.environ.copy())
        before = int(process.stdout.readline())
        while _threads(process.pid) <= before:
            assert process.poll() is None, "the child ended before its calculation began"
            time.sleep(0.001)  # a poll of the condition, not a wait for it
        process.send_signal(signal.SIGINT)
        out, _ = process.communicate(timeout=60)
        return out.strip(), process.returncode

    return run
