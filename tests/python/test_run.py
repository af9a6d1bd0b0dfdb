"""run(): agreement with the command line bit for bit, the results file, the
argument rules, the exceptions, the GIL and Ctrl-C."""

import json
import math
import os
import pathlib
import subprocess
import threading
import time

import numpy as np
import pytest

import flightleak

# A point away from every default, converging in both cases.
NON_DEFAULT = dict(clearance=0.02, screw_speed=120.0, back_pressure=40.0, melt_temp=160.0,
                   barrel_temp=190.0, flight_width=1.1)

ARRAYS = ("x", "pressure", "mixing_cup_temperature", "temperature", "velocity", "shear_rate",
          "viscosity")
SUMMARY = ("exit_mixing_cup_temp", "max_temp", "max_temp_x", "max_temp_y")
WORK = ("viscosity_evaluations", "linear_solves", "max_node_shear_rate_trials",
        "max_wall_stress_passes", "max_gradient_updates")


def cli_options(inputs: dict) -> list[str]:
    return [f"--{name.replace('_', '-')}={value!r}" for name, value in inputs.items()]


def run_cli(cli, tmp_path, inputs: dict, method: str = "standard") -> dict:
    subprocess.run([cli, *cli_options(inputs), "--method", method, "--json", "result.json",
                    "-o", "cli.txt"],
                   cwd=tmp_path, check=True, capture_output=True, env={**os.environ, "LC_ALL": "C"})
    return json.loads((tmp_path / "result.json").read_text())


def same_bits(a, b) -> bool:
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


@pytest.mark.parametrize("inputs, method", [({}, "standard"), (NON_DEFAULT, "standard"),
                                            (NON_DEFAULT, "accurate")],
                         ids=["default", "non-default", "accurate"])
def test_run_agrees_bit_for_bit_with_the_command_line(cli, tmp_path, inputs, method):
    expected = run_cli(cli, tmp_path, inputs, method)
    assert expected["method"] == method
    result = flightleak.run(**inputs, method=method)

    assert result.completed
    assert len(result.cases) == len(expected["cases"]) == 2
    for case, want in zip(result.cases, expected["cases"]):
        assert case.number == want["case"]
        assert case.outcome == want["outcome"] == "completed"
        assert case.marches == want["marches"]
        assert same_bits(case.leakage_flow, want["leakage_flow"])
        for name in ARRAYS + SUMMARY:
            assert same_bits(getattr(case, name), want[name]), name
    for name in WORK:
        assert getattr(result.work, name) == expected["work"][name], name
    for name, value in result.inputs.items():
        assert same_bits(value, expected["inputs"][name]["value"]), name


def test_the_summary_is_the_methods_own_not_the_tables():
    # The accurate method's case 1 peaks here between two stations of the
    # tables, about 2.7 degC above anything in them.
    result = flightleak.run(barrel_diameter=4.714, clearance=0.0045841, screw_speed=197.5,
                            back_pressure=57.49, melt_temp=239.72, barrel_temp=217.40,
                            melt_density=0.57843, specific_heat=0.70643,
                            conductivity=0.00046827, method="accurate")
    assert result.completed
    first = result.cases[0]
    assert first.max_temp > first.temperature.max() + 2.0
    for case in result.cases:
        assert case.max_temp >= case.temperature.max()
        assert 0.0 <= case.max_temp_x <= case.x[-1]
        assert 0.0 <= case.max_temp_y <= case.y[-1]
    standard = flightleak.run(method="standard")
    for case in standard.cases:
        assert case.max_temp == case.temperature.max()
        assert case.exit_mixing_cup_temp == case.mixing_cup_temperature[-1]
        assert case.grid == (20, 40)
    # The default is the accurate method, on the grid its error control chose.
    default = flightleak.run()
    for case in default.cases:
        assert case.grid[0] > 20 and case.grid[1] >= 40
    assert default.cases[1].max_temp == pytest.approx(189.99, abs=0.2)
    with pytest.raises(flightleak.NotConvergedError) as error:
        flightleak.run(back_pressure=1e6)
    assert [c.max_temp for c in error.value.result.cases] == [None, None]
    assert [c.grid for c in error.value.result.cases] == [None, None]


def test_results_file_is_the_command_lines_report(cli, tmp_path, test_data, monkeypatch):
    run_cli(cli, tmp_path, NON_DEFAULT)
    monkeypatch.chdir(tmp_path)

    default = flightleak.run(results_file="default.txt", method="standard")
    assert default.results_file == "default.txt"
    assert (tmp_path / "default.txt").read_bytes() == (test_data / "report_default.txt").read_bytes()

    # Numbers and the same values as texts give the same report as the
    # command line, with a path-like name.
    flightleak.run(**NON_DEFAULT, results_file=tmp_path / "numbers.txt", method="standard")
    texts = {name: str(value) for name, value in NON_DEFAULT.items()}
    flightleak.run(**texts, results_file=pathlib.Path("texts.txt"), method="standard")
    report = (tmp_path / "cli.txt").read_bytes()
    assert (tmp_path / "numbers.txt").read_bytes() == report
    assert (tmp_path / "texts.txt").read_bytes() == report


def test_a_run_without_results_file_writes_nothing(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    result = flightleak.run(clearance=0.02)
    assert result.results_file is None
    assert list(tmp_path.iterdir()) == []


def test_result_arrays_shapes_and_read_only():
    case = flightleak.run().cases[1]
    assert not case.adiabatic and case.number == 2
    for name in ("x", "pressure", "mixing_cup_temperature"):
        assert getattr(case, name).shape == (41,)
    for name in ("temperature", "velocity", "shear_rate", "viscosity"):
        assert getattr(case, name).shape == (21, 41)
    assert case.x[0] == 0.0 and np.all(np.diff(case.x) > 0)
    with pytest.raises(ValueError):
        case.temperature[0, 0] = 0.0


def test_inputs_as_texts_and_numpy_numbers_read_the_same():
    by_float = flightleak.run(clearance=0.015)
    by_text = flightleak.run(clearance=" 1.5E-2 ")
    by_numpy = flightleak.run(clearance=np.float32(0.015))
    assert same_bits(by_text.cases[0].leakage_flow, by_float.cases[0].leakage_flow)
    assert by_float.inputs["clearance"] == 0.015
    assert by_numpy.inputs["clearance"] == float(np.float32(0.015))
    assert flightleak.run(screw_speed=np.int64(80)).inputs["screw_speed"] == 80.0


@pytest.mark.parametrize("kwargs, message", [
    (dict(clearance=math.nan), "clearance=nan is not a finite number"),
    (dict(back_pressure=math.inf), "back_pressure=inf is not a finite number"),
    (dict(melt_temp=-math.inf), "melt_temp=-inf"),
    (dict(a0="6,8"), "a0='6,8' is not a number"),
    (dict(conductivity="nan"), "conductivity='nan' is not a number"),
    (dict(screw_speed=10**400), "screw_speed is too large"),
    (dict(back_pressure="1e-400"), "'1e-400': the value is too small for a number"),
    (dict(back_pressure=5e-324), "back_pressure=5e-324 is too small for a number"),
    (dict(melt_temp="450 degC.K/K"), "a temperature takes one temperature unit alone"),
    (dict(max_marches=20), "max_marches=20 is outside 21..500"),
    (dict(max_marches=501), "max_marches=501"),
    (dict(max_marches=2**70), "max_marches=1180591620717411303424 is outside 21..500"),
    (dict(max_marches=-2**70), "max_marches=-1180591620717411303424 is outside"),
    (dict(clearance="\ud800"), "clearance=.* is not valid text"),
    (dict(max_melt_temp="300\udcff degC"), "max_melt_temp=.* is not valid text"),
    (dict(method="\ud800"), "method=.* is not valid text"),
    (dict(melt_density=-0.5), "the melt density is -0.5 g/cm3: a density must be above zero"),
    (dict(melt_temp="-300 degC"), "a temperature must be above absolute zero"),
    (dict(conductivity=-1.0), "a thermal conductivity cannot be negative"),
    (dict(results_file=""), "results_file is empty"),
    (dict(results_file="x" * 256), "longer than 255 bytes"),
    (dict(method="exact"), "method='exact' is neither 'standard' nor 'accurate'"),
])
def test_bad_values_raise_input_error(kwargs, message, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(flightleak.InputError, match=message.replace("(", r"\(")) as error:
        flightleak.run(**kwargs)
    assert isinstance(error.value, ValueError)
    assert list(tmp_path.iterdir()) == []


# An inputs file: its values are those the command line reads from it, bit for
# bit; keywords not None win over it, and it wins over the material.
INPUTS_FILE = 'clearance = "0.2 mm"\nscrew_speed = 120\nbarrel_temp = "374 degF"\nmelt_density = 0.5\n'


@pytest.mark.parametrize("options, keywords", [
    ({}, {}),
    ({"clearance": "0.15 mm"}, {"clearance": "0.15 mm"}),
    ({"material": "default", "melt_density": 0.9}, {"material": "default", "melt_density": 0.9}),
], ids=["file", "keyword-wins", "material-and-keyword"])
def test_inputs_file_agrees_with_the_command_line(cli, tmp_path, options, keywords):
    (tmp_path / "machine.toml").write_text(INPUTS_FILE)
    arguments = [item for name, value in options.items()
                 for item in (f"--{name.replace('_', '-')}", str(value))]
    subprocess.run([cli, "--inputs", "machine.toml", *arguments, "--json", "result.json",
                    "--no-report"],
                   cwd=tmp_path, check=True, capture_output=True, env={**os.environ, "LC_ALL": "C"})
    expected = json.loads((tmp_path / "result.json").read_text())
    for inputs in (tmp_path / "machine.toml", str(tmp_path / "machine.toml")):
        result = flightleak.run(inputs=inputs, **keywords)
        for case, want in zip(result.cases, expected["cases"], strict=True):
            assert same_bits(case.leakage_flow, want["leakage_flow"])
            assert same_bits(case.temperature, want["temperature"])
        for name, value in result.inputs.items():
            assert same_bits(value, expected["inputs"][name]["value"]), name
    assert result.inputs["melt_density"] == keywords.get("melt_density", 0.5)


def test_inputs_file_wins_over_the_material(tmp_path):
    (tmp_path / "machine.toml").write_text(INPUTS_FILE)
    result = flightleak.run(inputs=tmp_path / "machine.toml", material="default")
    assert result.inputs["melt_density"] == 0.5
    assert result.inputs["screw_speed"] == 120.0


@pytest.mark.parametrize("text, message", [
    ("clearence = 0.02\n", "machine.toml:1: unknown key 'clearence'; the keys are: "),
    ("clearance = \"2 kg\"\n", "machine.toml:1: clearance: '2 kg'"),
    ("melt_density = -0.5\n", "machine.toml:1: melt_density: the melt density is -0.5"),
    ("screw_speed = [60]\n", "machine.toml:1: screw_speed: must be a number or a text"),
    ("clearance = = 1\n", "machine.toml:1"),
    (None, "cannot read the inputs file .*machine.toml"),
])
def test_bad_inputs_files_raise_input_error(text, message, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    if text is not None:
        (tmp_path / "machine.toml").write_text(text)
    for function in (flightleak.run, flightleak.study):
        with pytest.raises(flightleak.InputError, match=message):
            function(inputs="machine.toml")


@pytest.mark.parametrize("kwargs", [dict(clearance=True), dict(clearance=[0.01]),
                                    dict(max_marches=30.0), dict(material=3.5),
                                    dict(max_melt_temp=True), dict(method=1)])
def test_values_of_the_wrong_type_raise_type_error(kwargs):
    with pytest.raises(TypeError):
        flightleak.run(**kwargs)


def test_none_keeps_the_default():
    assert flightleak.run(clearance=None).inputs == flightleak.default_inputs()


def test_unknown_keyword_is_refused():
    with pytest.raises(TypeError):
        flightleak.run(clearence=0.02)
    with pytest.raises(TypeError):
        flightleak.run(15.0)


@pytest.mark.parametrize("results_file", [None, "fault.txt"])
def test_floating_point_fault(results_file, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(flightleak.FloatingPointFaultError) as error:
        flightleak.run(screw_speed=0.0, results_file=results_file, method="standard")
    e = error.value
    assert (e.case, e.fault, e.step) == (1, "division by zero", "InitialiseStation")
    assert "The calculation was abandoned: division by zero in InitialiseStation" in str(e)
    assert isinstance(e, ArithmeticError)
    assert [c.outcome for c in e.result.cases] == ["fault", "not_run"]
    assert e.result.cases[0].temperature is None


@pytest.mark.parametrize("results_file", [None, "nc.txt"])
def test_not_converged(results_file, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(flightleak.NotConvergedError) as error:
        flightleak.run(back_pressure=1e6, results_file=results_file)
    e = error.value
    assert e.case == 1
    assert e.reason == "the leakage flow did not meet the back pressure within 21 marches"
    assert "This case does not CONVERGE!" in str(e)
    assert [c.outcome for c in e.result.cases] == ["not_converged", "not_run"]
    assert e.result.cases[0].marches == 21
    assert math.isnan(e.result.cases[1].leakage_flow) and e.result.cases[1].marches == 0


def test_march_limit_reaches_the_calculation():
    with pytest.raises(flightleak.NotConvergedError) as error:
        flightleak.run(back_pressure=1e6, max_marches=25)
    assert error.value.result.cases[0].marches == 25
    assert "within 25 marches" in error.value.reason


def test_results_file_that_cannot_be_created(tmp_path):
    with pytest.raises(flightleak.ResultsFileError) as error:
        flightleak.run(results_file=tmp_path / "missing" / "result.txt")
    assert isinstance(error.value, OSError)
    assert "File can not open!" in str(error.value)
    assert "missing" in str(error.value)


def test_calculation_runs_without_the_gil():
    # A Python thread that ticks every 10 ms keeps ticking during run().
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    thread = threading.Thread(target=tick)
    thread.start()
    time.sleep(0.05)
    start = time.monotonic()
    flightleak.run()
    end = time.monotonic()
    stop.set()
    thread.join()
    during = [t for t in ticks if start <= t <= end]
    gaps = np.diff([start, *during, end])
    assert gaps.max() < 0.5 * (end - start)


def test_ctrl_c_interrupts_a_long_run(interrupted_call):
    # A point whose case 2 marches to the limit of 500 without converging:
    # several seconds of calculation, interrupted once it has begun.
    out, status = interrupted_call(
        "flightleak.run(barrel_diameter=37.51336909104991, clearance=0.005755850465323058,\n"
        "               flight_width=4.359516529996521, screw_speed=117.15569596201343,\n"
        "               melt_temp=239.83496753854484, barrel_temp=221.05701675635777,\n"
        "               max_marches=500)\n"
    )
    assert out == "interrupted"
    assert status == 0


@pytest.mark.parametrize("model, helix_angle", [("helical", 17.657), ("helical", 30.0),
                                                ("circumferential", 30.0)])
def test_the_model_keyword_agrees_bit_for_bit_with_the_command_line(cli, tmp_path, model,
                                                                    helix_angle):
    inputs = dict(NON_DEFAULT, helix_angle=helix_angle)
    subprocess.run([cli, *cli_options(inputs), "--model", model, "--json", "result.json",
                    "--no-report"],
                   cwd=tmp_path, check=True, capture_output=True, env={**os.environ, "LC_ALL": "C"})
    expected = json.loads((tmp_path / "result.json").read_text())
    result = flightleak.run(**inputs, model=model)
    assert result.model == expected["model"] == model
    theta = math.radians(helix_angle)
    for case, want in zip(result.cases, expected["cases"]):
        assert case.model == model
        assert same_bits(case.leakage_flow, want["leakage_flow"])
        assert same_bits(case.leakage_flow_per_flight_length,
                         want["leakage_flow_per_flight_length"])
        assert same_bits(case.leakage_flow_per_turn, want["leakage_flow_per_turn"])
        per_flight = case.leakage_flow * (math.sin(theta) if model == "circumferential" else 1.0)
        assert case.leakage_flow_per_flight_length == pytest.approx(per_flight, rel=1e-15)
        assert case.leakage_flow_per_turn == pytest.approx(
            per_flight * math.pi * result.inputs["barrel_diameter"] / math.cos(theta), rel=1e-14)
        if model == "helical":
            assert same_bits(case.along_flight_flow, want["along_flight_flow"])
            assert same_bits(case.w, want["along_velocity"])
            assert case.w.shape == case.velocity.shape == (21, 41)
            assert not case.w.flags.writeable
        else:
            assert case.along_flight_flow is None and want["along_flight_flow"] is None
            assert case.w is None and "along_velocity" not in want


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(model="helcal"), flightleak.InputError,
     "model='helcal' is neither 'circumferential' nor 'helical'; did you mean 'helical'?"),
    (dict(model=1), TypeError, "model must be a str or None, not int"),
    (dict(model="helical", method="standard"), flightleak.InputError,
     "the standard method does not solve the helical model"),
    (dict(helix_angle=30, method="standard"), flightleak.InputError,
     "the standard method solves only a helix angle of 17.657 degrees, not 30 degrees"),
    (dict(helix_angle=91), flightleak.InputError, "a helix angle must be above 0 and at most 90"),
])
def test_a_model_or_angle_the_method_does_not_solve_is_refused(kwargs, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        flightleak.run(**kwargs)


def test_the_inputs_files_model_unless_the_keyword_names_one(tmp_path):
    path = tmp_path / "inputs.toml"
    path.write_text('model = "helical"\n')
    assert flightleak.run(inputs=path).model == "helical"
    assert flightleak.run(inputs=path, model="circumferential").model == "circumferential"
    assert flightleak.run().model == "circumferential"
