/*
 * Holds the list of calculation methods, answers questions about them and about the clearance
 * models, and runs a calculation through the chosen method. Calculate refuses a method that cannot
 * do the model or the helix angle, then hands over to that method's Solve. SolveCases is the
 * shared sequence for methods that solve case by case; ReportCases replays the same callbacks on a
 * finished result. Name lookups walk Methods() and ClearanceModelList(), so an entry absent there
 * is not found by name.
 */
#include "solver/Method.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "solver/Geometry.h"
#include "solver/ReportSample.h"

namespace flightleak {

// The entries in the order front ends list them, each a function of its
// method's folder that returns the method: one line per method.
#define FLIGHTLEAK_FOR_EACH_METHOD(X) \
  X(StandardCaseMethod)               \
  X(AccurateCaseMethod)

// Each entry function is defined in its method's own source, so a listed name without a definition
// fails when the program is linked.
#define FLIGHTLEAK_DECLARE_METHOD(entry) const CaseMethod& entry();
FLIGHTLEAK_FOR_EACH_METHOD(FLIGHTLEAK_DECLARE_METHOD)
#undef FLIGHTLEAK_DECLARE_METHOD

std::span<const CaseMethod* const> Methods() {
#define FLIGHTLEAK_LIST_METHOD(entry) &entry(),
  // Filled on the first call, so it does not depend on the order in which sources initialise their
  // statics. It keeps addresses: each entry must return an object that lives on, as
  // StandardCaseMethod does with its local static.
  static const CaseMethod* const methods[] = {FLIGHTLEAK_FOR_EACH_METHOD(FLIGHTLEAK_LIST_METHOD)};
#undef FLIGHTLEAK_LIST_METHOD
  return methods;
}

const CaseMethod& MethodOf(Method method) {
  for (const CaseMethod* m : Methods()) {
    if (m->Traits().handle() == method) {
      return *m;
    }
  }
  throw std::invalid_argument("no method is called '" + std::string(method.name()) + "'");
}

const MethodTraits& TraitsOf(Method method) {
  return MethodOf(method).Traits();
}

const char* MethodName(Method method) {
  // data() works as a C string only because the name is a literal and ends in a zero byte.
  return TraitsOf(method).name.data();
}

std::optional<Method> MethodFromName(std::string_view name) {
  for (const CaseMethod* m : Methods()) {
    if (m->Traits().name == name) {
      return m->Traits().handle();
    }
  }
  return std::nullopt;
}

std::string MethodNamesText(std::string_view quote, std::string_view lastJoin) {
  std::string text;
  const std::span<const CaseMethod* const> methods = Methods();
  for (std::size_t k = 0; k < methods.size(); ++k) {
    if (k > 0) {
      // With a third name c the text would run "a, b" + lastJoin + "c"; with two names only
      // lastJoin appears.
      text += k + 1 == methods.size() ? lastJoin : std::string_view(", ");
    }
    text += quote;
    text += methods[k]->Traits().name;
    text += quote;
  }
  return text;
}

std::span<const ClearanceModel> ClearanceModelList() {
  static constexpr ClearanceModel models[] = {ClearanceModel::Circumferential,
                                              ClearanceModel::Helical};
  return models;
}

const char* ModelName(ClearanceModel model) {
  switch (model) {
    case ClearanceModel::Circumferential:
      return "circumferential";
    case ClearanceModel::Helical:
      return "helical";
  }
  return "circumferential";
}

const char* ModelHelp(ClearanceModel model) {
  switch (model) {
    case ClearanceModel::Circumferential:
      return "the land unrolled along the barrel's motion over flight width / sin(helix angle), "
             "one velocity component; its leakage flow is per cm of axial length";
    case ClearanceModel::Helical:
      return "the land as a strip along the flight, flow across it (u) and along it (w); its "
             "leakage flow is per cm of flight length";
  }
  return "";
}

const char* ModelLeakageLength(ClearanceModel model) {
  return model == ClearanceModel::Circumferential ? "axial length" : "flight length";
}

std::optional<ClearanceModel> ModelFromName(std::string_view name) {
  for (const ClearanceModel model : ClearanceModelList()) {
    if (name == ModelName(model)) {
      return model;
    }
  }
  return std::nullopt;
}

std::string ModelNamesText(std::string_view quote, std::string_view lastJoin) {
  std::string text;
  const std::span<const ClearanceModel> models = ClearanceModelList();
  for (std::size_t k = 0; k < models.size(); ++k) {
    if (k > 0) {
      text += k + 1 == models.size() ? lastJoin : std::string_view(", ");
    }
    text += quote;
    text += ModelName(models[k]);
    text += quote;
  }
  return text;
}

std::optional<std::string> MethodModelProblem(Method method, ClearanceModel model,
                                              const CalculationInputs& inputs) {
  const MethodTraits& traits = TraitsOf(method);
  // The model is tested before the angle, so when both are refused the message speaks only of the
  // model.
  if (std::find(traits.models.begin(), traits.models.end(), model) == traits.models.end()) {
    std::string solved;
    for (std::size_t k = 0; k < traits.models.size(); ++k) {
      solved += std::string(k == 0                          ? ""
                            : k + 1 == traits.models.size() ? " and "
                                                            : ", ") +
                ModelName(traits.models[k]);
    }
    return "the " + std::string(traits.name) + " method does not solve the " + ModelName(model) +
           " model (it solves the " + solved + " model" + (traits.models.size() > 1 ? "s" : "") +
           ")";
  }
  // An exact comparison: an angle that differs only in its last bit is refused too. to_chars
  // writes the shortest text that reads back as the same double, so the two angles in the message
  // never look alike, and 32 characters are enough for it.
  if (!traits.anyHelixAngle && inputs.helixAngle != static_cast<double>(kHelixAngleDegrees)) {
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, inputs.helixAngle);
    char usual[32];
    const std::to_chars_result usualEnd =
        std::to_chars(usual, usual + sizeof usual, static_cast<double>(kHelixAngleDegrees));
    return "the " + std::string(traits.name) + " method solves only a helix angle of " +
           std::string(usual, usualEnd.ptr) + " degrees, not " + std::string(text, written.ptr) +
           " degrees";
  }
  return std::nullopt;
}

namespace {

CaseResult NotRun(bool adiabatic, const GridSize& grid, const char* detail) {
  CaseResult skipped;
  skipped.adiabatic = adiabatic;
  skipped.outcome = CaseOutcome::NotRun;
  skipped.grid = grid;
  skipped.detail = detail;
  return skipped;
}

// A case as the method solved it, with its report tables sampled from its
// fields.
CaseResult Sampled(CaseResult c) {
  // A case without fields keeps its tables as the solver left them.
  if (c.fields) {
    SampleReport(*c.fields, c);
  }
  return c;
}

}  // namespace

CalculationResult SolveCases(CaseSolver& solver, const GridSize& grid,
                             const CalculationOptions& options) {
  CalculationResult result;
  // Room for both cases, so adding case 2 does not move case 1.
  result.cases.reserve(2);
  result.cases.push_back(Sampled(solver.Solve(true, result.work)));
  // Asked before convergence is tested, so the callback also sees a case 1 that failed.
  const bool go = !options.afterCase || options.afterCase(result.cases.back());
  if (!result.cases.back().converged) {
    result.cases.push_back(NotRun(false, grid, "not calculated: case 1 did not complete"));
  } else if (!go) {
    result.cases.push_back(
        NotRun(false, grid, "not calculated: the calculation ended after case 1"));
    // Case 2 is not given to the callback, which has already asked to stop.
    return result;
  } else {
    result.cases.push_back(Sampled(solver.Solve(false, result.work)));
  }
  // Reached with case 2 solved, or NotRun after a failed case 1. The answer is ignored because no
  // case follows.
  if (go && options.afterCase) {
    options.afterCase(result.cases.back());
  }
  return result;
}

CalculationResult ReportCases(CalculationResult result, const CalculationOptions& options) {
  if (options.afterCase) {
    for (std::size_t k = 0; k < result.cases.size(); ++k) {
      if (!options.afterCase(result.cases[k])) {
        for (std::size_t after = k + 1; after < result.cases.size(); ++after) {
          // A case that is already NotRun keeps its own detail, such as the failure of case 1.
          if (result.cases[after].outcome != CaseOutcome::NotRun) {
            result.cases[after] = NotRun(result.cases[after].adiabatic, result.cases[after].grid,
                                         "not calculated: the calculation ended after case 1");
          }
        }
        break;
      }
    }
  }
  return result;
}

CalculationResult Calculate(const CalculationInputs& inputs, const CalculationOptions& options) {
  if (const std::optional<std::string> problem =
          MethodModelProblem(options.method, options.model, inputs)) {
    throw std::invalid_argument(*problem);
  }
  if (options.firstCaseOnly) {
    CalculationOptions first = options;
    // The caller's callback, if there is one, still sees case 1, but the answer passed on is false
    // whatever it returns. SolveCases then marks case 2 NotRun without solving it.
    first.afterCase = [then = options.afterCase](const CaseResult& c) {
      return (!then || then(c)) && !c.adiabatic;
    };
    return MethodOf(options.method).Solve(inputs, first);
  }
  return MethodOf(options.method).Solve(inputs, options);
}

}  // namespace flightleak
