"""What the module tells its user: the checks' findings as Python warnings a
notebook shows, errors that name the keyword given, and the keyword meant by
a mistyped one."""

import warnings

import pytest

import flightleak

# A Newtonian melt pushed back hard: the standard method's march meets back
# flow, a serious finding (the command line exits 6 on it).
BACK_FLOW = dict(a0=-2.302585093, a1=0, a11=0, a2=0, a22=0, a12=0, clearance=0.02,
                 back_pressure=300, melt_temp=200, barrel_temp=200, max_marches=100,
                 method="standard")
# The standard method's march oscillates in case 2 at the default inputs.
OSCILLATING = dict(method="standard")
# The barrel at the melt's temperature: nothing to warn of.
QUIET = dict(barrel_temp=150.0, method="standard")


def issued(call, **kwargs):
    """The result of call(**kwargs) and the warnings it issued, every one."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call(**kwargs)
    return result, [w.message for w in caught]


def test_each_finding_of_a_run_is_a_result_warning_naming_its_case():
    result, caught = issued(flightleak.run, **OSCILLATING)
    findings = [(c.number, w) for c in result.cases for w in c.warnings]
    assert findings
    assert len(caught) == len(findings)
    for warning, (number, finding) in zip(caught, findings):
        assert type(warning) is flightleak.ResultWarning
        assert (warning.code, warning.case, warning.station, warning.node) == (
            finding.code, number, finding.station, finding.node)
        assert str(warning).endswith(finding.message)
    with pytest.warns(flightleak.ResultWarning,
                      match=r"^Case 2 \(isothermal flight\): the temperature at node \d+ "
                            r"alternates") as recorded:
        flightleak.run(**OSCILLATING)
    # Shown at the caller's line, as a notebook shows it under the cell.
    assert all(r.filename == __file__ for r in recorded)


def test_a_serious_finding_has_its_own_category():
    result, caught = issued(flightleak.run, **BACK_FLOW)
    serious = [w for w in caught if isinstance(w, flightleak.SeriousResultWarning)]
    assert [w.code for w in serious] == [w.code for c in result.cases for w in c.warnings
                                         if w.serious]
    assert "back_flow" in [w.code for w in serious]
    assert issubclass(flightleak.SeriousResultWarning, flightleak.ResultWarning)
    assert issubclass(flightleak.ResultWarning, UserWarning)
    # Ignoring the findings that are not serious keeps the serious ones shown.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        warnings.simplefilter("ignore", flightleak.ResultWarning)
        warnings.simplefilter("always", flightleak.SeriousResultWarning)
        flightleak.run(**BACK_FLOW)
        flightleak.run(**OSCILLATING)
    assert caught and all(w.category is flightleak.SeriousResultWarning for w in caught)


def test_a_run_without_findings_warns_of_nothing():
    result, caught = issued(flightleak.run, **QUIET)
    assert [w for c in result.cases for w in c.warnings] == []
    assert caught == []


def test_a_warnings_filter_that_raises_stops_the_run_with_the_finding():
    with warnings.catch_warnings():
        warnings.simplefilter("error", flightleak.ResultWarning)
        with pytest.raises(flightleak.ResultWarning, match="alternates"):
            flightleak.run(**OSCILLATING)


def test_a_study_sums_up_its_findings_in_one_warning_per_category():
    table, caught = issued(flightleak.study, clearance=[0.01, 0.02], jobs=1, **OSCILLATING)
    warned_rows = sum(1 for codes in table["warnings"] if codes)
    codes = {code for row in table["warnings"] for code in row.split(";") if code}
    assert [type(w) for w in caught] == [flightleak.ResultWarning]
    assert str(caught[0]).startswith(f"{warned_rows} of {len(table['case'])} cases of the study")
    assert set(caught[0].codes) == codes
    table, caught = issued(flightleak.study, **{**BACK_FLOW, "back_pressure": [250, 300]}, jobs=1)
    serious = [w for w in caught if type(w) is flightleak.SeriousResultWarning]
    assert len(serious) == 1 and "back_flow" in serious[0].codes
    assert "cannot be trusted" in str(serious[0])
    _, caught = issued(flightleak.study, screw_speed=[60.0, 80.0], jobs=1, **QUIET)
    assert caught == []


@pytest.mark.parametrize("call, kwargs, message", [
    (flightleak.run, dict(clearance=-0.01),
     "clearance=-0.01: the screw flight clearance is -0.01 cm: a clearance must be above zero"),
    (flightleak.run, dict(clearance=0),
     "clearance=0.0: the screw flight clearance is 0 cm: a clearance must be above zero"),
    (flightleak.run, dict(melt_density="-0.5 g/cm3"),
     "melt_density=-0.5: the melt density is -0.5 g/cm3: a density must be above zero"),
    (flightleak.run, dict(clearance="0.1 kg"), "clearance='0.1 kg': 'kg' is not a unit of length"),
    (flightleak.study, dict(flight_width=[1.0, -1.0]),
     "flight_width=-1.0: the flight width perpendicular to the flight is -1 cm"),
    (flightleak.study, dict(clearance="0.1:0.2:x"),
     "clearance='0.1:0.2:x': the count 'x' is not a whole number"),
    (flightleak.run, dict(max_melt_temp="300 bar"),
     "max_melt_temp='300 bar': 'bar' is not a unit of temperature"),
    (flightleak.study, dict(max_melt_temp="300 bar"), "max_melt_temp='300 bar': "),
    (flightleak.study, dict(clearance="0.1 kg:0.2:3"),
     "clearance='0.1 kg:0.2:3': '0.1 kg' is not in a unit of"),
])
def test_input_errors_name_the_keyword_not_the_option(call, kwargs, message):
    with pytest.raises(flightleak.InputError) as error:
        call(**kwargs)
    assert str(error.value).startswith(message)
    assert "--" not in str(error.value)


@pytest.mark.parametrize("call, keyword, meant", [
    (flightleak.run, "clearence", "clearance"),
    (flightleak.run, "meltemp", "melt_temp"),
    (flightleak.run, "max_march", "max_marches"),
    (flightleak.run, "unit", "units"),
    (flightleak.study, "jbos", "jobs"),
    (flightleak.study, "screw-speed", "screw_speed"),
    (flightleak.run, "jobs", None),  # a keyword of study() only
    (flightleak.run, "a3", None),    # a1 and a2 equally near
    (flightleak.run, "qqqqqqq", None),
])
def test_a_mistyped_keyword_names_the_one_meant(call, keyword, meant):
    with pytest.raises(TypeError) as error:
        call(**{keyword: 1})
    name = call.__name__
    lead = f"{name}() got an unexpected keyword argument '{keyword}'"
    assert str(error.value) == (lead if meant is None else f"{lead}; did you mean {meant}?")


def test_positional_arguments_are_refused():
    with pytest.raises(TypeError, match=r"^run\(\) takes 0 positional arguments but 1 was given"):
        flightleak.run(0.02)
    with pytest.raises(TypeError, match="but 2 were given"):
        flightleak.study(0.02, 80)
