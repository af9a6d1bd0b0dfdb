// What a notebook user expects of the results besides the arrays: the study
// table as a dict that becomes a pandas DataFrame, and a case as an xarray
// Dataset with its coordinates and units. pandas and xarray are imported only
// when asked for.
#include <pybind11/eval.h>

#include "python/Bindings.h"

namespace flightleak::python {

namespace {

// Defined in Python: a dict subclass keeps every use of the old dict (
// pandas.DataFrame(table), table["clearance_cm"]) working.
constexpr const char* kNotebookSource = R"py(
class StudyTable(dict):
    """The table of a study: column name -> NumPy array, in the CSV's order.

    A dict, so ``table["leakage_flow_cm3_s_cm"]`` and ``pandas.DataFrame(table)``
    work as they always did; ``to_pandas()`` gives that DataFrame.
    """

    __slots__ = ()

    def to_pandas(self):
        """The table as a pandas.DataFrame, one row per case of a point."""
        import pandas
        return pandas.DataFrame(dict(self))

    def __repr__(self):
        rows = len(next(iter(self.values()))) if self else 0
        return "<flightleak.StudyTable {} rows x {} columns>".format(rows, len(self))


class ScrewCharacteristic(dict):
    """The screw characteristic of a screw() run: column name -> NumPy array,
    a row per point of every clearance (clearance, pressure rise, output in
    cm3/s, the leakage's share of the drag flow in percent, outcome).
    ``to_pandas()`` gives it as a DataFrame.
    """

    __slots__ = ()

    def to_pandas(self):
        """The characteristic as a pandas.DataFrame, a row per point."""
        import pandas
        return pandas.DataFrame(dict(self))

    def __repr__(self):
        rows = len(next(iter(self.values()))) if self else 0
        return "<flightleak.ScrewCharacteristic {} points>".format(rows)


class ScrewTable(dict):
    """The result of screw(): column name -> NumPy array, a row per clearance
    in the order given (the first the reference), the columns of
    ``flightleak screw --csv`` in its order, then ``detail``.

    ``summary`` says where the output loss passes max_loss (empty without
    one), ``max_loss_clearance`` is that clearance (None when none passes
    it), ``characteristic`` holds the screw characteristic, ``units`` the
    unit of each column, ``channel`` the channel alone (no clearance).
    ``to_pandas()`` gives the rows as a DataFrame.
    """

    __slots__ = ("summary", "max_loss_clearance", "characteristic", "units", "unit_system",
                 "channel", "method", "model")

    def __init__(self, columns, *, summary, max_loss_clearance, characteristic, units,
                 unit_system, channel, method, model):
        super().__init__(columns)
        self.summary = summary
        self.max_loss_clearance = max_loss_clearance
        self.characteristic = characteristic
        self.units = units
        self.unit_system = unit_system
        self.channel = channel
        self.method = method
        self.model = model

    def to_pandas(self):
        """The rows as a pandas.DataFrame, one per clearance."""
        import pandas
        return pandas.DataFrame(dict(self))

    def __repr__(self):
        rows = len(next(iter(self.values()))) if self else 0
        return "<flightleak.ScrewTable {} clearances x {} columns>".format(rows, len(self))


# name, long_name (short enough for an axis label, which xarray writes as
# "long_name [units]"), description.
_CASE_TABLES = (
    ("temperature", "temperature", "temperature of the melt"),
    ("velocity", "velocity", "velocity of the melt along the land"),
    ("shear_rate", "shear rate", "shear rate of the melt"),
    ("viscosity", "viscosity", "viscosity of the melt"),
)
_CASE_STATIONS = (
    ("pressure", "pressure", "pressure above that at the land entry"),
    ("mixing_cup_temperature", "mixing-cup temperature",
     "mixing-cup temperature: the flow-weighted mean across the clearance"),
)
_CASE_COORDINATES = (
    ("x", "along the land", "position along the land from its entry"),
    ("y", "across the clearance", "position across the clearance from the flight land"),
)


def _case_to_xarray(case):
    import xarray
    if not case.completed:
        raise ValueError("case {} did not complete ({}): it has no tables".format(
            case.number, case.outcome))
    units = case.units

    def attrs(name, long_name, description):
        return {"units": units[name], "long_name": long_name, "description": description}

    coords = {name: (name, getattr(case, name), attrs(name, long_name, description))
              for name, long_name, description in _CASE_COORDINATES}
    data = {}
    for name, long_name, description in _CASE_TABLES:
        data[name] = (("y", "x"), getattr(case, name), attrs(name, long_name, description))
    if case.w is not None:
        data["w"] = (("y", "x"), case.w,
                     attrs("w", "velocity along the flight",
                           "velocity of the melt along the flight (the helical model's w; "
                           "velocity is then across the land, u)"))
    for name, long_name, description in _CASE_STATIONS:
        data[name] = (("x",), getattr(case, name), attrs(name, long_name, description))
    attrs = {
        "case": case.number,
        "thermal_case": "adiabatic flight" if case.adiabatic else "isothermal flight",
        "leakage_flow": case.leakage_flow,
        "leakage_flow_units": units["leakage_flow"],
        "model": case.model,
        "leakage_flow_per_flight_length": case.leakage_flow_per_flight_length,
        "marches": case.marches,
        "warnings": ";".join(w.code for w in case.warnings),
    }
    return xarray.Dataset(data, coords=coords, attrs=attrs)
)py";

}  // namespace

// The Python side is compiled from source when this runs, so a syntax error there shows up as a
// Python exception here and not as a C++ build error. The text has to stay free of the sequence
// that closes its raw string, a closing parenthesis followed by py and a double quote. It also
// leans on what Run.cpp builds: TableArray lays a table out as nodes by stations, which is why
// _case_to_xarray can name the dimensions y, x without transposing, and MakeCase fills units under
// the very names that attrs looks up.
void DefineNotebookHelpers(py::module_& module) {
  // The module's own dict serves as the globals, so the classes and the underscored names become
  // attributes of the module, and the functions keep finding one another there later:
  // _case_to_xarray looks up _CASE_TABLES at call time, long after this call has returned. Running
  // the source in a temporary dict would leave nothing on the module for the loop below to find.
  py::exec(kNotebookSource, module.attr("__dict__"));
  // A class added to the source has to be added to this list too if it is to be shown as part of
  // flightleak. A name listed here but not defined in the source makes the attribute lookup raise
  // AttributeError, so the two have to change together.
  for (const char* name : {"StudyTable", "ScrewTable", "ScrewCharacteristic"}) {
    // Python takes a class's __module__ from the __name__ in the globals its definition ran in,
    // here that of the module passed in. Overwriting it makes the type show as
    // flightleak.StudyTable, in line with what its __repr__ prints. Pickle stores a class by this
    // module and its name, so the three names must be importable from flightleak for a pickled
    // table to load again.
    module.attr(name).attr("__module__") = "flightleak";
  }
}

}  // namespace flightleak::python
