"""screw(): the metering zone at several clearances as the command line's
`flightleak screw` calculates it, its table, summary and characteristic, the
Newtonian check values and the refusals."""

import math

import numpy as np
import pytest

import flightleak

# The 60 mm screw of the question, worn from 0.1 mm to 0.3 mm; the land by the
# circumferential model, which every method solves.
ZONE = dict(barrel_diameter="60 mm", flight_width="6 mm", channel_depth="3 mm",
            zone_length="480 mm", screw_speed=80, pressure_rise="150 bar",
            model="circumferential", characteristic=3, jobs=2)
CLEARANCES = ["0.1 mm", "0.2 mm", "0.3 mm"]
OPTIONS = ["--barrel-diameter", "60mm", "--flight-width", "6mm", "--channel-depth", "3mm",
           "--zone-length", "480mm", "--screw-speed", "80", "--pressure-rise", "150bar",
           "--model", "circumferential", "--characteristic", "3", "--jobs", "2"]


@pytest.fixture(scope="module")
def table():
    return flightleak.screw(clearance=CLEARANCES, max_loss="10%", units="si", **ZONE)


def test_rows_are_the_command_lines_csv(table, cli_csv):
    header, rows = cli_csv(["screw", *OPTIONS, "--clearance", "0.1mm", "0.2mm", "0.3mm",
                            "--max-loss", "10%", "--units", "si"])
    assert list(table) == [*header, "detail"]
    assert len(rows) == len(CLEARANCES)
    for c, name in enumerate(header):
        texts = [row[c] for row in rows]
        column = table[name]
        if name == "outcome":
            assert list(column) == texts
        elif name == "past_max_loss":
            assert [str(v).lower() for v in column] == texts
        else:
            # The CSV writes ten significant digits.
            expected = [float(t) if t else math.nan for t in texts]
            np.testing.assert_allclose(column, expected, rtol=1e-9, err_msg=name)
    assert table.units["clearance_mm"] == "mm" and table.units["output"] == "cm3/s"
    assert table.unit_system == "si" and table.model == "circumferential"


def test_wear_costs_output_and_the_summary_names_the_clearance(table):
    assert list(table["clearance_mm"]) == pytest.approx([0.1, 0.2, 0.3])
    assert (table["outcome"] == "completed").all()
    assert table["loss"][0] == 0.0
    assert np.all(np.diff(table["output"]) < 0) and np.all(np.diff(table["loss"]) > 0)
    assert np.all(np.diff(table["leakage_flow_mm3_s_mm"]) > 0)
    # The worn screw needs more speed for the reference's output.
    assert table["restoring_speed_rpm"][0] == 80.0
    assert np.all(np.diff(table["restoring_speed_rpm"]) > 0)
    past = table["loss"] > 10.0
    assert list(table["past_max_loss"]) == list(past)
    first = int(np.argmax(past))
    assert table.max_loss_clearance == table["clearance_mm"][first]
    assert "passes 10%" in table.summary and "0.3 mm" in table.summary
    frame = table.to_pandas()
    assert len(frame) == 3 and list(frame.columns) == list(table)


def test_characteristic_has_each_clearances_points(table):
    points = table.characteristic
    assert list(points) == ["clearance_mm", "pressure_rise_bar", "output", "leakage_share",
                            "outcome"]
    assert len(points["output"]) == 3 * len(CLEARANCES)
    for n, clearance in enumerate(table["clearance_mm"]):
        rows = points["clearance_mm"] == clearance
        assert list(points["pressure_rise_bar"][rows]) == pytest.approx([0.0, 150.0, 300.0])
        output = points["output"][rows]
        # Output falls with the pressure rise; the middle point is the row's.
        assert np.all(np.diff(output) < 0)
        assert output[1] == table["output"][n]
        assert points["leakage_share"][rows][1] == table["leakage_share"][n]
    assert len(points.to_pandas()) == 9


def test_no_max_loss_no_summary():
    t = flightleak.screw(clearance=0.01, characteristic=0, restoring_speed=False, **{
        k: v for k, v in ZONE.items() if k != "characteristic"})
    assert t.summary == "" and t.max_loss_clearance is None
    assert len(t.characteristic["output"]) == 0
    assert t["loss"][0] == 0.0 and len(t["output"]) == 1


def test_newtonian_zone_reaches_the_check_values():
    newtonian = dict(a0=math.log(10.0), a1=0.0, a11=0.0, a2=0.0, a22=0.0, a12=0.0)
    t = flightleak.screw(barrel_diameter=6, screw_speed=60, channel_depth=0.3,
                         flight_width=0.6, zone_length=48, pressure_rise=100,
                         clearance=0.012, flat_plate=True, characteristic=0,
                         restoring_speed=False, **newtonian)
    assert t["leakage_flow_cm3_s_cm"][0] == pytest.approx(0.0350259, rel=1e-5)
    assert t["land_pressure_difference_kgf_cm2"][0] == pytest.approx(-30.0590, rel=1e-5)
    assert t["output"][0] == pytest.approx(12.49543, rel=1e-5)


@pytest.mark.parametrize("keywords, error, words", [
    (dict(back_pressure=10), TypeError, "back_pressure"),
    (dict(clearnce=0.01), TypeError, "clearance"),
    (dict(clearance=[]), flightleak.InputError, "clearance has no values"),
    (dict(clearance=[0.01, -0.02]), flightleak.InputError, "clearance=-0.02"),
    (dict(clearance="0.1 bar"), flightleak.InputError, "clearance"),
    (dict(channel_depth="-3 mm"), flightleak.InputError, "channel_depth"),
    (dict(pressure_rise="150 mm"), flightleak.InputError, "pressure_rise"),
    (dict(model="radial"), flightleak.InputError, "'helical' nor 'circumferential'"),
    (dict(case=3), flightleak.InputError, "case=3"),
    (dict(characteristic=True), TypeError, "characteristic"),
    (dict(flat_plate=1), TypeError, "flat_plate"),
    (dict(method="standard", model="helical"), flightleak.InputError, "helical"),
])
def test_refusals_name_the_keyword(keywords, error, words):
    arguments = {**ZONE, **keywords}
    with pytest.raises(error, match=words):
        flightleak.screw(**arguments)


def test_inputs_file_gives_the_land_and_the_screw(tmp_path):
    (tmp_path / "machine.toml").write_text(
        'barrel_diameter = "60 mm"\nflight_width = "6 mm"\nchannel_depth = "3 mm"\n'
        'zone_length = "480 mm"\npressure_rise = "150 bar"\nclearance = "0.2 mm"\n')
    rest = dict(screw_speed=80, model="circumferential", characteristic=0, jobs=1)
    by_file = flightleak.screw(inputs=tmp_path / "machine.toml", **rest)
    by_keywords = flightleak.screw(barrel_diameter="60 mm", flight_width="6 mm",
                                   channel_depth="3 mm", zone_length="480 mm",
                                   pressure_rise="150 bar", clearance="0.2 mm", **rest)
    assert list(by_file) == list(by_keywords)
    for name in by_file:
        if by_file[name].dtype == np.float64:
            assert np.array_equal(by_file[name], by_keywords[name], equal_nan=True), name
        else:
            assert list(by_file[name]) == list(by_keywords[name]), name
    # A keyword wins over the file.
    deeper = flightleak.screw(inputs=tmp_path / "machine.toml", channel_depth="4 mm", **rest)
    assert deeper["drag_flow"][0] > by_file["drag_flow"][0]


def test_ctrl_c_interrupts_a_long_wear_curve(interrupted_call):
    out, _ = interrupted_call(
        "flightleak.screw(clearance=[0.01 + 0.001 * k for k in range(40)],\n"
        "                 eccentricity=0.8, characteristic=20, jobs=2)\n"
    )
    assert out == "interrupted"
