"""Shared fixtures of the Python module's tests: the command-line program and
the reference reports, as CTest passes them."""

import os
import pathlib
import signal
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


def _threads(pid: int) -> int:
    return len(os.listdir(f"/proc/{pid}/task"))


@pytest.fixture
def interrupt_once_calculating():
    """A function that sends SIGINT to a child Python process once its
    calculation has begun: the child prints the count of its threads (the
    files of /proc/self/task) just before it calls into the module, whose
    calculation runs on a thread of its own; the signal goes as soon as that
    thread exists, never after a wait on the clock."""

    def interrupt(process) -> None:
        before = int(process.stdout.readline())
        while _threads(process.pid) <= before:
            assert process.poll() is None, "the child ended before its calculation began"
            time.sleep(0.001)  # a poll of the condition, not a wait for it
        process.send_signal(signal.SIGINT)

    return interrupt
