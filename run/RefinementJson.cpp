/*
 * Writes the grid refinement of one case as JSON. RefinementJson adds what is common to the case,
 * then calls AddQuantity once per quantity, which nests two DirectionJson objects and also writes
 * flat summary keys beside them. An estimate that could not be made shows as null with a reason,
 * not as a missing key.
 */
#include "run/RefinementJson.h"

namespace flightleak {

namespace {

nlohmann::json GridsJson(const std::array<GridSize, 3>& grids) {
  nlohmann::json out = nlohmann::json::array();
  for (const GridSize& g : grids) {
    out.push_back({{"strips", g.strips}, {"steps", g.steps}});
  }
  return out;
}

nlohmann::json DirectionJson(const std::array<GridSize, 3>& grids, const DirectionEstimate& d) {
  nlohmann::json out;
  out["grids"] = GridsJson(grids);
  out["values"] = d.values;
  out["observed_order"] =
      d.observedOrder.has_value() ? nlohmann::json(*d.observedOrder) : nlohmann::json(nullptr);
  out["design_order"] = d.designOrder;
  out["asymptotic"] = d.asymptotic;
  if (d.asymptotic) {
    out["error"] = d.error;
    out["error_interval"] = {d.errorLow, d.errorHigh};
  } else {
    out["error"] = nullptr;
    out["error_interval"] = nullptr;
    out["reason"] = d.reason;
  }
  return out;
}

void AddQuantity(nlohmann::json& out, const std::string& q, const CaseRefinement& c,
                 const ConvergenceEstimate& e) {
  nlohmann::json o;
  o["result"] = e.result;
  o["tolerance_part"] = e.tolerancePart;
  o["along_land"] = DirectionJson(c.alongGrids, e.alongLand);
  o["across_gap"] = DirectionJson(c.acrossGrids, e.acrossGap);
  if (e.estimate.has_value()) {
    const ErrorInterval& i = *e.estimate;
    // The error is the result minus the true value, so the true value is the result minus the
    // error and the ends swap: a result of 10 with errors from 0.1 to 0.3 gives the interval 9.7
    // to 9.9.
    o["estimate"] = {{"error_interval", {i.low, i.high}},
                     {"value_interval", {e.result - i.high, e.result - i.low}},
                     {"refined", i.refined},
                     {"relative_error", i.relativeError}};
    // Subtracting two converted values cancels a unit's offset, so this fits tolerancePart after a
    // conversion too. With an error of 0.2 and a tolerance part of 0.05, the grid part is 0.15.
    const double error = e.result - i.refined;
    out["extrapolated_" + q] = i.refined;
    out[q + "_error"] = error;
    out[q + "_relative_error"] = i.relativeError;
    out[q + "_tolerance_part"] = e.tolerancePart;
    out[q + "_grid_part"] = error - e.tolerancePart;
  } else {
    o["estimate"] = nullptr;
    o["reason"] = e.reason;
    // The same keys as in the branch above; a summary key added to one has to be added to the
    // other.
    for (const std::string& key : {"extrapolated_" + q, q + "_error", q + "_relative_error",
                                   q + "_tolerance_part", q + "_grid_part"}) {
      out[key] = nullptr;
    }
  }
  out[q] = std::move(o);
}

}  // namespace

nlohmann::json RefinementJson(const Refinement& refinement, const CaseRefinement& c) {
  nlohmann::json out;
  out["available"] = c.available;
  out["method"] = MethodText(refinement.method);
  out["tolerance_tightening"] = refinement.tightening;
  nlohmann::json grids = nlohmann::json::array();
  for (const GridSize& g : RefinementGrids()) {
    grids.push_back({{"strips", g.strips}, {"steps", g.steps}});
  }
  out["grids"] = std::move(grids);
  // The early return leaves out marches_by_grid and the keys of the three quantities altogether.
  if (!c.available) {
    out["detail"] = c.detail;
    return out;
  }
  out["marches_by_grid"] = c.marches;
  AddQuantity(out, "leakage_flow", c, c.leakageFlow);
  AddQuantity(out, "exit_mixing_cup_temp", c, c.exitMixingCupTemp);
  AddQuantity(out, "max_temp", c, c.maxTemp);
  return out;
}

}  // namespace flightleak
