// What each method is built to reach: the standard method is first order
// along the land (its march lags the coefficients a step) and second order
// across the clearance; the accurate method is second order both ways.
#pragma once

#include <string>

#include "solver/Calculation.h"
#include "solver/accurate/AccurateMethod.h"

namespace flightleak {

inline int DesignOrderAlongLand(Method method) {
  return method == Method::Standard ? 1 : 2;
}
inline int DesignOrderAcrossGap(Method /*method*/) {
  return 2;
}
inline std::string MethodText(Method method) {
  return MethodName(method);
}

// Options that calculate with `method`, the rest as CalculationOptions{}.
inline CalculationOptions OptionsFor(Method method) {
  CalculationOptions options;
  options.method = method;
  return options;
}

// Calculate on options.grid as given, whatever the method: the accurate
// method's default grid is error-controlled (see AccurateMethod.h), and the
// refinements and verification solve the grids they name, GridSize{}
// included.
inline CalculationResult CalculateOnGivenGrid(const CalculationInputs& inputs,
                                              const CalculationOptions& options) {
  return options.method == Method::Accurate ? accurate::CalculateOnGrid(inputs, options)
                                            : Calculate(inputs, options);
}

}  // namespace flightleak
