// What each method is built to reach, as its traits say (solver/Method.h).
#pragma once

#include <string>

#include "solver/Calculation.h"
#include "solver/Method.h"

namespace flightleak {

inline int DesignOrderAlongLand(Method method) {
  return TraitsOf(method).orderAlong;
}
inline int DesignOrderAcrossGap(Method method) {
  return TraitsOf(method).orderAcross;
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
