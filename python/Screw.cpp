// screw(): the metering zone at one or more clearances, read as `flightleak
// screw` reads its options, solved off the GIL, as a table of NumPy columns
// (the command's CSV columns), its summary and its characteristic.
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/Outcome.h"
#include "materials/Units.h"
#include "python/Bindings.h"
#include "screw/ScrewOutput.h"
#include "screw/ScrewRequest.h"
#include "screw/ScrewRun.h"
#include "solver/Method.h"
#include "study/Study.h"

namespace flightleak::python {

namespace {

// Python's own repr, so a text shows up quoted in messages: model="spiral" is reported as
// model='spiral'.
std::string Repr(const py::handle& value) {
  return py::repr(value).cast<std::string>();
}

// The bare class name without its module, so a NumPy array is reported as ndarray.
std::string TypeName(const py::handle& value) {
  return py::type::handle_of(value).attr("__name__").cast<std::string>();
}

// The clearances: a number (cm) or a text with its unit, or an iterable of
// them, each read as run() reads its clearance.
std::vector<double> ReadClearances(const py::handle& argument) {
  const auto k = static_cast<std::size_t>(InputOfKey("clearance"));
  std::vector<double> values;
  // Both branches below go through this, so a lone value and an item of a list get the same
  // reading and the same physical check. The first bad value raises, before anything is solved.
  const auto add = [&](const py::handle& item) {
    const double value = ReadInput(k, item);
    if (const std::optional<std::string> problem = PhysicalKeywordProblem(k, value)) {
      RaiseInputError(*problem);
    }
    values.push_back(value);
  };
  // The text test has to come first: a Python str also has __iter__, and a clearance given as text
  // would otherwise be read one character at a time.
  if (py::isinstance<py::str>(argument) || !py::hasattr(argument, "__iter__")) {
    add(argument);
  } else {
    for (const py::handle item : argument) {
      add(item);
    }
  }
  // Only the iterable branch can end up here with nothing, for example from [] or a used-up
  // generator. Order and duplicates are kept as given.
  if (values.empty()) {
    RaiseInputError("clearance has no values");
  }
  return values;
}

// A screw input: a number in the program's unit, or a text with a unit (a
// percentage for max_loss), read by PrepareScrew.
void ReadScrewInput(std::size_t k, const py::handle& argument, ScrewRequestOptions& options) {
  const char* key = kScrewInputs[k].key;
  if (py::isinstance<py::str>(argument)) {
    options.screwTexts[k] = Utf8Text(argument, key);
    return;
  }
  // bool is a subclass of int and would otherwise pass as 1.0 or 0.0. Testing for __float__ rather
  // than for float lets ints and NumPy scalars through.
  if (py::isinstance<py::bool_>(argument) || !py::hasattr(argument, "__float__")) {
    throw py::type_error(std::string(key) + " must be a number, a text or None, not " +
                         TypeName(argument));
  }
  // An int is widened here, so 3 goes on as the text 3.0. Python's float repr reads back to the
  // same double, so the detour through text loses no digits.
  const double value = argument.cast<double>();
  // Must come before the conversion to text, which would turn these values into the words nan and
  // inf.
  if (!std::isfinite(value)) {
    RaiseInputError(std::string(key) + "=" + Repr(py::float_(value)) + " is not a finite number");
  }
  // Through the text rule, so that a number gets the checks and messages of
  // a text.
  options.screwTexts[k] = py::repr(py::float_(value)).cast<std::string>();
}

// The type is checked before the range: True and 2.0 raise a TypeError, while NumPy integers pass
// through __index__. Callers narrow the result to int, so their upper limit has to fit one.
long long WholeKeyword(const py::handle& argument, const char* keyword, long long low,
                       long long high) {
  if (py::isinstance<py::bool_>(argument) || !py::hasattr(argument, "__index__")) {
    throw py::type_error(std::string(keyword) + " must be an integer, not " + TypeName(argument));
  }
  return WholeNumberIn(argument, keyword, low, high);
}

// With no base object given, pybind11 copies the data, so the vector may be a local of the caller.
py::array_t<double> Reals(const std::vector<double>& v) {
  return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// The object dtype keeps each element a Python str, where NumPy would by default choose a
// fixed-width text type, or float64 for an empty list.
py::object Texts(const std::vector<std::string>& v) {
  py::list items;
  for (const std::string& text : v) {
    items.append(py::str(text));
  }
  return py::module_::import("numpy").attr("array")(items, py::arg("dtype") = "object");
}

// The rows as the CSV writes them (ScrewColumns, in the request's units,
// NaN where the CSV leaves a cell empty), then past_max_loss, outcome,
// detail; the characteristic in long form; the summary.
py::object MakeTable(const PreparedScrew& p, const screw::ScrewResult& r) {
  py::dict columns;
  py::dict units;
  for (const ScrewColumn& col : ScrewColumns()) {
    std::vector<double> values;
    for (const screw::ClearanceResult& c : r.clearances) {
      // A clearance whose zone did not complete still gets its row, with the clearance itself
      // filled in and the other figures NaN. The string_view makes this a comparison of
      // characters, not of pointers.
      const bool known = c.zone.completed() || std::string_view(col.key) == "clearance";
      // The restoring speed has an outcome of its own: if only that calculation fails, this one
      // cell is NaN and the rest of the row stands.
      const bool restoring = std::string_view(col.key) == "restoring_speed";
      values.push_back(known && (!restoring || c.restoringOutcome == CaseOutcome::Completed)
                           ? ScrewColumnValue(col, c, p.units)
                           : std::nan(""));
    }
    // Columns without a quantity keep their bare key. The same name indexes both dicts, so a
    // column's unit can be looked up by its column name.
    const std::string name = col.quantity ? ColumnName(col.key, *col.quantity, p.units) : col.key;
    columns[py::str(name)] = Reals(values);
    units[py::str(name)] = ScrewColumnUnit(col, p.units);
  }
  std::vector<std::string> outcomes, details;
  py::list past;
  for (const screw::ClearanceResult& c : r.clearances) {
    past.append(py::bool_(c.pastMaxLoss));
    outcomes.emplace_back(OutcomeName(c.zone.outcome));
    details.push_back(c.zone.detail);
  }
  // The explicit dtype makes this a boolean array, usable directly as a row mask.
  columns["past_max_loss"] = py::module_::import("numpy").attr("array")(past, "bool");
  columns["outcome"] = Texts(outcomes);
  columns["detail"] = Texts(details);

  // The characteristic: a row per point of every clearance.
  const ScrewColumn& clearance = ScrewColumns().front();
  const OutputUnit& pressure = OutputUnitOf(Quantity::Pressure, p.units);
  std::vector<double> at, rise, output, share;
  std::vector<std::string> pointOutcomes;
  for (const screw::ClearanceResult& c : r.clearances) {
    for (const screw::CharacteristicPoint& point : c.characteristic) {
      const bool done = point.outcome == CaseOutcome::Completed;
      // The clearance is repeated on each of its points, so 2 clearances of 5 points each give 10
      // rows that can be grouped by it.
      at.push_back(ScrewColumnValue(clearance, c, p.units));
      rise.push_back(pressure.Apply(point.pressureRise));
      output.push_back(done ? point.output : std::nan(""));
      // From a fraction to a percentage: 0.25 becomes 25. A point that did not complete keeps its
      // clearance and pressure rise, which show where it failed.
      share.push_back(done ? 100.0 * point.leakageShare : std::nan(""));
      pointOutcomes.emplace_back(OutcomeName(point.outcome));
    }
  }
  py::dict characteristic;
  characteristic[py::str(ColumnName("clearance", Quantity::Length, p.units))] = Reals(at);
  characteristic[py::str(ColumnName("pressure_rise", Quantity::Pressure, p.units))] = Reals(rise);
  characteristic["output"] = Reals(output);
  characteristic["leakage_share"] = Reals(share);
  characteristic["outcome"] = Texts(pointOutcomes);

  py::object maxLoss = py::none();
  // A negative index means there is no such clearance, and Python then gets None.
  if (r.maxLossIndex >= 0) {
    maxLoss = py::float_(ScrewColumnValue(
        clearance, r.clearances[static_cast<std::size_t>(r.maxLossIndex)], p.units));
  }
  py::dict channel;
  channel["drag_flow"] = r.channelDragFlow;
  channel["pressure_flow"] = r.channelPressureFlow;
  channel["output"] = r.channelOutput;
  const py::object module = py::module_::import("flightleak");
  return module.attr("ScrewTable")(
      columns, py::arg("summary") = MaxLossSummary(p, r), py::arg("max_loss_clearance") = maxLoss,
      py::arg("characteristic") = module.attr("ScrewCharacteristic")(characteristic),
      py::arg("units") = units, py::arg("unit_system") = UnitSystemName(p.units),
      py::arg("channel") = channel, py::arg("method") = MethodName(p.options.calculation.method),
      py::arg("model") = ModelName(p.options.calculation.model));
}

}  // namespace

// Python objects are read only before the solve and built only after it. The arguments are first
// copied into plain options, so that RunScrew needs nothing but the prepared request, the job
// count and the cancel flag.
py::object Screw(const std::array<py::object, kInputCount>& arguments,
                 const std::array<py::object, kScrewInputCount>& screwArguments,
                 const ScrewCallArguments& a) {
  ScrewRequestOptions options;
  options.naming = InputNaming::Keyword;
  RequestOptions& land = options.land;
  land.method = ReadMethod(a.method);
  land.unitsName = ReadUnits(a.units);
  if (!a.material.is_none()) {
    land.material = FileSystemName(a.material);
  }
  if (!a.inputs.is_none()) {
    land.inputsFile = FileSystemName(a.inputs);
  }
  const auto clearance = static_cast<std::size_t>(InputOfKey("clearance"));
  for (std::size_t k = 0; k < kInputCount; ++k) {
    // The clearance may hold several values and has no single slot here; it is read separately
    // below. None counts as not given and leaves the input unmarked.
    if (k == clearance || arguments[k].is_none()) {
      continue;
    }
    land.typed[k] = true;
    land.inputValues[k] = ReadInput(k, arguments[k]);
    if (const std::optional<std::string> problem =
            PhysicalKeywordProblem(k, *land.inputValues[k])) {
      RaiseInputError(*problem);
    }
  }
  if (!arguments[clearance].is_none()) {
    options.clearanceValues = ReadClearances(arguments[clearance]);
  }
  for (std::size_t k = 0; k < kScrewInputCount; ++k) {
    if (!screwArguments[k].is_none()) {
      ReadScrewInput(k, screwArguments[k], options);
    }
  }
  land.maxMarches = ReadMarchLimit(a.maxMarches);
  // A wrong type is a TypeError; a text that names no model is an input error, raised below.
  if (!py::isinstance<py::str>(a.model)) {
    throw py::type_error("model must be a str, not " + TypeName(a.model));
  }
  const std::optional<ClearanceModel> model = ModelFromName(Utf8Text(a.model, "model"));
  if (!model) {
    RaiseInputError("model=" + Repr(a.model) + " is neither 'helical' nor 'circumferential'");
  }
  options.model = *model;
  // Case 1 selects adiabatic flight and case 2 turns it off.
  options.adiabaticFlight = WholeKeyword(a.thermalCase, "case", 1, 2) == 1;
  options.flatPlate = ReadFlag("flat_plate", a.flatPlate);
  options.characteristicPoints =
      static_cast<int>(WholeKeyword(a.characteristic, "characteristic", 0, 50));
  options.restoringSpeed = ReadFlag("restoring_speed", a.restoringSpeed);
  const int jobs =
      a.jobs.is_none() ? AvailableCpus() : static_cast<int>(WholeKeyword(a.jobs, "jobs", 1, 1024));

  // A refused request comes back as a text, not as an exception, so it has to be checked before
  // the run.
  const PreparedScrew prepared = PrepareScrew(options);
  if (!prepared.refusal.empty()) {
    RaiseInputError(prepared.refusal);
  }
  // The lambda may capture locals by reference because the result is returned before they go out
  // of scope.
  const screw::ScrewResult result = RunInterruptibly(
      [&](const std::atomic<bool>* cancel) { return RunScrew(prepared, jobs, cancel); });
  return MakeTable(prepared, result);
}

}  // namespace flightleak::python
