// The module's exceptions and the one place where outcomes become them.
#include <array>

#include "python/Bindings.h"
#include "report/ResultsFile.h"
#include "solver/FloatingPointFault.h"

namespace flightleak::python {

namespace {

// The exception classes live as long as the interpreter; they are created once
// when the module is imported.
struct ErrorTypes {
  // Null until RegisterErrors() fills them, so nothing here may raise before the import has called
  // it. Each field holds a strong reference beside the one in the module's dictionary.
  py::object error, input, notConverged, fault, resultsFile;
};

// A plain static object would be destroyed at process exit, when the interpreter may already be
// gone, and its members would then drop references to Python objects that can no longer be
// touched.
ErrorTypes& Types() {
  static ErrorTypes* types = new ErrorTypes;  // never destroyed: outlives the module
  return *types;
}

py::object NewException(py::module_& module, const char* name, const char* doc,
                        const py::tuple& bases) {
  const std::string qualified = std::string("flightleak.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  // The call above returned a new reference, which steal takes over without counting it again;
  // add_object then adds the module's own.
  py::object object = py::reinterpret_steal<py::object>(type);
  module.add_object(name, object);
  return object;
}

[[noreturn]] void Raise(const py::object& type, const std::string& message,
                        const std::vector<std::pair<const char*, py::object>>& attributes) {
  // The instance is built and given its attributes before it becomes the pending error, because
  // Python calls should not run with an error pending.
  py::object exception = type(message);
  for (const auto& [name, value] : attributes) {
    exception.attr(name) = value;
  }
  // As the value is already an instance of the type, Python raises this very object and the
  // attributes stay on it. error_already_set then takes the pending error up and carries it
  // through the C++ frames.
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

std::string CaseName(const Case& c) {
  return "Case " + std::to_string(c.number) +
         (c.adiabatic ? " (adiabatic flight): " : " (isothermal flight): ");
}

}  // namespace

void RegisterErrors(py::module_& module) {
  ErrorTypes& t = Types();
  // Created first because the four classes below name it as a base. Where they have a second base
  // it is a builtin, so InputError, for example, is caught by except ValueError as well as by
  // except flightleak.Error.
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
}

void RaiseInputError(const std::string& message) {
  Raise(Types().input, message, {});
}

std::pair<std::string, std::string> SplitFaultText(const std::string& text) {
  for (const FaultKind kind :
       {FaultKind::DivisionByZero, FaultKind::InvalidOperation, FaultKind::Overflow}) {
    const std::string head = std::string(FaultKindText(kind)) + " in ";
    const std::size_t at = text.find(head);
    if (at == std::string::npos) {
      continue;
    }
    // For "stopped: division by zero in Step." the head "division by zero in " is found at 9; what
    // follows it is "Step.", and dropping the full stop leaves "Step".
    std::string step = text.substr(at + head.size());
    if (!step.empty() && step.back() == '.') {
      step.pop_back();
    }
    return {FaultKindText(kind), step};
  }
  return {"", text};
}

void RaiseForFileOutcome(const RunResult& ran, const Result& result) {
  const char* message = nullptr;
  switch (ran.outcome) {
    case Outcome::FileNotOpened:
      // The detail names the append when the file was opened and lost.
      message = ran.detail.empty() ? kFileOpenMessage : ran.detail.c_str();
      break;
    case Outcome::WriteFailed:
      message = ran.detail.c_str();
      break;
    default:
      return;
  }
  // The name goes into the message: OSError's own filename attribute would
  // replace the message by an errno text that the run command does not have.
  py::object exception = Types().resultsFile(std::string(message) + " " +
                                             py::repr(result.resultsFile).cast<std::string>());
  // py::cast copies the C++ struct, so the exception may outlive the caller's Result; the NumPy
  // arrays inside are shared by reference.
  exception.attr("result") = py::cast(result);
  PyErr_SetObject(Types().resultsFile.ptr(), exception.ptr());
  throw py::error_already_set();
}

void RaiseForOutcome(const Result& result) {
  // Cases are taken in order and the first failure throws, so a case 2 left at NotRun by a failed
  // case 1 is not the one reported. Completed and NotRun match none of the branches.
  for (const Case& c : result.cases) {
    // OutsideModel has no class of its own: it raises NotConvergedError too, and the case's
    // outcome in the attached result tells the two apart.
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
