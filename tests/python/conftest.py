"""Shared fixtures of the Python module's tests: the command-line program and
the reference reports, as CTest passes them."""

import os
import pathlib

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
