"""run() with units on the inputs, a material, and the checks' warnings and
dimensionless numbers, each against the command line's run of the same
inputs."""

import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import flightleak


def run_cli(cli, tmp_path, options: list[str]) -> dict:
    subprocess.run([cli, *options, "--json", "result.json", "-o", "cli.txt"], cwd=tmp_path,
                   check=True, capture_output=True, env={**os.environ, "LC_ALL": "C"})
    return json.loads((tmp_path / "result.json").read_text())


def cli_refusal(cli, tmp_path, options: list[str]) -> str:
    ran = subprocess.run([cli, *options, "-o", "cli.txt"], cwd=tmp_path, capture_output=True,
                         text=True, env={**os.environ, "LC_ALL": "C"})
    assert ran.returncode != 0
    return ran.stderr.strip().removeprefix("flightleak: ")


def same_bits(a, b) -> bool:
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


@pytest.mark.parametrize("keyword, text", [
    ("clearance", "0.1 mm"),
    ("back_pressure", "50bar"),
    ("melt_temp", "320 degF"),
    ("barrel_temp", "460 K"),
    ("screw_speed", "1.5 Hz"),
    ("barrel_diameter", "6 in"),
])
def test_unit_texts_read_as_the_command_line_reads_them(cli, tmp_path, keyword, text):
    result = flightleak.run(**{keyword: text})
    expected = run_cli(cli, tmp_path, [f"--{keyword.replace('_', '-')}={text}"])
    assert same_bits(result.inputs[keyword], expected["inputs"][keyword]["value"])
    for case, cli_case in zip(result.cases, expected["cases"]):
        assert same_bits(case.leakage_flow, cli_case["leakage_flow"])


def test_a_unit_that_is_an_exact_decimal_multiple_gives_the_same_bits():
    assert same_bits(flightleak.run(clearance="0.1 mm").cases[0].leakage_flow,
                     flightleak.run(clearance=0.01).cases[0].leakage_flow)


@pytest.mark.parametrize("keyword, text", [
    ("clearance", "0.1 kg"),       # wrong dimension
    ("back_pressure", "50 blarg"),  # unknown unit
    ("a0", "6.8 mm"),              # a coefficient takes no unit
])
def test_bad_units_raise_input_error_with_the_programs_message(cli, tmp_path, keyword, text):
    # The command line's message, naming the keyword where it names the option.
    option = f"--{keyword.replace('_', '-')}"
    with pytest.raises(flightleak.InputError) as error:
        flightleak.run(**{keyword: text})
    expected = cli_refusal(cli, tmp_path, [f"{option}={text}"])
    assert expected.startswith(f"{option}: '{text}': ")
    assert str(error.value) == f"{keyword}='{text}': " + expected.removeprefix(f"{option}: '{text}': ")


MATERIAL = """name = "Test melt"
density = 0.9
specific_heat = "2.5 kJ/(kg.K)"
conductivity = 0.0005

[viscosity]
a0 = 6.9
a1 = -0.66
a11 = -0.0158
a2 = -0.0149
a22 = -0.47e-6
a12 = 0.0012
"""


def test_material_supplies_the_inputs_not_given(cli, tmp_path):
    path = tmp_path / "melt.toml"
    path.write_text(MATERIAL)
    result = flightleak.run(material=path, a0=6.83729)
    expected = run_cli(cli, tmp_path, ["--material", str(path), "--a0=6.83729"])
    assert result.inputs == {k: v["value"] for k, v in expected["inputs"].items()}
    assert result.inputs["melt_density"] == 0.9
    assert result.inputs["a0"] == 6.83729  # the keyword wins over the material
    assert same_bits(result.cases[0].leakage_flow, expected["cases"][0]["leakage_flow"])


def test_shipped_material_by_name_is_the_default_melt():
    assert flightleak.run(material="default").inputs == flightleak.run().inputs


@pytest.mark.parametrize("material", ["no-such-melt", "/nonexistent/melt.toml"])
def test_missing_material_raises_input_error(material):
    with pytest.raises(flightleak.InputError, match="no-such-melt|nonexistent"):
        flightleak.run(material=material)


def test_bad_material_file_raises_input_error(tmp_path):
    path = tmp_path / "bad.toml"
    path.write_text(MATERIAL.replace("density = 0.9", "density = 0.9\ncolour = 'red'"))
    with pytest.raises(flightleak.InputError, match="colour"):
        flightleak.run(material=path)


@pytest.mark.parametrize("text, message", [
    ("[" + "a." * 35000 + "a]\n", "nest more than 16 levels"),
    ("x = {y='''a'''', " + "a." * 200000 + "a = 1}\n", "nest more than 16 levels"),
    ("density = nan\n", "density must be a finite number"),
    ("density = -0.5\n", "the melt density is -0.5"),
])
def test_material_files_no_melt_can_have_raise_input_error(tmp_path, text, message):
    # The nesting once overflowed the stack and killed the interpreter.
    path = tmp_path / "melt.toml"
    path.write_text(text + MATERIAL[MATERIAL.index("[viscosity]"):])
    with pytest.raises(flightleak.InputError, match=message):
        flightleak.run(material=path)


@pytest.mark.parametrize("options, kwargs", [
    ([], {}),
    (["--max-melt-temp=300degF"], dict(max_melt_temp="300degF")),
    (["--max-melt-temp=160"], dict(max_melt_temp=160)),
    (["--max-melt-temp="], dict(max_melt_temp="")),  # no limit, on both
    (["--barrel-temp=150"], dict(barrel_temp=150)),
])
def test_warnings_and_numbers_are_the_command_lines(cli, tmp_path, options, kwargs):
    result = flightleak.run(**kwargs)
    expected = run_cli(cli, tmp_path, options)
    for case, cli_case in zip(result.cases, expected["cases"]):
        got = [(w.code, w.message, w.station, w.node) for w in case.warnings]
        want = [(w["code"], w["message"],
                 None if w["station"] is None else w["station"] - 1,
                 None if w["node"] is None else w["node"] - 1) for w in cli_case["warnings"]]
        assert got == want
        assert case.brinkman == cli_case["brinkman"]
        assert case.graetz == cli_case["graetz"]


def test_default_run_warns_of_the_oscillation_of_case_2():
    case = flightleak.run().cases[1]
    codes = [w.code for w in case.warnings]
    assert "oscillation" in codes
    code, message, station, node = next(w for w in case.warnings if w.code == "oscillation")
    assert message and 0 <= station < case.x.shape[0]
    assert node is None or 0 <= node < case.temperature.shape[0]


def test_max_melt_temp_warns_only_above_the_limit():
    hot = flightleak.run(max_melt_temp="100 degC").cases[0]
    cool = flightleak.run(max_melt_temp="1000 degC").cases[0]
    assert "max_melt_temp" in [w.code for w in hot.warnings]
    assert "max_melt_temp" not in [w.code for w in cool.warnings]
    with pytest.raises(flightleak.InputError):
        flightleak.run(max_melt_temp="100 bar")


def test_equal_temperatures_have_no_brinkman_number():
    case = flightleak.run(barrel_temp=150.0, melt_temp=150.0).cases[0]
    assert case.brinkman is None
    assert case.graetz is not None and case.graetz > 0


def test_study_reads_unit_texts_as_run_does():
    table = flightleak.study(clearance=["0.1 mm", "0.2mm"], jobs=1)
    assert list(table["clearance_cm"]) == [0.01, 0.01, 0.02, 0.02]
    with pytest.raises(flightleak.InputError):
        flightleak.study(clearance=["0.1 kg"])


def test_shipped_materials_are_found_beside_the_module(tmp_path, repo_root):
    # Without FLIGHTLEAK_MATERIALS the folder is looked for above the module
    # (the interpreter lies elsewhere), also when the module was imported by
    # a relative path and the current folder changed since.
    module = pathlib.Path(flightleak.__file__).parent
    env = {key: value for key, value in os.environ.items() if key != "FLIGHTLEAK_MATERIALS"}
    env.update(HOME=str(tmp_path), XDG_DATA_HOME=str(tmp_path / "data"),
               PYTHONPATH=os.path.relpath(module, tmp_path))
    script = ("import json, os, flightleak\n"
              "os.chdir('/')\n"
              "print(json.dumps(flightleak.run(material='default').inputs))\n")
    done = subprocess.run([sys.executable, "-W", "ignore", "-c", script], cwd=tmp_path, env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == flightleak.run().inputs


CASE_NUMBERS = ("leakage_flow", "x", "pressure", "mixing_cup_temperature", "temperature",
                "velocity", "shear_rate", "viscosity", "exit_mixing_cup_temp", "max_temp",
                "max_temp_x", "max_temp_y", "viscous_heating_scale")


@pytest.mark.parametrize("units", ["si", "us"])
def test_run_in_other_units_is_the_command_lines_json(cli, tmp_path, units):
    result = flightleak.run(units=units, method="standard", max_melt_temp=160)
    expected = run_cli(cli, tmp_path, ["--units", units, "--method", "standard",
                                       "--max-melt-temp=160"])
    assert expected["unit_system"] == result.units == units
    for case, cli_case in zip(result.cases, expected["cases"], strict=True):
        for name in CASE_NUMBERS:
            assert same_bits(getattr(case, name), cli_case[name]), name
        for name, unit in cli_case["units"].items():
            assert case.units[name] == unit, name
        assert [w.message for w in case.warnings] == [w["message"] for w in cli_case["warnings"]]
        assert case.brinkman == cli_case["brinkman"]
    # The node positions in the length unit of the stations.
    report = flightleak.run(method="standard").cases[1]
    case = result.cases[1]
    assert case.units["y"] == case.units["x"]
    assert same_bits(case.y[-1] / report.y[-1], case.x[-1] / report.x[-1])
    # The inputs stay as run() takes them.
    assert result.inputs == flightleak.default_inputs()


def test_run_in_report_units_is_the_run_without_units():
    plain = flightleak.run(method="standard")
    report = flightleak.run(method="standard", units="report")
    for a, b in zip(plain.cases, report.cases, strict=True):
        for name in CASE_NUMBERS + ("y",):
            assert same_bits(getattr(a, name), getattr(b, name)), name
        assert a.units == b.units
    assert plain.cases[0].units["leakage_flow"] == "cm3/s per cm"
    assert "kgf/cm2" == plain.cases[0].units["pressure"]
    with pytest.raises(flightleak.InputError, match="units='metric'"):
        flightleak.run(units="metric")
