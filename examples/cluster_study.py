"""Cluster study: a study spread over the workers of a Dask cluster.

A notebook-style script, the way a notebook grows past one machine: the same
flightleak.study() calls, handed to Dask workers instead of run in the notebook.
Here the cluster is a LocalCluster of worker processes on this machine; point
`Client` at a scheduler's address to use a real cluster (every worker needs the
flightleak module importable). Run it cell by cell or as a whole:

    PYTHONPATH=build/python /usr/bin/python3 examples/cluster_study.py [FOLDER]

It calculates the leakage over a worn flight land (clearance 0.1 mm to 0.5 mm)
at four back pressures, one study() call per back pressure on its own worker,
gathers the tables into one pandas DataFrame, and draws the leakage against
the clearance with matplotlib into FOLDER/cluster_study.png (a new temporary
folder when none is given); its path is the last line printed.
"""

# %% Set-up
import pathlib
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402
from dask.distributed import Client, LocalCluster  # noqa: E402

import flightleak  # noqa: E402


def leakage_study(back_pressure):
    """One shard of the study: every clearance at one back pressure, on one
    thread of the worker that runs it."""
    import flightleak as fl  # imported on the worker

    table = fl.study(clearance="0.1 mm:0.5 mm:9", back_pressure=back_pressure, jobs=1,
                     method="accurate")
    return table.to_pandas()


if __name__ == "__main__":
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(
        tempfile.mkdtemp(prefix="flightleak-cluster-"))
    out_dir.mkdir(parents=True, exist_ok=True)

    # %% The cluster: two worker processes of one thread each, no dashboard
    back_pressures = [0.0, 25.0, 50.0, 100.0]  # kgf/cm2
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        # %% One task per back pressure; gather the tables in their order
        futures = client.map(leakage_study, back_pressures)
        table = pd.concat(client.gather(futures), ignore_index=True)

    # %% The same rows as one study() on this machine would give
    table["clearance_mm"] = table["clearance_cm"] * 10.0
    done = table[table["outcome"] == "completed"]
    print(f"{len(table)} rows from {len(back_pressures)} tasks, "
          f"{len(done)} completed, flightleak {flightleak.__version__}")
    summary = done[done["case"] == 2].pivot(index="clearance_mm",
                                             columns="back_pressure_kgf_cm2",
                                             values="leakage_flow_cm3_s_cm")
    print("Leakage flow of the isothermal flight (cm³/s per cm of flight):")
    print(summary.round(5).to_string())

    # %% The figure
    fig, ax = plt.subplots(figsize=(6, 4), layout="constrained")
    for back_pressure, column in summary.items():
        ax.plot(summary.index, column, marker="o", label=f"{back_pressure:g} kgf/cm²")
    ax.set_xlabel("Clearance (mm)")
    ax.set_ylabel("Leakage flow (cm³/s per cm of flight)")
    ax.set_title("Isothermal flight, accurate method")
    ax.legend(title="Back pressure")
    figure = out_dir / "cluster_study.png"
    fig.savefig(figure, dpi=100)
    print(figure)
