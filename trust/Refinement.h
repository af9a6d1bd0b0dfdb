// How far to trust a result of the specified method: the refinement study.
//
// Both cases are solved again with the four search tolerances tightened (by
// 1e4 unless told otherwise) on the specified grid and on the grids 2x and 4x
// as fine in both directions. From the three tight solutions of a quantity,
// coarse to fine f1, f2, f4:
//   observed order p = log2((f1 - f2) / (f2 - f4)),
//   extrapolated value f4 + (f4 - f2) / (2^p - 1),
// where p is used only when the order is clean: p lies in [0.5, 3] and the
// differences shrink (same sign, |f2 - f4| < |f1 - f2|). Otherwise the value
// is extrapolated with order 1, f4 + (f4 - f2), and the estimate says so. The
// march makes the method about first order along the land.
//
// The error of the specified result is split into the part from the search
// tolerances (specified minus tight, both on the specified grid) and the part
// from the grid (tight on the specified grid minus the extrapolated value);
// the two add up to the whole error.
//
// Thread safety: as Calculate; any number of refinements may run at once.
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak {

// The grids of a refinement, coarse to fine: 1x, 2x and 4x the specified grid.
inline constexpr std::array<int, 3> kRefinementFactors{1, 2, 4};

struct RefinementOptions {
  double tightening = 1e4;  // the specified tolerances are divided by this
  int maxMarches = 100;     // march limit of the tight solves (at least 100 is sound)
  SearchBounds bounds;      // as CalculationOptions
  const std::atomic<bool>* cancel = nullptr;  // as CalculationOptions
};

// The refinement of one quantity (a leakage flow in cm3/s per cm, a
// temperature in degC).
struct ConvergenceEstimate {
  std::array<double, 3> byGrid{};       // tight tolerances, coarse to fine
  std::optional<double> observedOrder;  // empty when the differences give none
  bool cleanOrder = false;              // the observed order was used
  double orderUsed = 1.0;               // the observed order, or 1
  double extrapolated = 0.0;
  double specified = 0.0;      // the specified method's result
  double error = 0.0;          // specified - extrapolated
  double relativeError = 0.0;  // error / extrapolated (0 when that is 0)
  double tolerancePart = 0.0;  // specified - byGrid[0]
  double gridPart = 0.0;       // byGrid[0] - extrapolated
};

// The estimate from three values on grids refined by 2 each time, and the
// specified result.
ConvergenceEstimate EstimateConvergence(const std::array<double, 3>& byGrid, double specified);

struct CaseRefinement {
  bool adiabatic = true;
  // False when the specified case or one of the tight solves did not
  // complete; `detail` says which and why, and the estimates are empty.
  bool available = false;
  std::string detail;
  std::array<GridSize, 3> grids{};
  std::array<int, 3> marches{};  // of the tight solves, coarse to fine
  ConvergenceEstimate leakageFlow;
  ConvergenceEstimate exitMixingCupTemp;
  ConvergenceEstimate maxTemp;
};

struct Refinement {
  double tightening = 1e4;
  std::vector<CaseRefinement> cases;  // two: case 1 (adiabatic flight), case 2 (isothermal)
  WorkCounters work;                  // of the tight solves together
};

// Refines both cases of `specified`, the specified method's result for
// `inputs` (as Calculate or the run command gives it; a case that did not
// complete is reported as unavailable).
Refinement RefineCalculation(const CalculationInputs& inputs,
                             const std::vector<CaseResult>& specified,
                             const RefinementOptions& options = {});

// The figures of a refinement as lines of text for a terminal: per case and
// quantity the tight solutions by grid, the order, the extrapolated value and
// the error of the specified result with its two parts. '.' is the decimal
// point whatever the locale.
std::string RefinementText(const Refinement& refinement);

// The two refinement columns of a study row for one case: the extrapolated
// leakage flow (cm3/s per cm) and the relative error of the specified one.
// Empty when the refinement of that case is unavailable.
struct RefinedLeakage {
  double refinedLeakageFlow = 0.0;        // refined_leakage_flow_cm3_s_cm
  double leakageFlowRelativeError = 0.0;  // leakage_flow_relative_error
};
std::optional<RefinedLeakage> RefinedLeakageOf(const CaseRefinement& refinement);

}  // namespace flightleak
