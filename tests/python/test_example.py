"""The example scripts run as documented and produce their figures."""

import os
import subprocess
import sys


def test_wear_study_writes_its_figure(repo_root, tmp_path):
    script = repo_root / "examples" / "wear_study.py"
    done = subprocess.run([sys.executable, str(script), str(tmp_path / "figures")],
                          capture_output=True, text=True, env=os.environ.copy(), timeout=300)
    assert done.returncode == 0, done.stderr
    figure = tmp_path / "figures" / "wear_study.png"
    assert done.stdout.strip().splitlines()[-1] == str(figure)
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "Leakage flow (cm3/s per cm of flight):" in done.stdout
    assert "isothermal flight" in done.stdout


def test_cluster_study_runs_on_a_local_dask_cluster(repo_root, tmp_path):
    script = repo_root / "examples" / "cluster_study.py"
    done = subprocess.run([sys.executable, str(script), str(tmp_path / "figures")],
                          capture_output=True, text=True, env=os.environ.copy(), timeout=300)
    assert done.returncode == 0, done.stderr
    figure = tmp_path / "figures" / "cluster_study.png"
    assert done.stdout.strip().splitlines()[-1] == str(figure)
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "72 rows from 4 tasks, 72 completed" in done.stdout
