#include "solver/Method.h"

#include <stdexcept>

#include "solver/ReportSample.h"

namespace flightleak {

// The entries in the order front ends list them, each a function of its
// method's folder that returns the method: one line per method.
#define FLIGHTLEAK_FOR_EACH_METHOD(X) \
  X(StandardCaseMethod)               \
  X(AccurateCaseMethod)

#define FLIGHTLEAK_DECLARE_METHOD(entry) const CaseMethod& entry();
FLIGHTLEAK_FOR_EACH_METHOD(FLIGHTLEAK_DECLARE_METHOD)
#undef FLIGHTLEAK_DECLARE_METHOD

std::span<const CaseMethod* const> Methods() {
#define FLIGHTLEAK_LIST_METHOD(entry) &entry(),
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
      text += k + 1 == methods.size() ? lastJoin : std::string_view(", ");
    }
    text += quote;
    text += methods[k]->Traits().name;
    text += quote;
  }
  return text;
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
  if (c.fields) {
    SampleReport(*c.fields, c);
  }
  return c;
}

}  // namespace

CalculationResult SolveCases(CaseSolver& solver, const GridSize& grid,
                             const CalculationOptions& options) {
  CalculationResult result;
  result.cases.reserve(2);
  result.cases.push_back(Sampled(solver.Solve(true, result.work)));
  const bool go = !options.afterCase || options.afterCase(result.cases.back());
  if (!result.cases.back().converged) {
    result.cases.push_back(NotRun(false, grid, "not calculated: case 1 did not complete"));
  } else if (!go) {
    result.cases.push_back(
        NotRun(false, grid, "not calculated: the calculation ended after case 1"));
    return result;
  } else {
    result.cases.push_back(Sampled(solver.Solve(false, result.work)));
  }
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
  return MethodOf(options.method).Solve(inputs, options);
}

}  // namespace flightleak
