/*
 * Turns the result of a run into a JSON tree, in two steps. RunResultJson builds the tree with the
 * outcome, the work counts and one object per case; AddCaseChecksJson then adds the warnings and
 * dimensionless numbers to those case objects. The second step finds a case by its position, so it
 * has to be given the same RunResult as the first.
 */
#include "app/ResultJson.h"

#include "trust/Warnings.h"

namespace flightleak {

namespace {

// The solver's vectors are read from index 1, JSON arrays start at 0: station i ends up at out[i -
// 1], so station 1 is the first element.
nlohmann::json Stations(const StationVector& v) {
  nlohmann::json out = nlohmann::json::array();
  for (int i = 1; i <= kMaxStations; ++i) {
    out.push_back(v[i]);
  }
  return out;
}

// [node][station]: one array of 41 stations per node, node 1 at the flight.
nlohmann::json Table(const StationTable& t) {
  nlohmann::json out = nlohmann::json::array();
  for (int j = 1; j <= kMaxNodes; ++j) {
    nlohmann::json row = nlohmann::json::array();
    for (int i = 1; i <= kMaxStations; ++i) {
      row.push_back(t(j, i));
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed:
      return "completed";
    case RunOutcome::InputRejected:
      return "input-rejected";
    case RunOutcome::FileNotOpened:
      return "file-not-opened";
    case RunOutcome::AppendNotOpened:
      return "append-not-opened";
    case RunOutcome::WriteFailed:
      return "write-failed";
    case RunOutcome::CaseNotConverged:
      return "case-not-converged";
    case RunOutcome::FloatingPointFault:
      return "floating-point-fault";
    case RunOutcome::Interrupted:
      return "interrupted";
  }
  return "unknown";
}

nlohmann::json RunResultJson(const RunResult& result) {
  nlohmann::json out;
  out["outcome"] = OutcomeName(result.outcome);
  out["detail"] = result.detail;
  out["resultsFile"] = result.resultFileName;
  out["work"] = {{"viscosityEvaluations", result.work.viscosityEvaluations},
                 {"linearSolves", result.work.linearSolves},
                 {"maxNodeShearRateTrials", result.work.maxNodeShearRateTrials},
                 {"maxWallStressPasses", result.work.maxWallStressPasses},
                 {"maxGradientUpdates", result.work.maxGradientUpdates}};
  // Created as an array, not left null, so that a run that ended before its first case still gives
  // "cases": [].
  nlohmann::json cases = nlohmann::json::array();
  for (const CaseResult& c : result.cases) {
    nlohmann::json j;
    j["case"] = c.adiabatic ? "adiabatic flight" : "isothermal flight";
    j["converged"] = c.converged;
    j["marches"] = c.marches;
    j["leakageFlow"] = c.leakageFlow;
    j["units"] = {{"leakageFlow", "cm3/s per cm"}, {"x", "cm"},          {"pressure", "kgf/cm2"},
                  {"temperature", "degC"},         {"velocity", "cm/s"}, {"shearRate", "1/s"},
                  {"viscosity", "gf.s/cm2"}};
    // The tables are written for a converged case and the reason for one that was given up, never
    // both. A reader of the JSON must look at "converged" before it asks for "pressure" or
    // "reason".
    if (c.converged) {
      j["x"] = Stations(c.stationX);
      j["pressure"] = Stations(c.stationPressure);
      j["mixingCupTemperature"] = Stations(c.mixingCupTemp);
      j["temperature"] = Table(c.temperature);
      j["velocity"] = Table(c.velocity);
      j["shearRate"] = Table(c.shearRate);
      j["viscosity"] = Table(c.viscosity);
    } else {
      j["reason"] = c.notConvergedReason;
    }
    cases.push_back(std::move(j));
  }
  out["cases"] = std::move(cases);
  return out;
}

void AddCaseChecksJson(nlohmann::json& runJson, const RunResult& result) {
  const auto optional = [](const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
  };
  // Stations and nodes count from 1, so an index of 0 or below means no particular place and
  // becomes null.
  const auto place = [](int index) {
    return index > 0 ? nlohmann::json(index) : nlohmann::json(nullptr);
  };
  nlohmann::json& cases = runJson["cases"];
  // Entry k of the JSON belongs to result.cases[k], because RunResultJson appends the cases in
  // that order. The double bound stops at the shorter list; if runJson had no "cases", the lookup
  // above made a null entry of size 0 and nothing is added to it.
  for (std::size_t k = 0; k < result.cases.size() && k < cases.size(); ++k) {
    const CaseResult& c = result.cases[k];
    nlohmann::json warnings = nlohmann::json::array();
    for (const CaseWarning& w : c.warnings) {
      warnings.push_back({{"code", w.code},
                          {"message", w.message},
                          {"station", place(w.station)},
                          {"node", place(w.node)}});
    }
    // Needs the inputs the cases were calculated with, which RunCalculation keeps in result.inputs
    // once the texts have been read.
    const DimensionlessNumbers numbers = ComputeDimensionlessNumbers(result.inputs, c);
    nlohmann::json& j = cases[k];
    j["warnings"] = std::move(warnings);
    j["brinkman"] = optional(numbers.brinkman);
    j["viscous_heating_scale"] = numbers.heatingScale;
    j["graetz"] = optional(numbers.graetz);
  }
}

}  // namespace flightleak
