// run(): the keyword arguments read into the inputs, the calculation
// off the GIL, and its cases as NumPy arrays.
#include <algorithm>
#include <cmath>
#include <utility>

#include "base/InputNames.h"
#include "base/NearestName.h"
#include "base/PhysicalInputs.h"
#include "materials/Units.h"
#include "python/Bindings.h"
#include "run/JsonUnits.h"
#include "run/RefinementJson.h"
#include "run/ResultJson.h"
#include "run/RunFinish.h"
#include "run/RunInputs.h"
#include "solver/Method.h"
#include "trust/Refinement.h"

namespace flightleak::python {

namespace {

// The run command reports through a view; here both kinds of message are dropped, and what went
// wrong is taken from the RunResult instead. The view is used inside RunInterruptibly, off the
// GIL, so an override that touched Python would have to take the GIL first.
class SilentView : public RunView {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
};

// Python's own repr gives the quotes and escapes a user would type. It also writes a lone
// surrogate as an escape, so Utf8Text can still quote a text that has no UTF-8 form. Needs the
// GIL.
std::string Repr(const py::handle& value) {
  return py::repr(value).cast<std::string>();
}

// A text argument, read with the full stop as decimal separator and an
// optional unit after the number ("0.1 mm", "50bar"); a plain number is in the
// program's unit. Every input text goes through here.
double ReadInputText(std::size_t k, const std::string& text) {
  const QuantityReading reading = ReadInputQuantity(k, text, '.', InputNaming::Keyword);
  if (reading.value) {
    return *reading.value;
  }
  // This one error gets its message here, quoting the text as Python shows it; the others arrive
  // with a message ready to raise. RaiseInputError has to throw, as no value is returned after it.
  if (reading.error == QuantityError::NotANumber) {
    RaiseInputError(std::string(kBadInputMessage) + " " + KeywordOf(k) + "=" + Repr(py::str(text)) +
                    " is not a number");
  }
  RaiseInputError(reading.message);
}

std::string ReadResultsFileName(const py::handle& argument) {
  // os.fsencode takes str and path-like objects and keeps names that are not
  // UTF-8 (surrogate escapes) as the bytes they stand for.
  std::string name = FileSystemName(argument);
  if (name.empty()) {
    RaiseInputError("results_file is empty");
  }
  // os.fsencode lets a NUL through and std::string carries it, but a C file call would end the
  // name there and use a different, shorter one.
  if (name.find('\0') != std::string::npos) {
    RaiseInputError("results_file contains a NUL character");
  }
  // The clipping is used as a test: if it would change the name, the name is refused, so results
  // do not land under a name the caller did not give.
  if (ClipResultFileName(name) != name) {
    RaiseInputError("results_file is longer than 255 bytes");
  }
  return name;
}

// Position k means the same input in values and in kInputs, and slot gives a reference to the
// field it fills. Reordering one without the other would silently swap inputs.
CalculationInputs InputsFrom(const std::array<double, kInputCount>& values) {
  CalculationInputs inputs;
  for (std::size_t k = 0; k < kInputs.size(); ++k) {
    kInputs[k].slot(inputs) = values[k];
  }
  return inputs;
}

// Call this once the array is filled: mutable_unchecked throws on an array whose write flag is
// off.
py::array_t<double> ReadOnly(py::array_t<double> array) {
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

// A number of a case from the program's unit of its quantity into the run's
// units, as the JSON converts it (the program's own units leave it as it is).
class CaseUnits {
 public:
  explicit CaseUnits(UnitSystem system) : system_(system) {}
  double operator()(Quantity quantity, double value) const {
    return system_ == UnitSystem::Report ? value : OutputUnitOf(quantity, system_).Apply(value);
  }
  // A difference scales without the shift of the zero point. A rise of 10 °C is a rise of 18 °F,
  // whereas a temperature of 10 °C is 50 °F, so passing a difference through the operator above
  // could add an offset that does not belong to it.
  double Difference(double temperatureDifference) const {
    return system_ == UnitSystem::Report
               ? temperatureDifference
               : TemperatureDifferenceConversion(system_).Apply(temperatureDifference);
  }
  // The label is looked up for Report as well, although values in that system skip the conversion:
  // they still need their unit named.
  std::string Label(Quantity quantity) const { return OutputUnitOf(quantity, system_).label; }

 private:
  UnitSystem system_;
};

// The solver's vectors count from 1 and NumPy from 0, so out(0) is v[1] and the last element is
// v[kMaxStations].
py::array_t<double> StationArray(const StationVector& v, const CaseUnits& units,
                                 Quantity quantity) {
  py::array_t<double> array(kMaxStations);
  auto out = array.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < kMaxStations; ++i) {
    out(i) = units(quantity, v[static_cast<int>(i) + 1]);
  }
  return ReadOnly(std::move(array));
}

// Rows are nodes across the clearance and columns are stations along the land, both shifted by one
// from the solver's indices: out(0, 2) is t(1, 3). The xarray helper relies on this order when it
// names the dimensions y, x.
py::array_t<double> TableArray(const StationTable& t, const CaseUnits& units, Quantity quantity) {
  py::array_t<double> array({kMaxNodes, kMaxStations});
  auto out = array.mutable_unchecked<2>();
  for (py::ssize_t j = 0; j < kMaxNodes; ++j) {
    for (py::ssize_t i = 0; i < kMaxStations; ++i) {
      out(j, i) = units(quantity, t(static_cast<int>(j) + 1, static_cast<int>(i) + 1));
    }
  }
  return ReadOnly(std::move(array));
}

// The node positions of a case's tables across the clearance, node 0 at the
// flight land (CaseResult::nodeY, in cm), in the run's length unit.
py::array_t<double> NodeArray(const NodeVector& v, const CaseUnits& units) {
  py::array_t<double> array(kMaxNodes);
  auto out = array.mutable_unchecked<1>();
  for (py::ssize_t j = 0; j < kMaxNodes; ++j) {
    out(j) = units(Quantity::Length, v[static_cast<int>(j) + 1]);
  }
  return ReadOnly(std::move(array));
}

// The inputs are stored as they were read, in the program's units, even when `units` is another
// system; only the cases are converted, by MakeCase. Cases are numbered from 1 in the order
// calculated.
Result MakeResult(const std::array<double, kInputCount>& values,
                  const std::vector<CaseResult>& cases, const WorkCounters& work,
                  const CalculationInputs& inputs, UnitSystem units, ClearanceModel model) {
  Result out;
  out.units = units;
  out.model = model;
  for (std::size_t k = 0; k < kInputCount; ++k) {
    out.inputs[py::str(KeywordOf(k))] = values[k];
  }
  for (std::size_t n = 0; n < cases.size(); ++n) {
    out.cases.push_back(MakeCase(static_cast<int>(n) + 1, cases[n], &inputs, units, model));
  }
  out.work = work;
  return out;
}

// The run command stops at the first case that fails and keeps no record of
// a fault's case: complete the two cases as the calculation reports them.
void CompleteCases(Result& result, const RunResult& ran) {
  // With no case on record the fault belongs to case 1, and the loop at the end adds case 2 as not
  // run. With one on record the fault becomes case 2 and the loop has nothing to do.
  if (ran.outcome == Outcome::Fault && result.cases.size() < 2) {
    CaseResult faulted;
    // The first case is the one with the adiabatic flight, the second the isothermal one, so the
    // number of cases so far tells which one is being made up.
    faulted.adiabatic = result.cases.empty();
    faulted.outcome = CaseOutcome::Fault;
    // MakeCase puts in NaN by itself only for a case not run; a faulted or interrupted one has to
    // bring its own, or the flow would read as a number.
    faulted.leakageFlow = std::nan("");
    const auto [fault, step] = SplitFaultText(ran.detail);
    // When the text does not split into a fault and a step, it is kept whole so that no detail is
    // lost.
    faulted.detail = fault.empty() ? ran.detail : fault + " in " + step;
    result.cases.push_back(MakeCase(static_cast<int>(result.cases.size()) + 1, faulted, nullptr,
                                    result.units, result.model));
  }
  if (ran.outcome == Outcome::Interrupted && result.cases.size() < 2) {
    CaseResult stopped;
    stopped.adiabatic = result.cases.empty();
    stopped.outcome = CaseOutcome::Interrupted;
    stopped.leakageFlow = std::nan("");
    stopped.detail = ran.detail;
    result.cases.push_back(MakeCase(static_cast<int>(result.cases.size()) + 1, stopped, nullptr,
                                    result.units, result.model));
  }
  // This comes last because the branches above decide who owns the first free place: a skipped
  // case added earlier would take the place of the one that faulted or was interrupted.
  while (result.cases.size() < 2) {
    CaseResult skipped;
    skipped.adiabatic = result.cases.empty();
    skipped.outcome = CaseOutcome::NotRun;
    skipped.detail = "not calculated: case 1 did not complete";
    result.cases.push_back(MakeCase(static_cast<int>(result.cases.size()) + 1, skipped, nullptr,
                                    result.units, result.model));
  }
}

// The keyword arguments of run() as the options of a request: the inputs
// given as numbers in the program's units, the inputs file, the material's
// name, the limits.
// Raises TypeError or InputError for an argument that cannot be read.
RequestOptions ReadRunArguments(const std::array<py::object, kInputCount>& arguments,
                                const RunArguments& a) {
  // The order of these reads decides which error a call with several bad arguments reports:
  // method, model and units come before the inputs, the limits after them.
  RequestOptions options;
  options.method = ReadMethod(a.method);
  options.model = ReadModel(a.model);
  options.unitsName = ReadUnits(a.units);
  if (!a.material.is_none()) {
    options.material = FileSystemName(a.material);
  }
  if (!a.inputs.is_none()) {
    options.inputsFile = FileSystemName(a.inputs);
  }
  for (std::size_t k = 0; k < kInputCount; ++k) {
    // An argument left at None is not marked as typed, which leaves room for the inputs file, the
    // material or the default to supply it. An explicit 0 is marked like any other number.
    if (!arguments[k].is_none()) {
      options.typed[k] = true;
      options.inputValues[k] = ReadInput(k, arguments[k]);
    }
  }
  options.maxMarches = ReadMarchLimit(a.maxMarches);
  ReadMaxMeltTemp(a.maxMeltTemp, options);
  return options;
}

// With `refine`, gives each case of a completed run its refinement, as the
// JSON's `refinement` object; the tight solves run off the GIL like the run.
void AttachRefinement(Result& result, const CalculationInputs& inputs,
                      const std::vector<CaseResult>& cases, const CheckSettings& checks,
                      bool refine) {
  // Refinement needs both cases completed, so a failed run passes through unchanged and is left to
  // RaiseForOutcome.
  if (!refine || !result.completed()) {
    return;
  }
  Refinement refinement = RunInterruptibly([&](const std::atomic<bool>* cancel) {
    RunRefinementSettings settings;
    settings.method = checks.method;
    settings.maxMarches = checks.marchLimit;
    settings.cancel = cancel;
    return RefineRunCases(inputs, cases, settings);
  });
  // The tight solves work in the program's units, so the conversion has to come before the object
  // is written out as JSON below.
  ConvertRefinementUnits(refinement, result.units);
  // Going through JSON text gives Python the same keys and numbers as the JSON output, without a
  // second binding to keep in step. This runs after RunInterruptibly has returned, as json.loads
  // needs the GIL.
  const py::object loads = py::module_::import("json").attr("loads");
  for (std::size_t n = 0; n < result.cases.size() && n < refinement.cases.size(); ++n) {
    result.cases[n].refinement = loads(RefinementJson(refinement, refinement.cases[n]).dump());
  }
}

// run() without a results file: the calculation itself, in memory.
Result RunWithoutFile(const std::array<double, kInputCount>& values, const CheckSettings& checks,
                      ClearanceModel model, UnitSystem units, bool refine) {
  const CalculationInputs inputs = InputsFrom(values);
  // The function passed in runs without the GIL, so it must not touch a Python object; it works on
  // C++ values captured by reference, which outlive the call because RunInterruptibly returns the
  // result here.
  CalculationResult calculated = RunInterruptibly([&](const std::atomic<bool>* cancel) {
    CalculationOptions options;
    options.maxMarches = checks.marchLimit;
    options.method = checks.method;
    options.model = model;
    options.cancel = cancel;
    options.gridThreads = 2;  // a run's finer grids at once
    return Calculate(inputs, options);
  });
  // Checked before MakeResult, which copies the warnings, outcome and detail out of the cases:
  // anything written into the cases later would not reach the result.
  CheckCases(calculated.cases, inputs, checks, units);
  Result result = MakeResult(values, calculated.cases, calculated.work, inputs, units, model);
  AttachRefinement(result, inputs, calculated.cases, checks, refine);
  RaiseForOutcome(result);
  return result;
}

// run() with a results file: the run command itself, byte for byte the
// command line's, on the request whose inputs are read already.
Result RunWithFile(RunRequest request, const std::array<double, kInputCount>& values,
                   const CheckSettings& checks, UnitSystem units, const py::handle& resultsFile,
                   bool refine) {
  // Read before the calculation starts, so an unusable name is refused without first spending the
  // time of a run.
  request.resultFileName = ReadResultsFileName(resultsFile);
  RunResult ran = RunInterruptibly([&](const std::atomic<bool>* cancel) {
    // The cancel flag belongs to this call of RunInterruptibly, so its pointer goes into a copy;
    // the outer request, whose model is read afterwards, does not keep a pointer that may dangle.
    RunRequest r = request;
    r.cancel = cancel;
    SilentView view;
    return RunCalculation(r, view);
  });
  CheckCases(ran.cases, ran.inputs, checks, units);
  Result result = MakeResult(values, ran.cases, ran.work, ran.inputs, units, request.model);
  // Done before either Raise call, so that the result they are given already holds two cases.
  CompleteCases(result, ran);
  // Turns the bytes back into a str by the file system encoding, the reverse of os.fsencode, so
  // names that are not UTF-8 survive the round trip. The call returns a new reference, which
  // reinterpret_steal takes over. The name comes from the run and not from the argument.
  result.resultsFile = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
      ran.resultFileName.data(), static_cast<Py_ssize_t>(ran.resultFileName.size())));
  RaiseForFileOutcome(ran, result);
  AttachRefinement(result, ran.inputs, ran.cases, checks, refine);
  RaiseForOutcome(result);
  return result;
}

}  // namespace

bool Result::completed() const {
  // The size is tested first because it guards the two index accesses: a result may hold fewer
  // cases until CompleteCases has run.
  return cases.size() == 2 && cases[0].outcome == CaseOutcome::Completed &&
         cases[1].outcome == CaseOutcome::Completed;
}

std::string KeywordOf(std::size_t k) {
  return kInputs[k].key;
}

// The parsed value is dereferenced unchecked, so each defaultText in the table has to be a plain
// number with a full stop as decimal separator.
double DefaultInput(std::size_t k) {
  return *ParseNumberText(kInputs[k].defaultText, '.');
}

// A text goes to ReadInputText and may carry a unit; a number is taken in the program's unit. What
// comes back is finite and is either 0 or a normal double. Whether a melt can have that value is
// not decided here but by PhysicalKeywordProblem.
double ReadInput(std::size_t k, const py::handle& argument) {
  const std::string keyword = KeywordOf(k);
  if (py::isinstance<py::str>(argument)) {
    return ReadInputText(k, Utf8Text(argument, keyword));
  }
  // A Python bool is an int, so without this test True would be read as 1.0. Asking for __float__
  // or __index__ instead of a fixed type lets NumPy scalars in.
  if (py::isinstance<py::bool_>(argument) ||
      !(py::hasattr(argument, "__float__") || py::hasattr(argument, "__index__"))) {
    throw py::type_error(keyword + " must be a number or a text, not " +
                         py::type::handle_of(argument).attr("__name__").cast<std::string>());
  }
  const double value = PyFloat_AsDouble(argument.ptr());
  // PyFloat_AsDouble signals failure by -1.0, which is also a legal value, so the error indicator
  // decides. An integer such as 10**400 ends here with OverflowError, which is cleared before the
  // InputError is raised; any other exception from the argument's own conversion is passed on as
  // it is.
  if (value == -1.0 && PyErr_Occurred() != nullptr) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError) != 0) {
      PyErr_Clear();
      RaiseInputError(std::string(kBadInputMessage) + " " + keyword +
                      " is too large for a floating-point number");
    }
    throw py::error_already_set();
  }
  if (!std::isfinite(value)) {
    RaiseInputError(std::string(kBadInputMessage) + " " + keyword + "=" + Repr(py::float_(value)) +
                    " is not a finite number");
  }
  // For example 1e-310 is refused while 1e-300 and 0 pass.
  if (std::fpclassify(value) == FP_SUBNORMAL) {
    // Below the normal doubles: digits lost already (an exact 0 stays a number).
    RaiseInputError(std::string(kBadInputMessage) + " " + keyword + "=" + Repr(py::float_(value)) +
                    " is too small for a number");
  }
  return value;
}

// Returns the text instead of raising, so the caller decides what to do with it; an empty optional
// means the value is acceptable.
std::optional<std::string> PhysicalKeywordProblem(std::size_t k, double value) {
  if (std::optional<std::string> problem = PhysicalValueProblem(static_cast<int>(k), value)) {
    return KeywordOf(k) + "=" + Repr(py::float_(value)) + ": " + *problem;
  }
  return std::nullopt;
}

// Both ends of the range are allowed. A bool would pass as 0 or 1, so a caller that does not want
// one has to refuse it first, as ReadMarchLimit does.
long long WholeNumberIn(const py::handle& argument, const std::string& keyword, long long low,
                        long long high) {
  // PyNumber_Index takes integers and objects that stand for one, and raises TypeError for a
  // float, so 3.0 is not quietly turned into 3.
  const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(argument.ptr()));
  if (!index) {
    throw py::error_already_set();
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (value == -1 && PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
  // An integer beyond long long sets overflow without raising an exception, and value is then -1.
  // Without the overflow test it could pass as a real -1 in a range that includes it.
  if (overflow != 0 || value < low || value > high) {
    RaiseInputError(keyword + "=" + Repr(index) + " is outside " + std::to_string(low) + ".." +
                    std::to_string(high));
  }
  return value;
}

// The length is taken along with the bytes, so a NUL inside the text is kept and does not cut it
// short.
std::string Utf8Text(const py::handle& text, const std::string& keyword) {
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (bytes == nullptr) {
    // Only the encoding failure is turned into an InputError; something like a MemoryError is
    // passed on. The error has to be cleared before Repr calls into Python again.
    if (PyErr_ExceptionMatches(PyExc_UnicodeError) == 0) {
      throw py::error_already_set();
    }
    PyErr_Clear();
    RaiseInputError(keyword + "=" + Repr(text) +
                    " is not valid text: it has a character with no UTF-8 form (a lone "
                    "surrogate)");
  }
  return std::string(bytes, static_cast<std::size_t>(size));
}

int ReadMarchLimit(const py::handle& argument) {
  if (py::isinstance<py::bool_>(argument) || !py::hasattr(argument, "__index__")) {
    throw py::type_error("max_marches must be an integer, not " +
                         py::type::handle_of(argument).attr("__name__").cast<std::string>());
  }
  // The cast to int loses nothing as long as kMaxMarchLimit fits an int, because WholeNumberIn has
  // refused anything above it.
  return static_cast<int>(WholeNumberIn(argument, "max_marches", kMinMarchLimit, kMaxMarchLimit));
}

// A text is stored unread, together with the keyword to name in a message, and a number goes
// straight into maxMeltTemp. None leaves the options untouched, which means no limit was given.
void ReadMaxMeltTemp(const py::handle& argument, RequestOptions& options) {
  if (argument.is_none()) {
    return;
  }
  if (py::isinstance<py::str>(argument)) {
    // An empty text is no limit, as --max-melt-temp '' is on the command line.
    std::string text = Utf8Text(argument, "max_melt_temp");
    if (!text.empty()) {
      options.maxMeltTempText = std::move(text);
      options.maxMeltTempName = "max_melt_temp";
      options.maxMeltTempNaming = InputNaming::Keyword;
    }
    return;
  }
  if (py::isinstance<py::bool_>(argument) || !py::hasattr(argument, "__float__")) {
    throw py::type_error("max_melt_temp must be a number, a text or None, not " +
                         py::type::handle_of(argument).attr("__name__").cast<std::string>());
  }
  const double value = argument.cast<double>();
  if (!std::isfinite(value)) {
    RaiseInputError("max_melt_temp=" + Repr(py::float_(value)) + " is not a finite number");
  }
  options.maxMeltTemp = value;
}

// `inputs` may be null, as it is for the cases CompleteCases makes up; the dimensionless numbers
// and the comparable leakages are then left unset. The arrays depend on c.converged instead, so a
// case can have one group without the other.
Case MakeCase(int number, const CaseResult& c, const CalculationInputs* inputs, UnitSystem system,
              ClearanceModel model) {
  const CaseUnits units(system);
  Case out;
  for (const CaseJsonKey& key : kCaseJsonKeys) {
    out.units[key.key] = units.Label(key.quantity);
  }
  // These three are set by name besides the JSON keys. The xarray helper looks up y for its
  // coordinate and w for the flow along the flight, and would fail on a missing entry.
  out.units["y"] = units.Label(Quantity::Length);
  out.units["w"] = units.Label(kAlongVelocityKey.quantity);
  out.units["viscous_heating_scale"] = units.Label(Quantity::Temperature);
  out.number = number;
  out.model = ModelName(model);
  out.adiabatic = c.adiabatic;
  out.outcome = c.outcome;
  // A case that was not run has no flow, so NaN is given whatever the CaseResult holds; a 0 there
  // would look like a calculated result.
  out.leakageFlow = c.outcome == CaseOutcome::NotRun
                        ? std::nan("")
                        : units(kLeakageFlowKey.quantity, c.leakageFlow);
  out.marches = c.marches;
  out.detail = c.detail;
  out.warnings = c.warnings;
  if (inputs != nullptr) {
    const DimensionlessNumbers numbers = ComputeDimensionlessNumbers(*inputs, c);
    out.brinkman = numbers.brinkman;
    out.graetz = numbers.graetz;
    out.viscousHeatingScale = units.Difference(numbers.heatingScale);
  }
  if (c.converged) {
    out.x = StationArray(c.stationX, units, kStationXKey.quantity);
    out.y = NodeArray(c.nodeY, units);
    out.pressure = StationArray(c.stationPressure, units, kPressureKey.quantity);
    out.mixingCupTemperature = StationArray(c.mixingCupTemp, units, kMixingCupKey.quantity);
    out.temperature = TableArray(c.temperature, units, kTemperatureKey.quantity);
    out.velocity = TableArray(c.velocity, units, kVelocityKey.quantity);
    out.shearRate = TableArray(c.shearRate, units, kShearRateKey.quantity);
    out.viscosity = TableArray(c.viscosity, units, kViscosityKey.quantity);
    out.exitMixingCupTemp = py::float_(units(kExitMixingCupKey.quantity, c.exitMixingCupTemp));
    out.maxTemp = py::float_(units(kMaxTempKey.quantity, c.maxTemp));
    out.maxTempX = py::float_(units(kMaxTempXKey.quantity, c.maxTempX));
    out.maxTempY = py::float_(units(kMaxTempYKey.quantity, c.maxTempY));
    out.grid = py::make_tuple(c.grid.strips, c.grid.steps);
    // The circumferential model has no velocity along the flight, so w stays unset and the xarray
    // helper leaves that variable out.
    if (model != ClearanceModel::Circumferential) {
      out.w = TableArray(c.alongVelocity, units, kAlongVelocityKey.quantity);
    }
  }
  if (inputs != nullptr) {
    if (const std::optional<ComparableLeakage> comparable =
            ComparableLeakageOf(c, *inputs, model)) {
      out.leakageFlowPerFlightLength =
          py::float_(units(kLeakagePerFlightKey.quantity, comparable->perFlightLength));
      // Per turn and along the flight are optional within the comparable leakage and are tested
      // one by one, so a missing one keeps the default of Case and does not become a number.
      if (comparable->perTurn) {
        out.leakageFlowPerTurn =
            py::float_(units(kLeakagePerTurnKey.quantity, *comparable->perTurn));
      }
      if (comparable->alongFlight) {
        out.alongFlightFlow =
            py::float_(units(kAlongFlightFlowKey.quantity, *comparable->alongFlight));
      }
    }
  }
  return out;
}

std::string FileSystemName(const py::handle& argument) {
  // os.fsencode takes str and path-like objects and keeps names that are not
  // UTF-8 (surrogate escapes) as the bytes they stand for.
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(argument);
  return encoded.cast<std::string>();
}

std::vector<Method> ReadMethods(const py::handle& argument) {
  // A str is itself iterable, so it is tested first; otherwise a single name would be read letter
  // by letter. Something that is neither goes to ReadMethod, which raises the TypeError.
  if (py::isinstance<py::str>(argument) || !py::hasattr(argument, "__iter__")) {
    return {ReadMethod(argument)};
  }
  std::vector<Method> methods;
  for (const py::handle item : argument) {
    const Method m = ReadMethod(item);
    // Compared after reading, so what counts is the method meant. The order given is kept in the
    // list returned.
    if (std::find(methods.begin(), methods.end(), m) != methods.end()) {
      RaiseInputError("method=" + Repr(argument) + " names " + MethodName(m) + " twice");
    }
    methods.push_back(m);
  }
  if (methods.empty()) {
    RaiseInputError("method has no values");
  }
  return methods;
}

// The name is checked against the known systems but handed on as text, since the request options
// hold the name and not the enum.
std::string ReadUnits(const py::handle& argument) {
  if (!py::isinstance<py::str>(argument)) {
    throw py::type_error(
        "units must be a str, not " +
        py::str(py::type::handle_of(argument).attr("__name__")).cast<std::string>());
  }
  const std::string name = Utf8Text(argument, "units");
  if (!UnitSystemFromName(name)) {
    RaiseInputError("units=" + Repr(argument) + " is not 'report', 'si' or 'us'");
  }
  return name;
}

// Strict on purpose of meaning: 0, 1, None and a NumPy bool are refused, as they are not Python
// bools.
bool ReadFlag(const char* keyword, const py::handle& argument) {
  if (!py::isinstance<py::bool_>(argument)) {
    throw py::type_error(
        std::string(keyword) + " must be a bool, not " +
        py::str(py::type::handle_of(argument).attr("__name__")).cast<std::string>());
  }
  return argument.cast<bool>();
}

Method ReadMethod(const py::handle& argument) {
  if (!py::isinstance<py::str>(argument)) {
    throw py::type_error(
        "method must be a str, not " +
        py::str(py::type::handle_of(argument).attr("__name__")).cast<std::string>());
  }
  const std::string name = Utf8Text(argument, "method");
  const std::optional<Method> method = MethodFromName(name);
  if (!method) {
    RaiseInputError("method=" + Repr(argument) + " is neither " + MethodNamesText("'", " nor "));
  }
  return *method;
}

// An empty optional means that no model was asked for, which is different from naming one; callers
// that have excluded None may take the value directly.
std::optional<ClearanceModel> ReadModel(const py::handle& argument) {
  if (argument.is_none()) {
    return std::nullopt;
  }
  if (!py::isinstance<py::str>(argument)) {
    throw py::type_error(
        "model must be a str or None, not " +
        py::str(py::type::handle_of(argument).attr("__name__")).cast<std::string>());
  }
  const std::string name = Utf8Text(argument, "model");
  const std::optional<ClearanceModel> model = ModelFromName(name);
  if (!model) {
    std::vector<std::string> names;
    for (const ClearanceModel m : ClearanceModelList()) {
      names.emplace_back(ModelName(m));
    }
    const std::optional<std::string> meant = NearestName(name, names);
    RaiseInputError("model=" + Repr(argument) + " is neither " + ModelNamesText("'", " nor ") +
                    (meant ? "; did you mean '" + *meant + "'?" : ""));
  }
  return model;
}

// None gives an empty list, meaning no choice was made, while an empty iterable is an error, so
// the caller can tell the two apart by the exception.
std::vector<ClearanceModel> ReadModels(const py::handle& argument) {
  if (argument.is_none()) {
    return {};
  }
  if (py::isinstance<py::str>(argument) || !py::hasattr(argument, "__iter__")) {
    return {ReadModel(argument).value()};
  }
  std::vector<ClearanceModel> models;
  for (const py::handle item : argument) {
    // ReadModel would accept None and return an empty optional, whose value() would throw a C++
    // exception about the optional; this gives the user a TypeError about the argument instead.
    if (item.is_none()) {
      throw py::type_error("model must be a str or an iterable of str, not a list holding None");
    }
    const ClearanceModel m = ReadModel(item).value();
    if (std::find(models.begin(), models.end(), m) != models.end()) {
      RaiseInputError("model=" + Repr(argument) + " names " + ModelName(m) + " twice");
    }
    models.push_back(m);
  }
  if (models.empty()) {
    RaiseInputError("model has no values");
  }
  return models;
}

// Arguments are read and checked in full before a calculation starts. With or without a results
// file the same values, checks and units are used, and warnings are issued only for a result that
// came back without an exception.
Result Run(const std::array<py::object, kInputCount>& arguments, const RunArguments& a) {
  const bool refine = ReadFlag("refine", a.refine);
  const PreparedRequest prepared = PrepareRequest(ReadRunArguments(arguments, a));
  if (prepared.refusal) {
    if (prepared.refusal->part == RefusedPart::Physical) {
      // The first input no melt can have, named by its keyword.
      for (std::size_t k = 0; k < kInputs.size(); ++k) {
        // Values from the inputs file or the material are tested as well as typed ones. If no
        // value shows a problem of its own here, the request's own message below is raised.
        if (const std::optional<double>& value = prepared.request.inputValues[k]) {
          if (const std::optional<std::string> problem = PhysicalKeywordProblem(k, *value)) {
            RaiseInputError(*problem);
          }
        }
      }
    }
    RaiseInputError(prepared.refusal->message);
  }
  // The keywords given, else the inputs file's or the material's values, else
  // the defaults: every one read to its number by the request.
  std::array<double, kInputCount> values{};
  for (std::size_t k = 0; k < kInputs.size(); ++k) {
    // Relies on an accepted request holding a number for every input; value() would throw on a gap
    // instead of reading an empty optional.
    values[k] = prepared.request.inputValues[k].value();
  }
  const Result result =
      a.resultsFile.is_none()
          ? RunWithoutFile(values, prepared.checks, prepared.request.model, prepared.units, refine)
          : RunWithFile(prepared.request, values, prepared.checks, prepared.units, a.resultsFile,
                        refine);
  WarnOfCases(result);
  return result;
}

}  // namespace flightleak::python
