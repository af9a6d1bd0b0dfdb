/*
 * Turns a finished calculation into what a front end shows: warnings on the cases, the reason a
 * run gave up, an accuracy estimate and JSON. CheckCases changes the cases in place, so it belongs
 * before the JSON functions, which take the checks' fields from those cases. RefineRunCases leaves
 * its input alone and returns a separate Refinement, which CheckedRunJson accepts as an optional
 * argument. No state is kept between calls.
 */
#include "run/RunFinish.h"

#include <algorithm>

#include "materials/MeasuredUnits.h"
#include "report/NumberText.h"
#include "run/JsonUnits.h"
#include "run/RefinementJson.h"
#include "run/ResultJson.h"
#include "solver/Method.h"

namespace flightleak {

void CheckCases(std::vector<CaseResult>& cases, const CalculationInputs& inputs,
                const CheckSettings& checks, UnitSystem units) {
  // The warnings have to exist before their numbers can be put into other units, so this order
  // matters.
  ApplyChecks(cases, inputs, checks);
  ShowMeasuredIn(cases, units);
}

std::optional<GivenUpExplanation> ExplainGivenUp(const RunResult& result, Method method,
                                                 int maxMarches, UnitSystem units, char separator,
                                                 ClearanceModel model) {
  // The empty test also protects the call of back() below.
  if (result.outcome != Outcome::NotConverged || result.cases.empty()) {
    return std::nullopt;
  }
  const CaseResult& c = result.cases.back();
  const OutputUnit& flowUnit = OutputUnitOf(Quantity::LeakageFlow, units);
  GivenUpExplanation explanation;
  explanation.what =
      std::string(c.adiabatic ? "case 1 (adiabatic flight)" : "case 2 (isothermal flight)") +
      " gave up after " + std::to_string(c.marches) + (c.marches == 1 ? " march" : " marches") +
      ", the last at a leakage flow of " +
      FloatText(flowUnit.Apply(c.leakageFlow), FloatKind::General, 6, kNoLeastExponentDigits,
                separator) +
      " " + flowUnit.label + " of " + ModelLeakageLength(model);
  if (!c.notConvergedReason.empty()) {
    explanation.what += ": " + c.notConvergedReason;
  }
  // At kMaxMarchLimit the field stays empty, so a caller does not suggest a raise that cannot be
  // made.
  if (c.givenUpBy == GivenUpBy::MarchLimit && maxMarches < kMaxMarchLimit) {
    explanation.marchLimit = maxMarches;
  }
  if (!TraitsOf(method).backFlow) {
    for (const CaseMethod* m : Methods()) {
      if (m->Traits().backFlow) {
        explanation.backFlowMethods.push_back(m->Traits().handle());
      }
    }
  }
  return explanation;
}

Refinement RefineRunCases(const CalculationInputs& inputs, const std::vector<CaseResult>& cases,
                          const RunRefinementSettings& settings) {
  // The default options carry none of the run's settings, neither its cancel flag nor its
  // callback.
  if (cases.empty() || !cases.front().converged) {
    return RefineCalculation(inputs, cases, RefinementOptions{});
  }
  RefinementOptions options;
  options.method = settings.method;
  options.bounds = settings.bounds;
  options.cancel = settings.cancel;
  options.beforeStation = settings.beforeStation;
  // Takes the larger limit, so a run with a low limit does not lower the refinement's own; the
  // settings' default of 0 leaves it as it is.
  options.maxMarches = std::max(options.maxMarches, settings.maxMarches);
  return RefineCalculation(inputs, cases, options);
}

nlohmann::json CheckedRunJson(const RunRequest& request, const RunResult& result, UnitSystem units,
                              const Refinement* refinement) {
  nlohmann::json json = RunResultJson(request, result);
  // The checks' fields are added before the conversion and the refinement after it, so the
  // conversion does not touch the refinement's numbers.
  AddCaseChecksJson(json, result);
  ConvertRunJsonUnits(json, units);
  if (refinement != nullptr) {
    // Stops at the shorter list: with two cases and one estimate, only the first case gets a
    // refinement object.
    for (std::size_t k = 0; k < json["cases"].size() && k < refinement->cases.size(); ++k) {
      json["cases"][k]["refinement"] = RefinementJson(*refinement, refinement->cases[k]);
    }
  }
  return json;
}

nlohmann::json CheckedStudyPointJson(std::uint64_t point, const CalculationInputs& inputs,
                                     const CalculationOptions& options,
                                     const CalculationResult& result, UnitSystem units,
                                     std::span<const std::optional<RefinedLeakage>> refined) {
  nlohmann::json json = StudyPointJson(point, inputs, options, result);
  // A temporary RunResult, because AddCaseChecksJson takes one; only its inputs and cases are
  // filled.
  RunResult checked;
  checked.inputs = inputs;
  checked.cases = result.cases;
  AddCaseChecksJson(json, checked);
  // Unlike the refinement in CheckedRunJson, these two numbers go in before the conversion, in the
  // program's units. A case whose entry is empty gets neither key.
  for (std::size_t k = 0; k < json["cases"].size() && k < refined.size(); ++k) {
    if (refined[k]) {
      json["cases"][k]["refined_leakage_flow"] = refined[k]->refinedLeakageFlow;
      json["cases"][k]["leakage_flow_relative_error"] = refined[k]->leakageFlowRelativeError;
    }
  }
  if (units != UnitSystem::Report) {
    ConvertRunJsonUnits(json, units);
  }
  return json;
}

}  // namespace flightleak
