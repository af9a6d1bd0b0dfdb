"""Wear study: how the leakage over the flights grows as the flight lands wear.

A notebook-style script: run it cell by cell in an editor that knows `# %%`
cells, or as a whole:

    PYTHONPATH=build/python /usr/bin/python3 examples/wear_study.py [FOLDER]

It calculates the radial clearance of a new screw (0.1 mm) up to a worn one
(0.5 mm) at two back pressures, tabulates the leakage of both thermal cases
with pandas and draws it against the clearance with matplotlib. The figure
goes to FOLDER (a new temporary folder when none is given) as
wear_study.png; its path is the last line printed.
"""

# %% Set-up
import pathlib
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")  # files only, no window
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import flightleak  # noqa: E402

out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(
    tempfile.mkdtemp(prefix="flightleak-wear-"))
out_dir.mkdir(parents=True, exist_ok=True)

# %% The study: every clearance at every back pressure, on all CPUs
clearances_cm = np.linspace(0.01, 0.05, 9)
back_pressures = [0.0, 50.0]  # kgf/cm2
table = pd.DataFrame(flightleak.study(clearance=clearances_cm, back_pressure=back_pressures))
table["thermal_case"] = table["case"].map({1: "adiabatic flight", 2: "isothermal flight"})
table["clearance_mm"] = table["clearance_cm"] * 10.0

# %% Points that did not converge are rows too: list them, then keep the rest
failed = table[table["outcome"] != "completed"]
if not failed.empty:
    print("Not completed:")
    print(failed[["clearance_mm", "back_pressure_kgf_cm2", "case", "outcome", "detail"]]
          .to_string(index=False))
done = table[table["outcome"] == "completed"]

# %% Leakage against clearance, and its growth over the new screw's
leakage = done.pivot_table(index="clearance_mm",
                           columns=["back_pressure_kgf_cm2", "thermal_case"],
                           values="leakage_flow_cm3_s_cm")
print("Leakage flow (cm3/s per cm of flight):")
print(leakage.round(4).to_string())
growth = leakage / leakage.iloc[0]
print(f"\nAt {leakage.index[-1]:.1f} mm the leakage is {growth.iloc[-1].min():.1f} to "
      f"{growth.iloc[-1].max():.1f} times that at {leakage.index[0]:.1f} mm.")

# %% The figure
fig, ax = plt.subplots(figsize=(7.0, 4.5), dpi=100)
colors = dict(zip(back_pressures, ["tab:blue", "tab:red"]))
styles = {"adiabatic flight": "-o", "isothermal flight": "--s"}
for (pressure, case), group in done.groupby(["back_pressure_kgf_cm2", "thermal_case"]):
    ax.plot(group["clearance_mm"], group["leakage_flow_cm3_s_cm"], styles[case],
            color=colors[pressure], markersize=4,
            label=f"{case}, back pressure {pressure:g} kgf/cm²")
ax.set_xlabel("radial flight clearance (mm)")
ax.set_ylabel("leakage flow (cm³/s per cm of flight)")
ax.set_title("Leakage over the flight land as the screw wears")
ax.grid(True, alpha=0.3)
ax.legend(fontsize="small")
fig.tight_layout()
figure = out_dir / "wear_study.png"
fig.savefig(figure)
plt.close(fig)
print(figure)
