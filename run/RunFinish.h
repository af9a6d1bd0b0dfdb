// What follows a calculation, the same for the command line, a study and
// Python: the checks' warnings with their numbers in the units asked for,
// the accuracy estimate, and the JSON of the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "materials/Units.h"
#include "run/RunCommand.h"
#include "solver/Calculation.h"
#include "trust/Refinement.h"
#include "trust/Warnings.h"

namespace flightleak {

// Fills every case's warnings (ApplyChecks) and shows the measured numbers
// of the warnings and details in `units`.
void CheckCases(std::vector<CaseResult>& cases, const CalculationInputs& inputs,
                const CheckSettings& checks, UnitSystem units);

// Why the last case of a run that did not converge was given up, and what
// may help: the lines the command line prints after its fixed message and the
// text the window shows under its message box, each in its own words for
// the options.
struct GivenUpExplanation {
  // "case 2 (isothermal flight) gave up after 21 marches, the last at a
  // leakage flow of 0.0412 cm3/s per cm of axial length: REASON" (of flight
  // length for the helical model; no REASON part
  // when the case gives none)
  std::string what;
  // Given up by the march limit while a larger one could be set: the limit
  // the run had.
  std::optional<int> marchLimit;
  // The methods that follow back flow and reverse flow, when the run's
  // method does not.
  std::vector<Method> backFlowMethods;
};

// What helps whatever the method.
inline constexpr char kUsualInputsHelp[] =
    "inputs nearer the usual (a clearance, screw speed or back pressure far from it drives the "
    "melt where the method cannot follow it), and viscosity coefficients that hold at these "
    "temperatures and shear rates";

// The explanation of a run that ended NotConverged with cases, for the run's
// method and march limit, its leakage flow in `units` written with
// `separator`; nothing for any other run.
std::optional<GivenUpExplanation> ExplainGivenUp(
    const RunResult& result, Method method, int maxMarches, UnitSystem units, char separator,
    ClearanceModel model = ClearanceModel::Circumferential);

// How the cases of a run are refined: the run's method and search bounds,
// and its march limit when that is above the refinement's own.
struct RunRefinementSettings {
  Method method = Method::Standard;
  SearchBounds bounds;
  int maxMarches = 0;
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(const GridSize&)> beforeStation;
};

// The accuracy estimate of the cases of a run, in the program's units. Every
// case gets one; when the first case did not converge (or there is none),
// each is not available and no tight solve is made.
Refinement RefineRunCases(const CalculationInputs& inputs, const std::vector<CaseResult>& cases,
                          const RunRefinementSettings& settings);

// The JSON of a run with its checks' fields, in `units`; with each case's
// `refinement` object when a refinement is given (in the same units).
nlohmann::json CheckedRunJson(const RunRequest& request, const RunResult& result, UnitSystem units,
                              const Refinement* refinement = nullptr);

// The JSON of one point of a study with the checks' fields of a run's, in
// `units` (the program's units name no unit system); each case k with its
// refinement estimate's two numbers when refined[k] holds one.
nlohmann::json CheckedStudyPointJson(std::uint64_t point, const CalculationInputs& inputs,
                                     const CalculationOptions& options,
                                     const CalculationResult& result, UnitSystem units,
                                     std::span<const std::optional<RefinedLeakage>> refined = {});

}  // namespace flightleak
