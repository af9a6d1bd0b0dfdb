/*
 * Measures how far a run's result depends on its grid and tolerances, by solving the same inputs
 * again on five grids with tighter tolerances and comparing the values. RefineCalculation makes
 * the solves and collects each quantity by grid index; EstimateConvergence splits the five values
 * into two directions, and EstimateDirection judges each triple and bounds its error. PeakAtEntry
 * then withdraws the estimate where equal values would pass for convergence. The index order of
 * RefinementGrids ties these steps together: 0 to 2 refine along the land, 2 to 4 across the
 * clearance, and grid 2 serves both. RefinedLeakageOf and RefinementText only read the finished
 * structure.
 */
#include "trust/Refinement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

namespace flightleak {

namespace {

using ld = long double;

std::string CaseName(bool adiabatic) {
  return adiabatic ? "case 1 (adiabatic flight)" : "case 2 (isothermal flight)";
}

// The error of the coarsest of three values from their first difference and
// an order p: (f1 - f2) 2^p / (2^p - 1).
ld RichardsonError(ld coarseDifference, ld p) {
  // With p = 1 the factor r / (r - 1) is 2, with p = 2 it is 4/3, so a lower order gives a larger
  // error. p must not be 0, where the divisor vanishes.
  const ld r = std::exp2(p);
  return coarseDifference * r / (r - 1.0L);
}

std::string Fixed(double value, int digits) {
  char buffer[64];
  // The %g format counts significant digits, not decimals: 3 digits turn 12.345 into 12.3.
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

}  // namespace

void PeakAtEntry(ConvergenceEstimate& e) {
  const std::string reason =
      "the highest temperature is the entry temperature on every grid, which no grid refines: "
      "the true peak inside the clearance may lie above it (the result is only a lower bound)";
  // EstimateDirection takes three equal values as settled with zero error, so that verdict is
  // undone here in both directions. The values themselves stay for the report.
  for (DirectionEstimate* d : {&e.alongLand, &e.acrossGap}) {
    d->asymptotic = false;
    d->reason = "the values are the entry temperature on every grid";
    d->error = d->errorLow = d->errorHigh = 0.0;
  }
  e.estimate.reset();
  e.reason = reason;
}

DirectionEstimate EstimateDirection(const std::array<double, 3>& values, int designOrder) {
  DirectionEstimate d;
  d.values = values;
  d.designOrder = designOrder;
  const ld coarse = static_cast<ld>(values[0]) - values[1];
  const ld fine = static_cast<ld>(values[1]) - values[2];
  // Tested before any ratio is formed, since 0 / 0 has no order. The errors keep their zero
  // defaults and observedOrder stays empty, so asymptotic does not imply that an order exists.
  if (coarse == 0.0L && fine == 0.0L) {
    d.asymptotic = true;  // settled: nothing changes with the grid
    return d;
  }
  // A positive ratio means both differences have the same sign. Values 1.7, 1.3, 1.1 give
  // differences 0.4 and 0.2, ratio 2 and order 1. A NaN value fails the comparison and leaves the
  // order empty.
  if (coarse != 0.0L && fine != 0.0L && coarse / fine > 0.0L) {
    d.observedOrder = static_cast<double>(std::log2(coarse / fine));
  }
  const ld pd = designOrder;
  // This test must come first, because the last one dereferences observedOrder.
  if (!d.observedOrder.has_value()) {
    d.reason = "the differences between the grids change sign or vanish";
  } else if (std::fabs(fine) >= std::fabs(coarse)) {
    d.reason = "the differences between the grids do not shrink";
  } else if (std::fabs(*d.observedOrder - pd) > kOrderTolerance * pd) {
    d.reason = "the observed order " + Fixed(*d.observedOrder, 3) +
               " is far from the design order " + std::to_string(designOrder);
  }
  // The error fields are still zero here and mean nothing; callers must look at asymptotic before
  // using them.
  if (!d.reason.empty()) {
    return d;
  }
  d.asymptotic = true;
  const ld p = *d.observedOrder;
  // The sign is kept: values that fall with refinement give a positive error, as the coarsest one
  // lies above the limit.
  d.error = static_cast<double>(RichardsonError(coarse, pd));
  // The estimate shrinks as the order grows.
  const ld largest = std::fabs(RichardsonError(coarse, std::min(p, pd))) * kSafetyFactor;
  // For differences 0.3 and 0.1 with design order 2, p is 1.585. The error is 0.4, the largest
  // magnitude 0.45 * 1.25 = 0.5625 and the smallest 0.4 / 1.25 = 0.32.
  const ld smallest = std::fabs(RichardsonError(coarse, std::max(p, pd))) / kSafetyFactor;
  // The magnitudes swap roles with the sign so that errorLow stays below errorHigh: the example
  // gives [0.32, 0.5625], and its mirror image [-0.5625, -0.32].
  d.errorLow = static_cast<double>(coarse > 0.0L ? smallest : -largest);
  d.errorHigh = static_cast<double>(coarse > 0.0L ? largest : -smallest);
  return d;
}

ConvergenceEstimate EstimateConvergence(const std::array<double, 3>& alongLand,
                                        const std::array<double, 3>& acrossGap, double result,
                                        Method method) {
  ConvergenceEstimate e;
  e.result = result;
  e.tolerancePart = static_cast<double>(static_cast<ld>(result) - alongLand[0]);
  // Both directions are estimated even if the first fails, so the report can show both; the reason
  // below names just the first that failed.
  e.alongLand = EstimateDirection(alongLand, DesignOrderAlongLand(method));
  e.acrossGap = EstimateDirection(acrossGap, DesignOrderAcrossGap(method));
  if (!e.alongLand.asymptotic) {
    e.reason = "along the land " + e.alongLand.reason;
  } else if (!e.acrossGap.asymptotic) {
    e.reason = "across the clearance " + e.acrossGap.reason;
  } else {
    const ld tolerance = e.tolerancePart;
    ErrorInterval i;
    // All errors are value less truth, so they add with their signs. A result of 10 with tolerance
    // part 0.1 and direction errors 0.4 and -0.1 has error 0.4, refined value 9.6 and relative
    // error 0.4 / 9.6, about 0.042.
    i.low = static_cast<double>(tolerance + e.alongLand.errorLow + e.acrossGap.errorLow);
    i.high = static_cast<double>(tolerance + e.alongLand.errorHigh + e.acrossGap.errorHigh);
    const ld error = tolerance + e.alongLand.error + e.acrossGap.error;
    i.refined = static_cast<double>(static_cast<ld>(result) - error);
    i.relativeError = i.refined != 0.0 ? static_cast<double>(error / i.refined) : 0.0;
    e.estimate = i;
  }
  return e;
}

std::array<GridSize, 5> RefinementGrids() {
  const GridSize base;
  const int finestSteps = base.steps * kRefinementFactors[2];
  // The order is part of the contract, as callers pick the grids by index. Sharing the third grid
  // between the directions saves a sixth solve.
  return {base, GridSize{base.strips, base.steps * kRefinementFactors[1]},
          GridSize{base.strips, finestSteps},
          GridSize{base.strips * kRefinementFactors[1], finestSteps},
          GridSize{base.strips * kRefinementFactors[2], finestSteps}};
}

Refinement RefineCalculation(const CalculationInputs& inputs, const std::vector<CaseResult>& result,
                             const RefinementOptions& options) {
  Refinement r;
  r.method = options.method;
  r.tightening = options.tightening;
  const std::array<GridSize, 5> grids = RefinementGrids();
  std::array<CalculationResult, 5> tight;
  // Without a converged case there is nothing to refine, so the solves are skipped; the loop over
  // the cases below still reports both as unavailable.
  const bool anyResult =
      std::any_of(result.begin(), result.end(), [](const CaseResult& c) { return c.converged; });
  if (anyResult) {
    for (std::size_t g = 0; g < grids.size(); ++g) {
      CalculationOptions o = OptionsFor(options.method);
      o.standard.bounds = options.bounds;
      o.grid = grids[g];
      o.tolerances = SearchTolerances{}.Tightened(options.tightening);
      o.maxMarches = std::max(options.maxMarches, kMinMarchLimit);
      o.cancel = options.cancel;
      o.beforeStation = options.beforeStation;
      tight[g] = Calculate(inputs, o);
      // Evaluations and solves add up over the grids, whereas the max counters are peaks and keep
      // the largest value.
      r.work.viscosityEvaluations += tight[g].work.viscosityEvaluations;
      r.work.linearSolves += tight[g].work.linearSolves;
      r.work.maxNodeShearRateTrials =
          std::max(r.work.maxNodeShearRateTrials, tight[g].work.maxNodeShearRateTrials);
      r.work.maxWallStressPasses =
          std::max(r.work.maxWallStressPasses, tight[g].work.maxWallStressPasses);
      r.work.maxGradientUpdates =
          std::max(r.work.maxGradientUpdates, tight[g].work.maxGradientUpdates);
      // Plain assignment is enough, because the loop ends as soon as this becomes true.
      r.interrupted =
          std::any_of(tight[g].cases.begin(), tight[g].cases.end(),
                      [](const CaseResult& c) { return c.outcome == CaseOutcome::Interrupted; });
      // Only a failure of the first case ends the loop. If the second fails alone, the finer grids
      // are still solved so that the first gets its estimate.
      if (r.interrupted || !tight[g].cases[0].converged) {
        break;  // the finer grids would start from nothing better
      }
    }
  }

  // Each pass pushes one entry, whether or not an estimate was possible, so the cases keep their
  // positions.
  for (std::size_t k = 0; k < 2; ++k) {
    CaseRefinement c;
    c.adiabatic = k == 0;
    c.alongGrids = {grids[0], grids[1], grids[2]};
    c.acrossGrids = {grids[2], grids[3], grids[4]};
    if (k >= result.size() || !result[k].converged) {
      c.detail = "the run's " + CaseName(c.adiabatic) + " did not complete";
      r.cases.push_back(std::move(c));
      continue;
    }
    std::array<double, 5> flow{}, mixingCup{}, maxTemp{};
    // Whether the highest temperature is reached at the land entry on every
    // grid (and in the run's result).
    bool peakAtEntry = result[k].maxTempStation == 1;
    bool complete = true;
    for (std::size_t g = 0; g < grids.size(); ++g) {
      // Grids after an early break still hold a default result, hence the size test before the
      // index. The first incomplete grid is the one named, and marches stay 0 from there on.
      if (tight[g].cases.size() <= k || !tight[g].cases[k].converged) {
        const CaseResult* failed = tight[g].cases.size() > k ? &tight[g].cases[k] : nullptr;
        c.detail = "the tight solve of " + CaseName(c.adiabatic) + " on the " + grids[g].text() +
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
      peakAtEntry = peakAtEntry && t.maxTempStation == 1;
    }
    if (complete) {
      const CaseResult& s = result[k];
      const auto estimate = [&](const std::array<double, 5>& v, double value) {
        // Value 2 ends the sequence along the land and starts the one across the clearance.
        return EstimateConvergence({v[0], v[1], v[2]}, {v[2], v[3], v[4]}, value, options.method);
      };
      c.available = true;
      c.leakageFlow = estimate(flow, s.leakageFlow);
      c.exitMixingCupTemp = estimate(mixingCup, s.exitMixingCupTemp);
      c.maxTemp = estimate(maxTemp, s.maxTemp);
      // Must follow the assignment of c.maxTemp, which would otherwise overwrite the withdrawn
      // estimate.
      if (peakAtEntry) {
        PeakAtEntry(c.maxTemp);
      }
    }
    r.cases.push_back(std::move(c));
  }
  return r;
}

std::optional<RefinedLeakage> RefinedLeakageOf(const CaseRefinement& refinement) {
  // A case can be available and still have no estimate, so both are tested before the dereference.
  if (!refinement.available || !refinement.leakageFlow.estimate.has_value()) {
    return std::nullopt;
  }
  return RefinedLeakage{refinement.leakageFlow.estimate->refined,
                        refinement.leakageFlow.estimate->relativeError};
}

namespace {

void DirectionText(std::ostringstream& out, const char* name, const std::array<GridSize, 3>& grids,
                   const DirectionEstimate& d) {
  // Precision persists on the stream, so it is set before each group: 7 digits for values, 3 for
  // orders and errors. Callers must set it again afterwards.
  out.precision(7);
  out << "    " << name << ":";
  for (std::size_t g = 0; g < grids.size(); ++g) {
    out << (g == 0 ? " " : ", ") << d.values[g] << " (" << grids[g].text() << ")";
  }
  out << "\n      ";
  out.precision(3);
  if (d.observedOrder.has_value()) {
    out << "observed order " << *d.observedOrder << " (design " << d.designOrder << ")";
  } else {
    out << "no observed order (design " << d.designOrder << ")";
  }
  if (d.asymptotic) {
    out << "; error of " << grids[0].text() << " " << d.error << " in [" << d.errorLow << ", "
        << d.errorHigh << "]\n";
  } else {
    out << "; not in the asymptotic range: " << d.reason << "\n";
  }
}

void QuantityText(std::ostringstream& out, const char* name, const std::string& unit,
                  const std::string& method, const CaseRefinement& c,
                  const ConvergenceEstimate& e) {
  out << "  " << name << " (" << unit << "), tight tolerances\n";
  DirectionText(out, "along the land", c.alongGrids, e.alongLand);
  DirectionText(out, "across the clearance", c.acrossGrids, e.acrossGap);
  out.precision(7);
  out << "    " << method << " result " << e.result;
  out.precision(3);
  if (!e.estimate.has_value()) {
    out << ": no estimate, " << e.reason << "\n";
    return;
  }
  const ErrorInterval& i = *e.estimate;
  out << ": error in [" << i.low << ", " << i.high << "] (tolerances " << e.tolerancePart << ")";
  out.precision(7);
  // The true value is the result less its error, so the ends swap: a result of 10 with error in
  // [0.2, 0.6] gives [9.4, 9.8].
  out << "; refined value " << i.refined << " in [" << e.result - i.high << ", " << e.result - i.low
      << "]\n";
}

}  // namespace

std::string RefinementText(const Refinement& refinement, const RefinementLabels& labels) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  const std::string method = MethodText(refinement.method);
  out << "Refinement of the " << method << " method: search tolerances tightened "
      << refinement.tightening << "-fold, one direction at a time\n";
  for (const CaseRefinement& c : refinement.cases) {
    out << (c.adiabatic ? "Case 1 (adiabatic flight)" : "Case 2 (isothermal flight)");
    if (!c.available) {
      out << ": no estimate, " << c.detail << "\n";
      continue;
    }
    out << "\n";
    QuantityText(out, "leakage flow", labels.leakageFlow, method, c, c.leakageFlow);
    QuantityText(out, "exit mixing-cup temperature", labels.temperature, method, c,
                 c.exitMixingCupTemp);
    QuantityText(out, "highest temperature", labels.temperature, method, c, c.maxTemp);
  }
  return out.str();
}

}  // namespace flightleak
