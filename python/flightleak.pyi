"""Type stubs of the flightleak module (a compiled extension)."""

import os
from collections.abc import Iterable, Iterator
from typing import Any, Literal

import numpy as np
import numpy.typing as npt

__version__: str

Number = float | int | str
Values = Number | Iterable[Number] | None
Outcome = Literal["completed", "not_converged", "fault", "interrupted", "not_run", "outside_model"]

class Error(Exception):
    """Base class of the errors of flightleak."""

class InputError(Error, ValueError):
    """An input is not a proper value; nothing was calculated."""

class NotConvergedError(Error):
    """A case did not converge."""

    case: int
    reason: str
    result: Result

class FloatingPointFaultError(Error, ArithmeticError):
    """A floating-point fault abandoned the calculation."""

    case: int
    fault: str
    step: str
    result: Result

class ResultsFileError(Error, OSError):
    """The results file could not be created or written."""

    result: Result

class ResultWarning(UserWarning):
    """A finding of the checks on a result, issued by run() and study()."""

    code: str
    case: int
    station: int | None
    node: int | None
    codes: list[str]

class SeriousResultWarning(ResultWarning):
    """A ResultWarning that makes the case untrustworthy as a whole."""

class Work:
    """Counts of the expensive operations of a run and the longest searches seen."""

    @property
    def viscosity_evaluations(self) -> int: ...
    @property
    def linear_solves(self) -> int: ...
    @property
    def max_node_shear_rate_trials(self) -> int: ...
    @property
    def max_wall_stress_passes(self) -> int: ...
    @property
    def max_gradient_updates(self) -> int: ...

class CaseWarning:
    """A finding of the checks after a run. Iterates as (code, message, station, node)."""

    @property
    def code(
        self,
    ) -> Literal[
        "back_flow",
        "temperature_bounds",
        "oscillation",
        "max_melt_temp",
        "viscosity_range",
        "last_march",
        "flow_resolution",
        "grid_tolerance",
    ]: ...
    @property
    def serious(self) -> bool: ...
    @property
    def message(self) -> str: ...
    @property
    def station(self) -> int | None:
        """0-based station index into the case's arrays, or None."""
    @property
    def node(self) -> int | None:
        """0-based node index (0 at the flight land), or None."""
    def __iter__(self) -> Iterator[str | int | None]: ...

class Case:
    """One thermal case; arrays are None when it did not complete."""

    @property
    def warnings(self) -> list[CaseWarning]: ...
    @property
    def brinkman(self) -> float | None:
        """Viscous heating against |barrel temp - melt temp|; None when they are equal."""
    @property
    def graetz(self) -> float | None:
        """Time on the land against time for heat to cross the clearance; None if not completed."""

    @property
    def number(self) -> int: ...
    @property
    def adiabatic(self) -> bool: ...
    @property
    def outcome(self) -> Outcome: ...
    @property
    def completed(self) -> bool: ...
    @property
    def units(self) -> dict[str, str]:
        """Attribute -> the unit of its numbers in this run ("leakage_flow": "cm3/s per cm")."""
    @property
    def leakage_flow(self) -> float:
        """cm3/s per cm (unless run() was given units): of axial length for the circumferential model, of flight length for the helical one."""
    @property
    def model(self) -> Literal["circumferential", "helical"]: ...
    @property
    def leakage_flow_per_flight_length(self) -> float | None:
        """cm3/s per cm of flight length, for either model; None unless completed."""
    @property
    def leakage_flow_per_turn(self) -> float | None:
        """cm3/s over one turn of one flight; None unless completed, and at a helix angle of 90 degrees."""
    @property
    def along_flight_flow(self) -> float | None:
        """The helical model's flow along the flight, cm3/s per cm of land width; else None."""
    @property
    def marches(self) -> int: ...
    @property
    def detail(self) -> str: ...
    @property
    def x(self) -> npt.NDArray[np.float64] | None:
        """cm along the land from its entry, shape (41,)."""
    @property
    def y(self) -> npt.NDArray[np.float64] | None:
        """cm across the clearance from the flight land, shape (21,)."""
    @property
    def exit_mixing_cup_temp(self) -> float | None:
        """degC at the land exit, on the method's own grid; None unless completed."""
    @property
    def max_temp(self) -> float | None:
        """Highest temperature in degC on the method's own grid; None unless completed."""
    @property
    def max_temp_x(self) -> float | None:
        """cm along the land from its entry, where max_temp is; None unless completed."""
    @property
    def max_temp_y(self) -> float | None:
        """cm across the clearance from the flight land, where max_temp is; None unless completed."""
    @property
    def grid(self) -> tuple[int, int] | None:
        """(strips across the clearance, steps along the land) the method solved; None unless completed."""
    @property
    def viscous_heating_scale(self) -> float | None:
        """degC: J eta V^2 / k; None for a case the run did not reach."""
    @property
    def refinement(self) -> dict[str, Any] | None:
        """The refinement estimate (run(refine=True)) as the JSON's object; else None."""
    def to_xarray(self) -> Any:
        """The case as an xarray.Dataset: coordinates x, y; units, long_name, description."""
    @property
    def pressure(self) -> npt.NDArray[np.float64] | None:
        """kgf/cm2, shape (41,)."""
    @property
    def mixing_cup_temperature(self) -> npt.NDArray[np.float64] | None:
        """degC, shape (41,)."""
    @property
    def temperature(self) -> npt.NDArray[np.float64] | None:
        """degC, shape (21, 41): [node, station], node 0 at the flight land."""
    @property
    def velocity(self) -> npt.NDArray[np.float64] | None:
        """cm/s, shape (21, 41)."""
    @property
    def w(self) -> npt.NDArray[np.float64] | None:
        """The helical model's velocity along the flight, cm/s, shape (21, 41); None for the circumferential model."""
    @property
    def shear_rate(self) -> npt.NDArray[np.float64] | None:
        """1/s, shape (21, 41)."""
    @property
    def viscosity(self) -> npt.NDArray[np.float64] | None:
        """gf.s/cm2, shape (21, 41)."""

class Result:
    """Both cases of one run, case 1 first, and the work it took."""

    @property
    def cases(self) -> tuple[Case, Case]: ...
    @property
    def work(self) -> Work: ...
    @property
    def inputs(self) -> dict[str, float]: ...
    @property
    def results_file(self) -> str | None: ...
    @property
    def model(self) -> Literal["circumferential", "helical"]: ...
    @property
    def units(self) -> Literal["report", "si", "us"]: ...
    @property
    def completed(self) -> bool: ...

class StudyTable(dict[str, npt.NDArray[np.int64] | npt.NDArray[np.float64] | npt.NDArray[np.object_]]):
    """A study's columns, name -> NumPy array, in the CSV's order."""

    def to_pandas(self) -> Any:
        """The table as a pandas.DataFrame."""

class ScrewCharacteristic(dict[str, npt.NDArray[np.float64] | npt.NDArray[np.object_]]):
    """The screw characteristic of screw(): a row per point of every clearance."""

    def to_pandas(self) -> Any:
        """The characteristic as a pandas.DataFrame."""

class ScrewTable(dict[str, npt.NDArray[np.float64] | npt.NDArray[np.bool_] | npt.NDArray[np.object_]]):
    """screw()'s rows, column name -> NumPy array, a row per clearance, in the CSV's order."""

    summary: str
    max_loss_clearance: float | None
    characteristic: ScrewCharacteristic
    units: dict[str, str]
    unit_system: Literal["report", "si", "us"]
    channel: dict[str, float]
    method: Literal["standard", "accurate"]
    model: Literal["helical", "circumferential"]
    def to_pandas(self) -> Any:
        """The rows as a pandas.DataFrame."""

def run(
    *,
    barrel_diameter: Number | None = None,
    clearance: Number | None = None,
    flight_width: Number | None = None,
    screw_speed: Number | None = None,
    back_pressure: Number | None = None,
    melt_temp: Number | None = None,
    barrel_temp: Number | None = None,
    melt_density: Number | None = None,
    specific_heat: Number | None = None,
    conductivity: Number | None = None,
    a0: Number | None = None,
    a1: Number | None = None,
    a11: Number | None = None,
    a2: Number | None = None,
    a22: Number | None = None,
    a12: Number | None = None,
    helix_angle: Number | None = None,
    down_channel_gradient: Number | None = None,
    max_marches: int = 21,
    results_file: str | os.PathLike[str] | None = None,
    material: str | os.PathLike[str] | None = None,
    max_melt_temp: Number | None = None,
    method: Literal["standard", "accurate"] = "accurate",
    refine: bool = False,
    inputs: str | os.PathLike[str] | None = None,
    units: Literal["report", "si", "us"] = "report",
    model: Literal["circumferential", "helical"] | None = None,
) -> Result:
    """Calculate the leakage flow over the flight land for both thermal cases."""

def study(
    *,
    barrel_diameter: Values = None,
    clearance: Values = None,
    flight_width: Values = None,
    screw_speed: Values = None,
    back_pressure: Values = None,
    melt_temp: Values = None,
    barrel_temp: Values = None,
    melt_density: Values = None,
    specific_heat: Values = None,
    conductivity: Values = None,
    a0: Values = None,
    a1: Values = None,
    a11: Values = None,
    a2: Values = None,
    a22: Values = None,
    a12: Values = None,
    helix_angle: Values = None,
    down_channel_gradient: Values = None,
    max_marches: int = 21,
    jobs: int | None = None,
    method: Literal["standard", "accurate"] | Iterable[Literal["standard", "accurate"]] = "accurate",
    material: str | os.PathLike[str] | None = None,
    units: Literal["report", "si", "us"] = "report",
    refine: bool = False,
    max_melt_temp: Number | None = None,
    inputs: str | os.PathLike[str] | None = None,
    model: Literal["circumferential", "helical"] | Iterable[Literal["circumferential", "helical"]] | None = None,
) -> StudyTable:
    """Calculate every combination of the values given per input; rows as NumPy columns."""

def screw(
    *,
    barrel_diameter: Number | None = None,
    clearance: Values = None,
    flight_width: Number | None = None,
    screw_speed: Number | None = None,
    melt_temp: Number | None = None,
    barrel_temp: Number | None = None,
    melt_density: Number | None = None,
    specific_heat: Number | None = None,
    conductivity: Number | None = None,
    a0: Number | None = None,
    a1: Number | None = None,
    a11: Number | None = None,
    a2: Number | None = None,
    a22: Number | None = None,
    a12: Number | None = None,
    helix_angle: Number | None = None,
    channel_depth: Number | None = None,
    flights: Number | None = None,
    zone_length: Number | None = None,
    pressure_rise: Number | None = None,
    die_constant: Number | None = None,
    eccentricity: Number | None = None,
    max_loss: Number | None = None,
    method: Literal["standard", "accurate"] = "accurate",
    model: Literal["helical", "circumferential"] = "helical",
    case: Literal[1, 2] = 1,
    flat_plate: bool = False,
    characteristic: int = 5,
    restoring_speed: bool = True,
    jobs: int | None = None,
    max_marches: int = 21,
    material: str | os.PathLike[str] | None = None,
    inputs: str | os.PathLike[str] | None = None,
    units: Literal["report", "si", "us"] = "report",
) -> ScrewTable:
    """The metering zone at one or more clearances, the first the reference: what wear costs."""

def default_inputs() -> dict[str, float]:
    """The default inputs, keyword -> number in the program's units."""
