// The tests of the standard method name it: the default method is another.
// Standard<Options>() is a default-constructed CalculationOptions,
// CheckSettings, RefinementOptions, ... with the standard method set.
#pragma once

#include "solver/Calculation.h"

namespace flightleak::testing_files {

template <class Options>
Options Standard() {
  Options options;
  options.method = Method::Standard;
  return options;
}

inline CalculationOptions StandardOptions() {
  return Standard<CalculationOptions>();
}

// `request` (a RunRequest, a StudyPlan, ...) with the standard method set.
template <class Request>
Request WithStandard(Request request) {
  request.method = Method::Standard;
  return request;
}

}  // namespace flightleak::testing_files
