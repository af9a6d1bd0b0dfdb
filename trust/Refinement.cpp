#include "trust/Refinement.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace flightleak {

namespace {

using ld = long double;

constexpr double kCleanOrderMin = 0.5;
constexpr double kCleanOrderMax = 3.0;

std::string CaseName(bool adiabatic) {
  return adiabatic ? "case 1 (adiabatic flight)" : "case 2 (isothermal flight)";
}

}  // namespace

ConvergenceEstimate EstimateConvergence(const std::array<double, 3>& byGrid, double specified) {
  ConvergenceEstimate e;
  e.byGrid = byGrid;
  e.specified = specified;
  const ld f1 = byGrid[0], f2 = byGrid[1], f4 = byGrid[2];
  const ld coarseDifference = f1 - f2;
  const ld fineDifference = f2 - f4;
  if (coarseDifference != 0.0L && fineDifference != 0.0L) {
    const ld ratio = coarseDifference / fineDifference;
    if (ratio > 0.0L) {
      e.observedOrder = static_cast<double>(std::log2(ratio));
    }
  }
  e.cleanOrder = e.observedOrder.has_value() && *e.observedOrder >= kCleanOrderMin &&
                 *e.observedOrder <= kCleanOrderMax &&
                 std::fabs(fineDifference) < std::fabs(coarseDifference);
  e.orderUsed = e.cleanOrder ? *e.observedOrder : 1.0;
  e.extrapolated =
      static_cast<double>(f4 + (f4 - f2) / (std::exp2(static_cast<ld>(e.orderUsed)) - 1.0L));
  e.error = static_cast<double>(static_cast<ld>(specified) - e.extrapolated);
  e.relativeError =
      e.extrapolated != 0.0 ? static_cast<double>(static_cast<ld>(e.error) / e.extrapolated) : 0.0;
  e.tolerancePart = static_cast<double>(static_cast<ld>(specified) - f1);
  e.gridPart = static_cast<double>(f1 - e.extrapolated);
  return e;
}

Refinement RefineCalculation(const CalculationInputs& inputs,
                             const std::vector<CaseResult>& specified,
                             const RefinementOptions& options) {
  Refinement r;
  r.tightening = options.tightening;
  std::array<CalculationResult, 3> tight;
  const bool anySpecified = std::any_of(specified.begin(), specified.end(),
                                        [](const CaseResult& c) { return c.converged; });
  if (anySpecified) {
    for (std::size_t g = 0; g < kRefinementFactors.size(); ++g) {
      CalculationOptions o;
      o.bounds = options.bounds;
      o.grid = GridSize::Scaled(kRefinementFactors[g]);
      o.tolerances = SearchTolerances{}.Tightened(options.tightening);
      o.maxMarches = std::max(options.maxMarches, kMinMarchLimit);
      o.cancel = options.cancel;
      tight[g] = Calculate(inputs, o);
      r.work.viscosityEvaluations += tight[g].work.viscosityEvaluations;
      r.work.linearSolves += tight[g].work.linearSolves;
      r.work.maxNodeShearRateTrials =
          std::max(r.work.maxNodeShearRateTrials, tight[g].work.maxNodeShearRateTrials);
      r.work.maxWallStressPasses =
          std::max(r.work.maxWallStressPasses, tight[g].work.maxWallStressPasses);
      r.work.maxGradientUpdates =
          std::max(r.work.maxGradientUpdates, tight[g].work.maxGradientUpdates);
      if (!tight[g].cases[0].converged) {
        break;  // the finer grids would start from nothing better
      }
    }
  }

  for (std::size_t k = 0; k < 2; ++k) {
    CaseRefinement c;
    c.adiabatic = k == 0;
    for (std::size_t g = 0; g < kRefinementFactors.size(); ++g) {
      c.grids[g] = GridSize::Scaled(kRefinementFactors[g]);
    }
    if (k >= specified.size() || !specified[k].converged) {
      c.detail = "the specified " + CaseName(c.adiabatic) + " did not complete";
      r.cases.push_back(std::move(c));
      continue;
    }
    std::array<double, 3> flow{}, mixingCup{}, maxTemp{};
    bool complete = true;
    for (std::size_t g = 0; g < kRefinementFactors.size() && complete; ++g) {
      if (tight[g].cases.size() <= k || !tight[g].cases[k].converged) {
        const CaseResult* failed = tight[g].cases.size() > k ? &tight[g].cases[k] : nullptr;
        c.detail = "the tight solve of " + CaseName(c.adiabatic) + " on the " + c.grids[g].text() +
                   " grid did not complete" +
                   (failed != nullptr && !failed->detail.empty() ? ": " + failed->detail : "");
        complete = false;
        break;
      }
      const CaseResult& t = tight[g].cases[k];
      c.marches[g] = t.marches;
      flow[g] = t.leakageFlow;
      mixingCup[g] = t.exitMixingCupTemp;
      maxTemp[g] = t.maxTemp;
    }
    if (complete) {
      const CaseResult& s = specified[k];
      c.available = true;
      c.leakageFlow = EstimateConvergence(flow, s.leakageFlow);
      c.exitMixingCupTemp = EstimateConvergence(mixingCup, s.exitMixingCupTemp);
      c.maxTemp = EstimateConvergence(maxTemp, s.maxTemp);
    }
    r.cases.push_back(std::move(c));
  }
  return r;
}

std::optional<RefinedLeakage> RefinedLeakageOf(const CaseRefinement& refinement) {
  if (!refinement.available) {
    return std::nullopt;
  }
  return RefinedLeakage{refinement.leakageFlow.extrapolated, refinement.leakageFlow.relativeError};
}

namespace {

void QuantityText(std::ostringstream& out, const char* name, const char* unit,
                  const CaseRefinement& c, const ConvergenceEstimate& e) {
  out.precision(7);
  out << "  " << name << " (" << unit << "), tight tolerances:";
  for (std::size_t g = 0; g < c.grids.size(); ++g) {
    out << (g == 0 ? " " : ", ") << e.byGrid[g] << " (" << c.grids[g].text() << ")";
  }
  out << "\n    ";
  out.precision(3);
  if (e.cleanOrder) {
    out << "observed order " << *e.observedOrder;
  } else if (e.observedOrder.has_value()) {
    out << "observed order " << *e.observedOrder << " is not clean: order 1 assumed";
  } else {
    out << "no observed order (the differences do not shrink): order 1 assumed";
  }
  out.precision(7);
  out << "; extrapolated " << e.extrapolated << "\n    specified " << e.specified;
  out.precision(3);
  out << ": error " << e.error << " (" << e.relativeError * 100.0 << "%) = tolerances "
      << e.tolerancePart << " + grid " << e.gridPart << "\n";
}

}  // namespace

std::string RefinementText(const Refinement& refinement) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "Refinement: search tolerances tightened " << refinement.tightening << "-fold\n";
  for (const CaseRefinement& c : refinement.cases) {
    out << (c.adiabatic ? "Case 1 (adiabatic flight)" : "Case 2 (isothermal flight)");
    if (!c.available) {
      out << ": no estimate, " << c.detail << "\n";
      continue;
    }
    out << "\n";
    QuantityText(out, "leakage flow", "cm3/s per cm", c, c.leakageFlow);
    QuantityText(out, "exit mixing-cup temperature", "degC", c, c.exitMixingCupTemp);
    QuantityText(out, "highest temperature", "degC", c, c.maxTemp);
  }
  return out.str();
}

}  // namespace flightleak
