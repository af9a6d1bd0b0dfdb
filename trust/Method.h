// Which method a check or an estimate is for, and what each is built to reach:
// the standard method is first order along the land (its march lags the
// coefficients a step) and second order across the clearance; the accurate
// method is second order both ways.
#pragma once

#include <stdexcept>
#include <string>

#include "solver/Calculation.h"

namespace flightleak {

// Until the solver offers the accurate method, the choice lives here.
enum class Method { Standard, Accurate };

inline int DesignOrderAlongLand(Method method) {
  return method == Method::Standard ? 1 : 2;
}
inline int DesignOrderAcrossGap(Method /*method*/) {
  return 2;
}
inline std::string MethodText(Method method) {
  return method == Method::Standard ? "standard" : "accurate";
}

// Options that calculate with `method`. Throws std::invalid_argument for a
// method this build cannot calculate with.
inline CalculationOptions OptionsFor(Method method) {
  if (method != Method::Standard) {
    throw std::invalid_argument("the accurate method is not part of this build");
  }
  return {};
}

}  // namespace flightleak
