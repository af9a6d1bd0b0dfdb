"""The module's face: the type stubs match what it exports, help() reads."""

import ast
import inspect
import pathlib

import pytest

import flightleak

STUBS = pathlib.Path(flightleak.__file__).with_name("flightleak.pyi")


def stub_tree() -> ast.Module:
    return ast.parse(STUBS.read_text())


def stub_function(name: str) -> ast.FunctionDef:
    return next(node for node in stub_tree().body
                if isinstance(node, ast.FunctionDef) and node.name == name)


def test_stubs_lie_beside_the_module():
    assert STUBS.is_file()


def test_stubs_name_every_public_name_of_the_module():
    stubbed = set()
    for node in stub_tree().body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            stubbed.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            stubbed.add(node.target.id)
    exported = {name for name in dir(flightleak) if not name.startswith("_")}
    assert exported <= stubbed
    helpers = {"Number", "Outcome", "Values"}
    assert stubbed - helpers - {"__version__"} <= exported


@pytest.mark.parametrize("name", ["run", "study", "screw"])
def test_stub_has_the_modules_keywords_and_defaults(name):
    function = stub_function(name)
    names = [a.arg for a in function.args.kwonlyargs]
    defaults = [ast.literal_eval(d) for d in function.args.kw_defaults]
    parameters = inspect.signature(getattr(flightleak, name)).parameters
    assert names == list(parameters)
    assert defaults == [p.default for p in parameters.values()]


@pytest.mark.parametrize("name", ["run", "study"])
def test_stub_takes_every_input_first_in_reading_order(name):
    # default_inputs() lists the inputs of the program's table of inputs.
    names = [a.arg for a in stub_function(name).args.kwonlyargs]
    inputs = list(flightleak.default_inputs())
    assert names[:len(inputs)] == inputs
    assert "max_marches" not in inputs and names[len(inputs)] == "max_marches"


def test_classes_in_stubs_have_the_modules_attributes():
    for node in stub_tree().body:
        if isinstance(node, ast.ClassDef) and not hasattr(BaseException, node.name):
            cls = getattr(flightleak, node.name)
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    assert hasattr(cls, member.name), f"{node.name}.{member.name}"


def test_help_of_run_lists_every_input_with_its_unit():
    doc = inspect.getdoc(flightleak.run)
    assert doc.startswith("run(*, barrel_diameter: float | str | None = None, clearance")
    assert "clearance : float or str, default 0.01\n    Screw Flight Clearance (cm)" in doc
    assert "back_pressure : float or str, default 0.0\n    Back Pressure (kgf/cm2)" in doc
    doc = inspect.getdoc(flightleak.study)
    assert doc.startswith("study(*, barrel_diameter: Values = None, clearance")
    for public in (flightleak.Result, flightleak.Case, flightleak.Work, flightleak.InputError,
                   flightleak.NotConvergedError, flightleak.FloatingPointFaultError):
        assert inspect.getdoc(public)
