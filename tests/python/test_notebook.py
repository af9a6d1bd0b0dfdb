"""What a notebook user works with: signatures that inspect can read, run()
and study() level with the command line (refinement, material, units, ranges),
coordinates, and the results as xarray and pandas objects."""

import csv
import inspect
import json
import math
import os
import subprocess

import numpy as np
import pytest

import flightleak

INPUTS = list(flightleak.default_inputs())


@pytest.mark.parametrize("function, options", [
    (flightleak.run, {"max_marches": 21, "results_file": None, "material": None,
                      "max_melt_temp": None, "method": "accurate", "refine": False,
                      "inputs": None, "units": "report", "model": None}),
    (flightleak.study, {"max_marches": 21, "jobs": None, "method": "accurate", "material": None,
                        "units": "report", "refine": False, "max_melt_temp": None,
                        "inputs": None, "model": None}),
])
def test_signatures_list_every_keyword_with_its_default(function, options):
    parameters = inspect.signature(function).parameters
    assert list(parameters) == [*INPUTS, *options]
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY for p in parameters.values())
    assert {name: parameters[name].default for name in options} == options
    assert all(parameters[name].default is None for name in INPUTS)
    # The docstring proper follows the signature line.
    assert function.__doc__.lstrip().startswith(function.__name__ + "(*,")


def command_line_json(cli, *arguments):
    done = subprocess.run([cli, "-o", os.devnull, "--json", "-", *arguments], check=True,
                          capture_output=True, env={**os.environ, "LC_ALL": "C"})
    return json.loads(done.stdout)


@pytest.mark.parametrize("units", ["report", "us"])
def test_refinement_and_heating_scale_are_the_command_lines(cli, units):
    result = flightleak.run(method="accurate", refine=True, units=units)
    document = command_line_json(cli, "--method", "accurate", "--refine", "--units", units)
    for case, expected in zip(result.cases, document["cases"]):
        assert case.refinement == expected["refinement"]
        assert case.refinement["available"] is True
        assert case.viscous_heating_scale == expected["viscous_heating_scale"]
    assert flightleak.run().cases[0].refinement is None


def test_node_positions_across_the_clearance():
    case = flightleak.run(clearance="0.2 mm", method="standard").cases[1]
    assert case.y.shape == (21,) and not case.y.flags.writeable
    assert case.y[0] == 0.0 and case.y[-1] == pytest.approx(0.02, rel=1e-15)
    assert np.all(np.diff(case.y) > 0)
    # The study's max_temp_y names the same node the arrays do.
    table = flightleak.study(clearance="0.2 mm", jobs=1, method="standard")
    node, station = np.unravel_index(np.argmax(case.temperature), case.temperature.shape)
    assert table["max_temp_y_cm"][1] == case.y[node]
    assert table["max_temp_x_cm"][1] == case.x[station]
    # The tables of every method are at the same places.
    for method in ("standard", "accurate"):
        other = flightleak.run(clearance="0.2 mm", method=method).cases[1]
        np.testing.assert_array_equal(other.y, case.y)
        np.testing.assert_allclose(other.x, case.x, rtol=1e-15, atol=0.0)


def test_a_case_as_an_xarray_dataset():
    import xarray
    case = flightleak.run().cases[1]
    data = case.to_xarray()
    assert isinstance(data, xarray.Dataset)
    assert data["temperature"].dims == ("y", "x") and data["pressure"].dims == ("x",)
    np.testing.assert_array_equal(data["temperature"].values, case.temperature)
    np.testing.assert_array_equal(data["x"].values, case.x)
    np.testing.assert_array_equal(data["y"].values, case.y)
    assert data["temperature"].attrs["units"] == "degC"
    assert data["x"].attrs["units"] == "cm" and data["y"].attrs["units"] == "cm"
    assert data.attrs["leakage_flow"] == case.leakage_flow
    assert data.attrs["thermal_case"] == "isothermal flight"
    # The hottest point, found through the coordinates.
    hottest = data["temperature"].where(data["temperature"] == data["temperature"].max(),
                                        drop=True)
    assert float(hottest.max()) == case.temperature.max()


def test_the_helical_models_dataset_holds_w_beside_the_velocity():
    helical = flightleak.run(model="helical").cases[0]
    data = helical.to_xarray()
    assert data["w"].dims == ("y", "x")
    np.testing.assert_array_equal(data["w"].values, helical.w)
    assert data["w"].attrs["units"] == "cm/s"
    assert data.attrs["model"] == "helical"
    assert "w" not in flightleak.run().cases[0].to_xarray()


@pytest.mark.parametrize("units", ["report", "si"])
def test_a_datasets_names_fit_an_axis_label_and_its_units_are_the_runs(units):
    case = flightleak.run(units=units).cases[0]
    data = case.to_xarray()
    for name, variable in {**data.coords, **data.data_vars}.items():
        attrs = variable.attrs
        # xarray labels an axis "long_name [units]".
        assert 0 < len(attrs["long_name"]) <= 25, name
        assert len(attrs["description"]) > len(attrs["long_name"]), name
        assert attrs["units"] == case.units[name], name
    assert data.attrs["leakage_flow_units"] == case.units["leakage_flow"]
    assert data["x"].attrs["units"] == ("mm" if units == "si" else "cm")


def test_a_case_without_tables_has_no_dataset():
    with pytest.raises(flightleak.NotConvergedError) as raised:
        flightleak.run(back_pressure=1e6)
    with pytest.raises(ValueError, match="did not complete"):
        raised.value.result.cases[0].to_xarray()


def read_csv(path):
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = next(reader)
        return header, list(reader)


def assert_table_equals_csv(table, header, rows):
    assert list(table) == [*header, "detail"]
    for c, name in enumerate(header):
        texts = [row[c] for row in rows]
        column = table[name]
        if column.dtype == np.float64:
            values = np.array([float(t) if t else math.nan for t in texts])
            assert np.array_equal(values, column, equal_nan=True), name
        elif column.dtype == np.int64:
            assert [int(t) for t in texts] == list(column), name
        else:
            assert texts == list(column), name


@pytest.mark.parametrize("kwargs, options", [
    (dict(clearance="0.1 mm:0.3 mm:3", units="si"),
     ["--clearance", "0.1 mm:0.3 mm:3", "--units", "si"]),
    (dict(screw_speed=[40, 80], units="us", method=["standard", "accurate"]),
     ["--screw-speed", "40", "80", "--units", "us", "--method", "standard", "accurate"]),
    (dict(back_pressure="0:20:2", method="accurate", refine=True),
     ["--back-pressure", "0:20:2", "--method", "accurate", "--refine"]),
    (dict(clearance=0.03, material="default", max_melt_temp="400 degF"),
     ["--clearance", "0.03", "--material", "default", "--max-melt-temp", "400 degF"]),
])
def test_study_equals_the_command_lines_study(kwargs, options, cli, tmp_path):
    table = flightleak.study(jobs=2, **kwargs)
    path = tmp_path / "study.csv"
    subprocess.run([cli, "study", *options, "--jobs", "2", "--quiet", "--csv", str(path)],
                   check=True, capture_output=True, env={**os.environ, "LC_ALL": "C"})
    assert_table_equals_csv(table, *read_csv(path))


def test_study_table_to_pandas():
    import pandas as pd
    table = flightleak.study(clearance="0.01:0.02:3", jobs=1)
    assert isinstance(table, dict) and isinstance(table, flightleak.StudyTable)
    frame = table.to_pandas()
    assert isinstance(frame, pd.DataFrame)
    assert list(frame.columns) == list(table)
    assert list(frame["clearance_cm"][::2]) == [0.01, 0.015, 0.02]
    assert frame.equals(pd.DataFrame(table))
    assert repr(table) == f"<flightleak.StudyTable 6 rows x {len(table)} columns>"


@pytest.mark.parametrize("kwargs, error", [
    (dict(clearance="0.01:0.02:0"), flightleak.InputError),
    (dict(clearance="0.01:0.02"), flightleak.InputError),
    (dict(units="metric"), flightleak.InputError),
    (dict(units=1), TypeError),
    (dict(refine="yes"), TypeError),
    (dict(method=["standard", "standard"]), flightleak.InputError),
    (dict(method=[]), flightleak.InputError),
    (dict(material="no such material"), flightleak.InputError),
    (dict(max_melt_temp="300 cm"), flightleak.InputError),
])
def test_bad_study_options_raise_before_calculating(kwargs, error):
    with pytest.raises(error):
        flightleak.study(**kwargs)


def test_bad_refine_raises_before_calculating():
    with pytest.raises(TypeError):
        flightleak.run(refine=1)
