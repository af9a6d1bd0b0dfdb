#include "run/RefinementJson.h"

namespace flightleak {

namespace {

void AddQuantity(nlohmann::json& out, const std::string& q, const ConvergenceEstimate& e) {
  out[q + "_by_grid"] = e.byGrid;
  out[q + "_observed_order"] =
      e.observedOrder.has_value() ? nlohmann::json(*e.observedOrder) : nlohmann::json(nullptr);
  out[q + "_clean_order"] = e.cleanOrder;
  out[q + "_order_used"] = e.orderUsed;
  out["extrapolated_" + q] = e.extrapolated;
  out[q + "_error"] = e.error;
  out[q + "_relative_error"] = e.relativeError;
  out[q + "_tolerance_part"] = e.tolerancePart;
  out[q + "_grid_part"] = e.gridPart;
}

}  // namespace

nlohmann::json RefinementJson(const Refinement& refinement, const CaseRefinement& c) {
  nlohmann::json out;
  out["available"] = c.available;
  out["tolerance_tightening"] = refinement.tightening;
  nlohmann::json grids = nlohmann::json::array();
  for (const GridSize& g : c.grids) {
    grids.push_back({{"strips", g.strips}, {"steps", g.steps}});
  }
  out["grids"] = std::move(grids);
  if (!c.available) {
    out["detail"] = c.detail;
    return out;
  }
  out["marches_by_grid"] = c.marches;
  AddQuantity(out, "leakage_flow", c.leakageFlow);
  AddQuantity(out, "exit_mixing_cup_temp", c.exitMixingCupTemp);
  AddQuantity(out, "max_temp", c.maxTemp);
  return out;
}

}  // namespace flightleak
