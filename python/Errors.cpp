// The module's exceptions and warnings, and the one place where outcomes and
// the checks' findings become them.
#include <algorithm>
#include <array>

#include "base/NearestName.h"
#include "python/Bindings.h"
#include "report/ResultsFile.h"
#include "solver/FloatingPointFault.h"

namespace flightleak::python {

namespace {

// The exception classes live as long as the interpreter; they are created once
// when the module is imported.
struct ErrorTypes {
  // Empty until RegisterErrors fills them. The four after error derive from it, so catching
  // flightleak.Error covers them all.
  py::object error, input, notConverged, fault, resultsFile;
  // Derived from UserWarning, not from error: when a filter turns a finding into an exception, a
  // handler for Error does not catch it.
  py::object resultWarning, seriousWarning;
};

// The set is built at the first call. Destroying it at process exit would drop references to
// Python objects after the interpreter may already be gone.
ErrorTypes& Types() {
  static ErrorTypes* types = new ErrorTypes;  // never destroyed: outlives the module
  return *types;
}

py::object NewException(py::module_& module, const char* name, const char* doc,
                        const py::tuple& bases) {
  // PyErr_NewExceptionWithDoc demands a dotted name: the part before the last dot becomes the
  // class's __module__.
  const std::string qualified = std::string("flightleak.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  // The call returned a new reference, so it is taken over; borrowing would add one that nobody
  // releases.
  py::object object = py::reinterpret_steal<py::object>(type);
  module.add_object(name, object);
  return object;
}

// Builds the instance first because the attributes must sit on the very object that is raised;
// error_already_set then picks up the pending error and pybind11 hands it back to the Python
// caller.
[[noreturn]] void Raise(const py::object& type, const std::string& message,
                        const std::vector<std::pair<const char*, py::object>>& attributes) {
  py::object exception = type(message);
  for (const auto& [name, value] : attributes) {
    exception.attr(name) = value;
  }
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

std::string CaseName(const Case& c) {
  return "Case " + std::to_string(c.number) +
         (c.adiabatic ? " (adiabatic flight): " : " (isothermal flight): ");
}

}  // namespace

// Must run before anything here raises or warns, since the classes are empty objects until then.
// Order counts inside too: error and resultWarning serve as bases further down. The second bases
// let plain Python handlers work, so except ValueError also catches an InputError.
void RegisterErrors(py::module_& module) {
  ErrorTypes& t = Types();
  t.error = NewException(module, "Error", "Base class of the errors of flightleak.",
                         py::make_tuple(py::handle(PyExc_Exception)));
  t.input = NewException(
      module, "InputError",
      "An input is not a proper value: a text that is not a number, NaN or an infinity, a march\n"
      "limit outside 21..500, an unusable results file name. Nothing was calculated.",
      py::make_tuple(t.error, py::handle(PyExc_ValueError)));
  t.notConverged = NewException(
      module, "NotConvergedError",
      "A case did not converge: the leakage flow did not meet the back pressure within the march\n"
      "limit, or a search ran past its safety bound.\n\n"
      "Attributes: case (1 adiabatic flight, 2 isothermal flight), reason (str), result (the\n"
      "Result with both cases: those before it completed, the later one not run).",
      py::make_tuple(t.error));
  t.fault = NewException(
      module, "FloatingPointFaultError",
      "A floating-point fault (division by zero, invalid operation, overflow) abandoned the\n"
      "calculation.\n\n"
      "Attributes: case (1 or 2), fault (e.g. 'division by zero'), step (the calculation step\n"
      "where it was detected), result (the Result with both cases).",
      py::make_tuple(t.error, py::handle(PyExc_ArithmeticError)));
  t.resultsFile = NewException(
      module, "ResultsFileError",
      "The results file could not be created or written; the message names it. Attribute:\n"
      "result.",
      py::make_tuple(t.error, py::handle(PyExc_OSError)));
  t.resultWarning = NewException(
      module, "ResultWarning",
      "A finding of the checks on a case that run() returned: something to know before\n"
      "trusting it (the case's warnings list holds the same findings as CaseWarning).\n\n"
      "Attributes: code (as CaseWarning.code), case (1 or 2), station and node (0-based\n"
      "indices into the case's arrays, or None).",
      py::make_tuple(py::handle(PyExc_UserWarning)));
  t.seriousWarning =
      NewException(module, "SeriousResultWarning",
                   "A ResultWarning that makes the case untrustworthy as a whole (back_flow,\n"
                   "temperature_bounds). A filter on ResultWarning covers it too; one on\n"
                   "SeriousResultWarning alone can keep these shown while the others are ignored.",
                   py::make_tuple(t.resultWarning));
}

// Issues one Python warning per finding, in case order. Under a filter that turns warnings into
// errors, warn raises, the exception leaves this function at once and later findings are not
// issued.
void WarnOfCases(const Result& result) {
  const py::object warn = py::module_::import("warnings").attr("warn");
  for (const Case& c : result.cases) {
    for (const CaseWarning& w : c.warnings) {
      const py::object& type = w.serious ? Types().seriousWarning : Types().resultWarning;
      py::object warning = type(CaseName(c) + w.message);
      warning.attr("code") = w.code;
      warning.attr("case") = c.number;
      // The checks count from 1 and use 0 for not applicable: station 41 becomes index 40, station
      // 0 becomes None. The node below follows the same rule.
      warning.attr("station") = w.station > 0 ? py::object(py::int_(w.station - 1)) : py::none();
      warning.attr("node") = w.node > 0 ? py::object(py::int_(w.node - 1)) : py::none();
      // Level 1: the line of Python that called run().
      warn(warning, py::arg("stacklevel") = 1);
    }
  }
}

// Counts cases, not findings: a case with three ordinary findings raises warned by 1, and one with
// both kinds raises warned and serious by 1 each.
void StudyWarnings::Add(const CaseResult& c) {
  ++cases;
  bool some = false;
  bool grave = false;
  for (const CaseWarning& w : c.warnings) {
    std::vector<std::string>& list = w.serious ? seriousCodes : codes;
    // Codes stay unique and in the order first met, which is the order WarnOfStudy lists them in.
    if (std::find(list.begin(), list.end(), w.code) == list.end()) {
      list.push_back(w.code);
    }
    (w.serious ? grave : some) = true;
  }
  warned += some ? 1 : 0;
  serious += grave ? 1 : 0;
}

void WarnOfStudy(const StudyWarnings& warnings) {
  const py::object warn = py::module_::import("warnings").attr("warn");
  const auto issue = [&](const py::object& type, std::size_t count,
                         const std::vector<std::string>& codes, const std::string& what) {
    if (count == 0) {
      return;
    }
    std::string names;
    for (const std::string& code : codes) {
      names += (names.empty() ? "" : ", ") + code;
    }
    // With 3 of 18 cases and the codes last_march and oscillation this reads: 3 of 18 cases of the
    // study have warnings (last_march, oscillation), and so on.
    py::object warning = type(std::to_string(count) + " of " + std::to_string(warnings.cases) +
                              " cases of the study have " + what + " (" + names +
                              "): the warnings column names them per row");
    py::list listed;
    for (const std::string& code : codes) {
      listed.append(py::str(code));
    }
    warning.attr("codes") = listed;
    warn(warning, py::arg("stacklevel") = 1);
  };
  // The serious summary goes first, so a filter that makes all warnings errors raises that one
  // when both are due.
  issue(Types().seriousWarning, warnings.serious, warnings.seriousCodes,
        "serious warnings, their results cannot be trusted as a whole");
  issue(Types().resultWarning, warnings.warned, warnings.codes, "warnings");
}

void RaiseUnexpectedKeyword(const std::string& function, const py::handle& keyword,
                            const std::vector<std::string>& names) {
  // repr puts the name in quotes and escapes odd characters, so this part works even for a name
  // that has no UTF-8 form.
  std::string message =
      function + "() got an unexpected keyword argument " + py::repr(keyword).cast<std::string>();
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(keyword.ptr(), &size);
  if (text == nullptr) {
    PyErr_Clear();  // a name with no UTF-8 form is near no keyword
  } else if (const std::optional<std::string> meant =
                 NearestName(std::string_view(text, static_cast<std::size_t>(size)), names)) {
    message += "; did you mean " + *meant + "?";
  }
  throw py::type_error(message);
}

void RaiseInputError(const std::string& message) {
  Raise(Types().input, message, {});
}

// Splits a fault text at the kind's wording followed by "in": "division by zero in the energy
// step." gives "division by zero" and "the energy step". A text with none of the three kinds comes
// back whole as the step, with an empty fault.
std::pair<std::string, std::string> SplitFaultText(const std::string& text) {
  for (const FaultKind kind :
       {FaultKind::DivisionByZero, FaultKind::InvalidOperation, FaultKind::Overflow}) {
    const std::string head = std::string(FaultKindText(kind)) + " in ";
    const std::size_t at = text.find(head);
    if (at == std::string::npos) {
      continue;
    }
    std::string step = text.substr(at + head.size());
    if (!step.empty() && step.back() == '.') {
      step.pop_back();
    }
    return {FaultKindText(kind), step};
  }
  return {"", text};
}

void RaiseForFileOutcome(const RunResult& ran, const Result& result) {
  // Points into ran.detail or at a constant, so no text is copied; ran outlives its use here.
  const char* message = nullptr;
  switch (ran.outcome) {
    case Outcome::FileNotOpened:
      // The detail names the append when the file was opened and lost.
      message = ran.detail.empty() ? kFileOpenMessage : ran.detail.c_str();
      break;
    case Outcome::WriteFailed:
      message = ran.detail.c_str();
      break;
    // Any other outcome is not about the file: nothing is raised and the caller goes on.
    default:
      return;
  }
  // The name goes into the message: OSError's own filename attribute would
  // replace the message by an errno text that the run command does not have.
  py::object exception = Types().resultsFile(std::string(message) + " " +
                                             py::repr(result.resultsFile).cast<std::string>());
  exception.attr("result") = py::cast(result);
  PyErr_SetObject(Types().resultsFile.ptr(), exception.ptr());
  throw py::error_already_set();
}

// The first case in order that failed decides the exception, so after a failure of case 1 the
// later case is not looked at. Completed and not-run cases pass; when no case matches, the
// function returns normally.
void RaiseForOutcome(const Result& result) {
  for (const Case& c : result.cases) {
    if (c.outcome == CaseOutcome::NotConverged || c.outcome == CaseOutcome::OutsideModel) {
      Raise(Types().notConverged, CaseName(c) + kNotConvergedMessage + " (" + c.detail + ")",
            {{"case", py::int_(c.number)},
             {"reason", py::str(c.detail)},
             {"result", py::cast(result)}});
    }
    if (c.outcome == CaseOutcome::Fault) {
      const auto [fault, step] = SplitFaultText(c.detail);
      Raise(Types().fault, CaseName(c) + "The calculation was abandoned: " + c.detail + ".",
            {{"case", py::int_(c.number)},
             {"fault", py::str(fault)},
             {"step", py::str(step)},
             {"result", py::cast(result)}});
    }
    if (c.outcome == CaseOutcome::Interrupted) {
      // Only a cancellation from elsewhere gets here: Ctrl-C has already
      // raised its own exception.
      PyErr_SetString(PyExc_KeyboardInterrupt, "the calculation was interrupted");
      throw py::error_already_set();
    }
  }
}

}  // namespace flightleak::python
