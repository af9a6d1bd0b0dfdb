// What each method is built to reach: the standard method is first order
// along the land (its march lags the coefficients a step) and second order
// across the clearance; the accurate method is second order both ways.
#pragma once

#include <string>

#include "solver/Calculation.h"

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

}  // namespace flightleak
