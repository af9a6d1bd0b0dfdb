/*
 * Builds the JSON of a single run or a study point from finished results, in the program's units.
 * Both entry points prepare an inputs object and pass through one shared builder, which turns each
 * result into a case object; they then add the outcome and their own keys. A single run's list is
 * first padded to two cases, so a run that stopped early still lists both. The checks are a
 * separate step on the finished object, matched to the results by position, and belong before any
 * conversion of units, which would otherwise miss the heating scale.
 */
#include "run/ResultJson.h"

#include <algorithm>
#include <cmath>

#include "base/InputNames.h"
#include "base/Version.h"
#include "solver/Geometry.h"
#include "solver/Method.h"
#include "trust/Warnings.h"

namespace flightleak {

namespace {

nlohmann::json Stations(const StationVector& v) {
  nlohmann::json out = nlohmann::json::array();
  // Stations count from 1 and JSON arrays from 0, so element 0 is station 1.
  for (int i = 1; i <= kMaxStations; ++i) {
    out.push_back(v[i]);
  }
  return out;
}

// [node][station]: one array of 41 stations per node, node 1 at the flight.
nlohmann::json Table(const StationTable& t) {
  nlohmann::json out = nlohmann::json::array();
  for (int j = 1; j <= kMaxNodes; ++j) {
    // The node is the outer index: with 41 stations, element [10][40] is node 11 at the last
    // station.
    nlohmann::json row = nlohmann::json::array();
    for (int i = 1; i <= kMaxStations; ++i) {
      row.push_back(t(j, i));
    }
    out.push_back(std::move(row));
  }
  return out;
}

nlohmann::json Optional(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// `inputs` null: a run whose inputs were refused, whose cases never ran.
nlohmann::json CaseJson(const CaseResult& c, int number, const CalculationInputs* inputs,
                        ClearanceModel model) {
  nlohmann::json j;
  j["case"] = number;
  j["thermal_case"] = c.adiabatic ? "adiabatic_flight" : "isothermal_flight";
  j["outcome"] = OutcomeName(c.outcome);
  j["converged"] = c.converged;
  j["marches"] = c.marches;
  j["detail"] = c.detail;
  nlohmann::json units = nlohmann::json::object();
  // The labels do not depend on convergence or model, so they can name keys the case does not
  // hold, such as along_velocity under the circumferential model.
  for (const CaseJsonKey& key : kCaseJsonKeys) {
    units[key.key] = OutputUnitOf(key.quantity, UnitSystem::Report).label;
  }
  j["units"] = std::move(units);
  // The pointer is tested first because ComparableLeakageOf takes the inputs by reference. Null
  // inputs leave the comparable flows null in the JSON.
  const std::optional<ComparableLeakage> comparable =
      inputs != nullptr ? ComparableLeakageOf(c, *inputs, model) : std::nullopt;
  if (c.converged) {
    j[kLeakageFlowKey.key] = c.leakageFlow;
    // perFlightLength is a plain double, so it is wrapped to give both arms of the conditional one
    // type. perTurn and alongFlight are optional already and may be empty even when comparable is
    // set.
    j[kLeakagePerFlightKey.key] =
        Optional(comparable ? std::optional<double>(comparable->perFlightLength) : std::nullopt);
    j[kLeakagePerTurnKey.key] = Optional(comparable ? comparable->perTurn : std::nullopt);
    j[kAlongFlightFlowKey.key] = Optional(comparable ? comparable->alongFlight : std::nullopt);
    // The summary the method took on its own grid, of which the tables
    // below may be a sample.
    j[kExitMixingCupKey.key] = c.exitMixingCupTemp;
    j[kMaxTempKey.key] = c.maxTemp;
    j[kMaxTempXKey.key] = c.maxTempX;
    j[kMaxTempYKey.key] = c.maxTempY;
    // and that grid: strips across the clearance, steps along the land
    j["grid"] = {{"strips", c.grid.strips}, {"steps", c.grid.steps}};
    j[kStationXKey.key] = Stations(c.stationX);
    j[kPressureKey.key] = Stations(c.stationPressure);
    j[kMixingCupKey.key] = Stations(c.mixingCupTemp);
    j[kTemperatureKey.key] = Table(c.temperature);
    j[kVelocityKey.key] = Table(c.velocity);
    j[kShearRateKey.key] = Table(c.shearRate);
    j[kViscosityKey.key] = Table(c.viscosity);
    if (model != ClearanceModel::Circumferential) {
      j[kAlongVelocityKey.key] = Table(c.alongVelocity);
    }
  } else {
    // Without convergence these flows are null, while the summary temperatures, the grid and the
    // station tables are left out altogether, so a reader has to look at "converged" before asking
    // for them.
    j[kLeakageFlowKey.key] = nullptr;
    j[kLeakagePerFlightKey.key] = nullptr;
    j[kLeakagePerTurnKey.key] = nullptr;
    j[kAlongFlightFlowKey.key] = nullptr;
  }
  return j;
}

// The keys every calculation carries, in one place for the single run and
// the study points.
nlohmann::json CalculationJson(nlohmann::json inputs, Method method, ClearanceModel model,
                               const CalculationInputs* values, const SearchBounds& bounds,
                               int maxMarches, const std::vector<CaseResult>& cases,
                               const WorkCounters& work) {
  nlohmann::json out;
  out["schema_version"] = kJsonSchemaVersion;
  out["program"] = {{"name", "flightleak"}, {"version", ProgramVersion()}};
  out["method"] = MethodName(method);
  out["model"] = ModelName(model);
  out["inputs"] = std::move(inputs);
  out["march_limit"] = maxMarches;
  out["search_bounds"] = {{"node_shear_rate_trials", bounds.nodeShearRateTrials},
                          {"wall_stress_passes", bounds.wallStressPasses},
                          {"gradient_updates", bounds.gradientUpdates},
                          {"viscosity_evaluations", bounds.viscosityEvaluations}};
  out["work"] = {{"viscosity_evaluations", work.viscosityEvaluations},
                 {"linear_solves", work.linearSolves},
                 {"max_node_shear_rate_trials", work.maxNodeShearRateTrials},
                 {"max_wall_stress_passes", work.maxWallStressPasses},
                 {"max_gradient_updates", work.maxGradientUpdates}};
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // The case number comes from the position in the list, not from the result, so the order of
    // the list matters.
    list.push_back(CaseJson(cases[k], static_cast<int>(k) + 1, values, model));
  }
  out["cases"] = std::move(list);
  return out;
}

nlohmann::json InputJson(double value, std::size_t field) {
  return {{"value", value}, {"unit", kInputNames[field].unit}};
}

}  // namespace

nlohmann::json InputsJson(const CalculationInputs& inputs) {
  nlohmann::json out = nlohmann::json::object();
  for (int field = 0; field < kInputCount; ++field) {
    const auto k = static_cast<std::size_t>(field);
    out[kInputNames[k].key] = InputJson(InputValue(inputs, field), k);
  }
  return out;
}

nlohmann::json RunResultJson(const RunRequest& request, const RunResult& result) {
  // The numbers used: those the run read, or, when it refused its inputs,
  // the request's values; an input without one shows as null with its text.
  const bool read = result.outcome != Outcome::InputRejected;
  nlohmann::json inputs = nlohmann::json::object();
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    // The first arm is converted to a set optional; the request's value may be empty, and then the
    // typed text is written instead.
    const std::optional<double> value =
        read ? InputValue(result.inputs, static_cast<int>(k)) : request.inputValues[k];
    nlohmann::json entry;
    if (value) {
      entry = InputJson(*value, k);
    } else {
      entry = {{"value", nullptr}, {"unit", kInputNames[k].unit}, {"text", request.inputTexts[k]}};
    }
    inputs[kInputNames[k].key] = std::move(entry);
  }
  // Both cases always: the one a fault or an interruption ended says so,
  // those the run did not reach are not_run.
  std::vector<CaseResult> cases = result.cases;
  const bool ended = result.outcome == Outcome::Fault || result.outcome == Outcome::Interrupted;
  // Padding goes by position: the first case added after the run's own takes the fault or
  // interruption with its detail, and a later one stays not_run. A fault with one case in the
  // result makes case 2 the fault; a fault with none makes case 1 the fault and case 2 not_run. A
  // case added to an empty list is the adiabatic one.
  while (cases.size() < 2) {
    CaseResult missing;
    missing.adiabatic = cases.empty();
    missing.outcome = CaseOutcome::NotRun;
    if (ended && cases.size() == result.cases.size()) {
      missing.outcome =
          result.outcome == Outcome::Fault ? CaseOutcome::Fault : CaseOutcome::Interrupted;
      missing.detail = result.detail;
    }
    cases.push_back(std::move(missing));
  }
  // The limit is reported after clamping, so a request outside the range shows the nearest bound
  // instead of the number asked for.
  const int limit = std::clamp(request.maxMarches, kMinMarchLimit, kMaxMarchLimit);
  nlohmann::json out =
      CalculationJson(std::move(inputs), request.method, request.model,
                      read ? &result.inputs : nullptr, request.bounds, limit, cases, result.work);
  out["outcome"] = OutcomeName(result.outcome);
  out["detail"] = result.detail;
  out["results_file"] = result.resultFileName;
  return out;
}

nlohmann::json StudyPointJson(std::uint64_t point, const CalculationInputs& inputs,
                              const CalculationOptions& options, const CalculationResult& result) {
  const int limit = std::clamp(options.maxMarches, kMinMarchLimit, kMaxMarchLimit);
  nlohmann::json out = CalculationJson(InputsJson(inputs), options.method, options.model, &inputs,
                                       options.standard.bounds, limit, result.cases, result.work);
  // The point's outcome: completed when both cases are, else that of the
  // case that failed.
  CaseOutcome outcome = CaseOutcome::Completed;
  // The first case that did not complete names the outcome: when both failed, the point reports
  // that of case 1.
  for (const CaseResult& c : result.cases) {
    if (c.outcome != CaseOutcome::Completed) {
      outcome = c.outcome;
      break;
    }
  }
  out["point"] = point;
  out["outcome"] = OutcomeName(outcome);
  return out;
}

std::optional<ComparableLeakage> ComparableLeakageOf(const CaseResult& c,
                                                     const CalculationInputs& inputs,
                                                     ClearanceModel model) {
  if (!c.converged) {
    return std::nullopt;
  }
  ComparableLeakage out;
  out.perFlightLength = LeakageFlowPerFlightLength(c.leakageFlow, inputs, model);
  // An undefined flow per turn arrives as NaN and becomes an empty optional here, so callers test
  // for presence instead of for NaN.
  if (const double perTurn = LeakageFlowPerTurn(c.leakageFlow, inputs, model);
      !std::isnan(perTurn)) {
    out.perTurn = perTurn;
  }
  if (model != ClearanceModel::Circumferential) {
    out.alongFlight = c.alongFlightFlow;
  }
  return out;
}

void AddCaseChecksJson(nlohmann::json& runJson, const RunResult& result) {
  const auto optional = [](const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
  };
  const auto place = [](int index) {
    // Stations and nodes count from 1, so an index of 0 means no particular place.
    return index > 0 ? nlohmann::json(index) : nlohmann::json(nullptr);
  };
  nlohmann::json& cases = runJson["cases"];
  // RunResultJson copies the run's cases first and appends its padding after them, so index k is
  // the same case in both lists. Stopping at the shorter one leaves padded cases without these
  // keys: with one case in the result and two in the JSON, case 2 gets no "warnings".
  for (std::size_t k = 0; k < result.cases.size() && k < cases.size(); ++k) {
    const CaseResult& c = result.cases[k];
    nlohmann::json warnings = nlohmann::json::array();
    for (const CaseWarning& w : c.warnings) {
      warnings.push_back({{"code", w.code},
                          {"message", w.message},
                          {"station", place(w.station)},
                          {"node", place(w.node)},
                          {"serious", w.serious}});
    }
    const DimensionlessNumbers numbers = ComputeDimensionlessNumbers(result.inputs, c);
    nlohmann::json& j = cases[k];
    j["warnings"] = std::move(warnings);
    j["brinkman"] = optional(numbers.brinkman);
    // Not optional, unlike its two neighbours, so a number is written here even for a case that
    // did not converge.
    j["viscous_heating_scale"] = numbers.heatingScale;
    j["graetz"] = optional(numbers.graetz);
  }
}

}  // namespace flightleak
