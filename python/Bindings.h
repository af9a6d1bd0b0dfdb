// The parts of the Python module `flightleak`: the result objects handed to
// Python, the module's exceptions, the wait for a calculation that lets
// Ctrl-C through, and run(). Module.cpp binds them with their docstrings.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/InputReading.h"
#include "materials/Material.h"
#include "run/RunCommand.h"
#include "run/RunInputs.h"
#include "solver/Calculation.h"
#include "trust/Warnings.h"

namespace flightleak::python {

namespace py = pybind11;

// One case as Python sees it. The arrays are read-only NumPy arrays of
// float64, indexed from 0: station vectors have 41 entries (land entry
// first), node tables are 21 nodes x 41 stations (node 0 at the flight land,
// node 20 at the barrel). They are None when the case did not complete.
// Numbers are in the units of the run (the program's, below, unless run() was
// given `units`); `units` names them.
struct Case {
  int number = 1;  // 1 adiabatic flight, 2 isothermal flight
  bool adiabatic = true;
  CaseOutcome outcome = CaseOutcome::NotRun;
  // cm3/s per cm: of axial length for the circumferential model, of flight
  // length for the helical one.
  double leakageFlow = 0.0;
  // Compared like with like: per cm of flight length and over one turn of one
  // flight (None at a helix angle of 90 degrees), and the helical model's
  // flow along the flight; None unless completed (along_flight_flow also for
  // the circumferential model).
  py::object leakageFlowPerFlightLength = py::none();  // cm3/s per cm of flight length
  py::object leakageFlowPerTurn = py::none();          // cm3/s
  py::object alongFlightFlow = py::none();             // cm3/s per cm of land width
  std::string model = "circumferential";
  int marches = 0;
  std::string detail;                            // why it did not complete; empty when it did
  py::object x = py::none();                     // cm, along the land from its entry
  py::object y = py::none();                     // cm, across the clearance from the flight
  py::object pressure = py::none();              // kgf/cm2
  py::object mixingCupTemperature = py::none();  // degC
  py::object temperature = py::none();           // degC
  py::object velocity = py::none();              // cm/s
  py::object shearRate = py::none();             // 1/s
  py::object viscosity = py::none();             // gf.s/cm2
  // The helical model's velocity along the flight; None for the
  // circumferential model, whose `velocity` is along the barrel's motion.
  py::object w = py::none();  // cm/s
  // The summary the method took on its own grid; None unless completed.
  py::object exitMixingCupTemp = py::none();  // degC
  py::object maxTemp = py::none();            // degC
  py::object maxTempX = py::none();           // cm along the land from its entry
  py::object maxTempY = py::none();           // cm across the clearance from the flight
  py::object grid = py::none();               // (strips, steps) the method solved
  // The checks' findings on the case; station and node as the checks give
  // them (1-based, 0 for no particular place).
  std::vector<CaseWarning> warnings;
  std::optional<double> brinkman;  // see DimensionlessNumbers
  std::optional<double> graetz;
  // The viscous heating scale J eta V^2 / k, degC; empty for a case the run
  // did not reach.
  std::optional<double> viscousHeatingScale;
  // The refinement of the case as the JSON's `refinement` object (a dict),
  // when run() was asked to refine; None otherwise.
  py::object refinement = py::none();
  // Attribute name -> the unit of its numbers ("leakage_flow": "cm3/s per cm").
  py::dict units;
};

// A whole run: always two cases, case 1 first.
struct Result {
  std::vector<Case> cases;
  WorkCounters work;
  py::dict inputs;                        // keyword -> number used, in the program's units
  py::object resultsFile = py::none();    // the file written, or None
  UnitSystem units = UnitSystem::Report;  // of the cases' numbers
  ClearanceModel model = ClearanceModel::Circumferential;
  bool completed() const;
};

// ---------------------------------------------------------------------------
// Errors (Errors.cpp)

// Creates the exception classes in `module`.
void RegisterErrors(py::module_& module);

[[noreturn]] void RaiseInputError(const std::string& message);

// Raises the exception for the first case that did not complete (none when
// both did): NotConvergedError, FloatingPointFaultError, KeyboardInterrupt.
// The exception carries `result`.
void RaiseForOutcome(const Result& result);

// Issues the warnings of the checks on each case as Python warnings
// (warnings.warn): a ResultWarning, or a SeriousResultWarning (a subclass) for
// one that makes the whole case untrustworthy, naming the case, with code,
// case, station and node (0-based, or None) as attributes. Raises what a
// warnings filter turns a warning into.
void WarnOfCases(const Result& result);

// The checks' findings over the cases of a study.
struct StudyWarnings {
  std::size_t cases = 0;
  std::size_t warned = 0;                        // cases with a warning that is not serious
  std::size_t serious = 0;                       // cases with a serious one
  std::vector<std::string> codes, seriousCodes;  // each once, in the order met
  void Add(const CaseResult& c);
};

// Issues a study's findings as one ResultWarning (the cases with warnings that
// are not serious, and their codes) and one SeriousResultWarning (those with a
// serious one), each only when there are such cases; the table's `warnings`
// column tells the rows. Attribute: codes (a list).
void WarnOfStudy(const StudyWarnings& warnings);

// A mistyped keyword of `function`: TypeError "run() got an unexpected keyword
// argument 'clearence'; did you mean clearance?" (the nearest of `names`, when
// one is near).
[[noreturn]] void RaiseUnexpectedKeyword(const std::string& function, const py::handle& keyword,
                                         const std::vector<std::string>& names);

// Raises ResultsFileError when the run command could not create or write the
// results file.
void RaiseForFileOutcome(const RunResult& ran, const Result& result);

// "division by zero in Step" -> {"division by zero", "Step"}; any text
// around it is dropped. {"", text} when `text` names no fault.
std::pair<std::string, std::string> SplitFaultText(const std::string& text);

// ---------------------------------------------------------------------------
// Inputs and run() (Run.cpp)

// The keyword of input `k` (0-based, reading order): its snake_case name, the
// command-line option with '_' for '-'.
std::string KeywordOf(std::size_t k);

// The default of input `k` as a number.
double DefaultInput(std::size_t k);

// One keyword argument read: a number (not a bool), or a text read with the
// program's text rule. Raises InputError for NaN, infinities and bad texts,
// TypeError for anything else.
double ReadInput(std::size_t k, const py::handle& argument);

// max_melt_temp: None, a number in degC (options.maxMeltTemp) or a text with
// a temperature unit (options.maxMeltTempText, read by PrepareRequest).
// Raises TypeError for anything else, InputError for NaN and infinities.
void ReadMaxMeltTemp(const py::handle& argument, RequestOptions& options);

// max_marches: an integer in kMinMarchLimit..kMaxMarchLimit, else InputError.
int ReadMarchLimit(const py::handle& argument);

// A whole-number keyword (an int or anything with __index__, checked by the
// caller): its value in low..high, else InputError naming the keyword,
// however large the int.
long long WholeNumberIn(const py::handle& argument, const std::string& keyword, long long low,
                        long long high);

// A text keyword as UTF-8; InputError naming the keyword for a text that
// has no UTF-8 form (one with a lone surrogate, "\ud800").
std::string Utf8Text(const py::handle& text, const std::string& keyword);

// Why value `value` of input `k` (in the program's unit) cannot be physical
// (PhysicalValueProblem), after the keyword and the value:
// "clearance=-0.01: the screw flight clearance is -0.01 cm: ...".
std::optional<std::string> PhysicalKeywordProblem(std::size_t k, double value);

// `inputs` gives the dimensionless numbers; null for a case the run did not
// reach. Numbers in `units`.
Case MakeCase(int number, const CaseResult& c, const CalculationInputs* inputs,
              UnitSystem units = UnitSystem::Report,
              ClearanceModel model = ClearanceModel::Circumferential);

// run()'s keywords besides the inputs.
struct RunArguments {
  py::object maxMarches, resultsFile, material, maxMeltTemp, method, refine, inputs, units, model;
};

// Keywords left at None take the inputs file's value when `inputs` is not
// None, else the material's when `material` is not None, else the default. With `refine`, each
// completed case carries its refinement.
Result Run(const std::array<py::object, kInputCount>& arguments, const RunArguments& a);

// The method keyword: "standard" or "accurate"; TypeError or InputError for
// anything else.
Method ReadMethod(const py::handle& argument);

// A method or an iterable of methods (a study's method axis, in that order).
std::vector<Method> ReadMethods(const py::handle& argument);

// The model keyword: None (the inputs file's, else circumferential) or a
// model's name; TypeError or InputError (naming the model meant, when one is
// near) for anything else. ReadModels: a model or an iterable of them.
std::optional<ClearanceModel> ReadModel(const py::handle& argument);
std::vector<ClearanceModel> ReadModels(const py::handle& argument);

// The units keyword: "report", "si" or "us" (its name for RequestOptions);
// TypeError or InputError for anything else.
std::string ReadUnits(const py::handle& argument);

// A flag keyword: a bool; TypeError for anything else.
bool ReadFlag(const char* keyword, const py::handle& argument);

// A file name argument (str or path-like) as the bytes the system uses.
std::string FileSystemName(const py::handle& argument);

// ---------------------------------------------------------------------------
// study() (Study.cpp)

// The study over the values given per input (None keeps the default; a
// number, a text or an iterable of them) as a dict of NumPy columns: the
// study CSV's columns in order (in the units asked for, with the method
// column when the study names its methods and the refinement columns when it
// refines), then `detail`; a flightleak.StudyTable.
struct StudyArguments {
  py::object maxMarches, jobs, method, material, units, refine, maxMeltTemp, inputs, model;
};
py::object Study(const std::array<py::object, kInputCount>& arguments, const StudyArguments& a);

// ---------------------------------------------------------------------------
// screw() (Screw.cpp)

// The metering zone at the clearances given (the first the reference), as
// `flightleak screw`: the land's inputs by keyword (`arguments`; the back
// pressure and the down-channel gradient are the zone's and never read
// here), the clearance as one value or an iterable of them, the screw's
// inputs (kScrewInputs order) and the options below. Returns a
// flightleak.ScrewTable: the command's CSV columns as NumPy arrays, in the
// units asked for, with its summary and characteristic.
struct ScrewCallArguments {
  py::object method, model, thermalCase, flatPlate, characteristic, restoringSpeed, jobs,
      maxMarches, material, inputs, units;
};
py::object Screw(const std::array<py::object, kInputCount>& arguments,
                 const std::array<py::object, kScrewInputCount>& screwArguments,
                 const ScrewCallArguments& a);

// ---------------------------------------------------------------------------
// Notebook helpers (Notebook.cpp)

// Defines flightleak.StudyTable, flightleak.ScrewTable and
// flightleak.ScrewCharacteristic and the function behind Case.to_xarray() in
// `module` (Python code, run once when the module is imported).
void DefineNotebookHelpers(py::module_& module);

// ---------------------------------------------------------------------------
// Waiting

// Runs `work(cancel)` on a worker thread while the calling thread, with the
// GIL released, waits for it and every 100 ms looks for a pending signal. On
// Ctrl-C the cancel flag is set, the worker stops at its next station, and
// the signal's exception (KeyboardInterrupt) is raised once it has. An
// exception of `work` is rethrown in the caller.
template <class Work>
auto RunInterruptibly(Work&& work)
    -> decltype(work(static_cast<const std::atomic<bool>*>(nullptr))) {
  using Value = decltype(work(static_cast<const std::atomic<bool>*>(nullptr)));
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<Value> value;
  std::exception_ptr error;

  std::thread worker([&] {
    try {
      // The calculation reads the sticky fault flags and expects rounding to
      // nearest: start from a clean environment whatever the caller left.
      std::feclearexcept(FE_ALL_EXCEPT);
      std::fesetround(FE_TONEAREST);
      value.emplace(work(&cancel));
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_all();
  });

  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
      if (interrupted) {
        continue;
      }
      lock.unlock();
      {
        py::gil_scoped_acquire acquire;
        // Runs the Python signal handlers; -1 with the exception set when
        // one raised (KeyboardInterrupt for Ctrl-C).
        if (PyErr_CheckSignals() != 0) {
          interrupted = true;
          cancel.store(true);
        }
      }
      lock.lock();
    }
  }
  worker.join();
  if (interrupted) {
    throw py::error_already_set();
  }
  if (error) {
    std::rethrow_exception(error);
  }
  return std::move(*value);
}

}  // namespace flightleak::python
