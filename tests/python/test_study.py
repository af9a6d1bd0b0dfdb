"""study(): the rows of the studies runner as NumPy columns, the same
calculation as run(), errors per row, threads and Ctrl-C."""

import math
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import flightleak

CLEARANCES = [0.01, 0.02]
BACK_PRESSURES = [0.0, 1e6]  # the second never converges


@pytest.fixture(scope="module")
def table():
    # The standard method's: its summary is its tables'.
    return flightleak.study(clearance=CLEARANCES, back_pressure=BACK_PRESSURES, jobs=2,
                            method="standard")


def test_two_rows_per_point_in_point_order(table):
    frame = pd.DataFrame(table)
    assert len(frame) == 2 * len(CLEARANCES) * len(BACK_PRESSURES)
    assert list(frame["point"]) == [0, 0, 1, 1, 2, 2, 3, 3]
    assert list(frame["case"]) == [1, 2] * 4
    # The last input varies fastest.
    assert list(frame["clearance_cm"][::2]) == [0.01, 0.01, 0.02, 0.02]
    assert list(frame["back_pressure_kgf_cm2"][::2]) == [0.0, 1e6, 0.0, 1e6]
    assert (frame["screw_speed_rpm"] == 80.0).all()
    assert table["point"].dtype == np.int64 and table["leakage_flow_cm3_s_cm"].dtype == np.float64


def test_study_equals_the_command_lines_study_csv(table, cli_csv):
    header, rows = cli_csv(["study", "--clearance", *map(repr, CLEARANCES),
                            "--back-pressure", *map(repr, BACK_PRESSURES), "--jobs", "2",
                            "--quiet", "--method", "standard"])
    assert list(table) == [*header, "detail"]
    assert len(rows) == len(table["point"])
    for c, name in enumerate(header):
        column = table[name]
        texts = [row[c] for row in rows]
        if column.dtype == np.float64:
            # Every number text reads back to its double: compare the bits.
            values = np.array([float(t) if t else math.nan for t in texts])
            same = np.isnan(values) & np.isnan(column) | (values.view(np.uint64) ==
                                                          column.view(np.uint64))
            assert same.all(), name
        elif column.dtype == np.int64:
            assert [int(t) for t in texts] == list(column), name
        else:
            assert texts == list(column), name


def test_rows_are_the_cases_run_calculates(table):
    for row in (0, 4):
        result = flightleak.run(clearance=table["clearance_cm"][row],
                                back_pressure=table["back_pressure_kgf_cm2"][row], method="standard")
        for n, case in enumerate(result.cases):
            assert table["outcome"][row + n] == "completed"
            assert table["marches"][row + n] == case.marches
            assert table["leakage_flow_cm3_s_cm"][row + n] == case.leakage_flow
            assert table["exit_mixing_cup_temp_c"][row + n] == case.mixing_cup_temperature[-1]
            assert table["max_temp_c"][row + n] == case.temperature.max()


def test_failures_are_reported_per_row(table):
    failed = pd.DataFrame(table).query("back_pressure_kgf_cm2 == 1e6")
    assert list(failed["outcome"]) == ["not_converged", "not_run"] * 2
    assert all(d.startswith("the leakage flow did not meet the back pressure")
               for d in failed["detail"][::2])
    assert failed["leakage_flow_cm3_s_cm"].isna().all()
    assert failed["max_temp_c"].isna().all()


def test_jobs_do_not_change_the_rows(table):
    serial = flightleak.study(clearance=CLEARANCES, back_pressure=BACK_PRESSURES, jobs=1,
                              method="standard")
    assert serial.keys() == table.keys()
    for name in table:
        if table[name].dtype == np.float64:
            assert np.array_equal(serial[name], table[name], equal_nan=True), name
        else:
            assert list(serial[name]) == list(table[name]), name


def test_single_values_texts_and_defaults():
    table = flightleak.study(clearance="0.02", screw_speed=100, jobs=1)
    assert list(table["clearance_cm"]) == [0.02, 0.02]
    assert list(table["screw_speed_rpm"]) == [100.0, 100.0]
    assert list(table["outcome"]) == ["completed", "completed"]


@pytest.mark.parametrize("kwargs, error", [
    (dict(clearance=[0.01, math.nan]), flightleak.InputError),
    (dict(clearance=[]), flightleak.InputError),
    (dict(clearance=["0.01", "x"]), flightleak.InputError),
    (dict(melt_density=[0.77, -0.5]), flightleak.InputError),
    (dict(melt_temp=[200.0, -300.0]), flightleak.InputError),
    (dict(jobs=0), flightleak.InputError),
    (dict(jobs=4097), flightleak.InputError),
    (dict(jobs=2**70), flightleak.InputError),
    (dict(max_marches=2**70), flightleak.InputError),
    (dict(clearance="\ud800"), flightleak.InputError),
    (dict(clearance=["0.01", "\ud800"]), flightleak.InputError),
    (dict(max_marches=10), flightleak.InputError),
    (dict(jobs=1.5), TypeError),
    (dict(clearance=[[0.01]]), TypeError),
    (dict(model="helcal"), flightleak.InputError),
    (dict(model=["helical", "helical"]), flightleak.InputError),
    (dict(model=[]), flightleak.InputError),
    (dict(model=["helical"], method=["standard", "accurate"]), flightleak.InputError),
    (dict(helix_angle=[17.657, 30], method="standard"), flightleak.InputError),
])
def test_bad_studies_raise_before_calculating(kwargs, error):
    with pytest.raises(error):
        flightleak.study(**kwargs)


@pytest.mark.parametrize("jobs, accepted", [(1, True), (4096, True), (4097, False), (0, False)])
def test_jobs_limit_is_the_command_lines(jobs, accepted, cli, tmp_path):
    # The same whole numbers are accepted by study() and by `flightleak study`;
    # more jobs than CPUs or points run as many as those allow.
    command = subprocess.run([cli, "study", "--clearance", "0.02", "--jobs", str(jobs),
                              "--dry-run"],
                             capture_output=True, env={**os.environ, "LC_ALL": "C"}, cwd=tmp_path)
    assert (command.returncode == 0) == accepted, command.stderr
    if accepted:
        table = flightleak.study(clearance=0.02, jobs=jobs)
        assert list(table["outcome"]) == ["completed", "completed"]
    else:
        with pytest.raises(flightleak.InputError, match=f"jobs={jobs} is outside 1..4096"):
            flightleak.study(clearance=0.02, jobs=jobs)


def test_ctrl_c_interrupts_a_long_study(interrupted_call):
    out, _ = interrupted_call(
        "flightleak.study(back_pressure=[1e6] * 40, max_marches=500, jobs=2)\n"
    )
    assert out == "interrupted"


def test_inputs_file_gives_the_inputs_not_swept(tmp_path):
    (tmp_path / "machine.toml").write_text(
        'clearance = "0.2 mm"\nscrew_speed = 60\nmelt_density = 0.5\n')
    by_file = flightleak.study(inputs=tmp_path / "machine.toml", screw_speed=[40, 80],
                               material="default", jobs=1)
    by_keywords = flightleak.study(clearance="0.2 mm", melt_density=0.5, screw_speed=[40, 80],
                                   material="default", jobs=1)
    assert list(by_file) == list(by_keywords)
    for name in by_file:
        if by_file[name].dtype == np.float64:
            assert np.array_equal(by_file[name], by_keywords[name], equal_nan=True), name
        else:
            assert list(by_file[name]) == list(by_keywords[name]), name
    assert list(by_file["screw_speed_rpm"]) == [40.0, 40.0, 80.0, 80.0]



def test_models_are_an_axis_named_in_a_model_column():
    table = flightleak.study(clearance=0.02, model=["circumferential", "helical"])
    assert list(table["model"]) == ["circumferential"] * 2 + ["helical"] * 2
    names = list(table)
    assert names.index("model") == names.index("method") + 1
    for row, model in enumerate(table["model"]):
        case = flightleak.run(clearance=0.02, model=model).cases[row % 2]
        assert table["leakage_flow_cm3_s_cm"][row] == case.leakage_flow
        assert table["leakage_flow_per_flight_length_cm3_s_cm"][row] == \
            case.leakage_flow_per_flight_length
        assert table["leakage_flow_per_turn_cm3_s"][row] == case.leakage_flow_per_turn
        along = table["along_flight_flow_cm3_s_cm"][row]
        assert (math.isnan(along) if model == "circumferential" else along == case.along_flight_flow)
    # One model alone, the circumferential one, names none.
    assert "model" not in flightleak.study(clearance=0.02)
