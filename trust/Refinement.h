// How far to trust a result: the refinement study of a run.
//
// Both cases are solved again with the four search tolerances tightened (by
// 1e4 unless told otherwise) and refined in one direction at a time: along the
// land on 20 x 40, 20 x 80 and 20 x 160 (the run's 20 strips, its 40 steps 1, 2
// and 4 times over), across the clearance on 20 x 160, 40 x 160 and 80 x 160
// (the strips 1, 2 and 4 times over at the finest steps). The clearance is
// refined at 160 steps, not at 40, because the standard method's error across
// the clearance depends on the step along the land: where the melt barely
// moves, next to the flight, its march leaves an odd-even part that grows as
// the strips get finer at a fixed step, and on the default inputs the strips
// at 40 steps give no sequence with an order at all.
//
// For each direction and quantity, from the three tight values f1, f2, f4
// (coarse to fine):
//   observed order p = log2((f1 - f2) / (f2 - f4)).
// A direction is in its asymptotic range when the differences shrink in one
// direction (same sign, |f2 - f4| < |f1 - f2|) and p lies within
// kOrderTolerance times the design order pd of pd (the standard method: 1
// along the land, 2 across; the accurate method: 2 both ways), or when the
// three values agree exactly. Then the error of f1 from that direction is the
// Richardson estimate
//   E(p) = (f1 - f2) 2^p / (2^p - 1),
// taken with the design order, and bracketed by E at the larger and at the
// smaller of p and pd, widened by the safety factor kSafetyFactor (the larger
// magnitude times it, the smaller divided by it).
//
// The error of the run's result (its tolerances, its grid) is the tolerance
// part (result - the tight 20 x 40 value) plus the error along the land of the
// 20 x 40 value plus the error across the clearance of the 20 x 160 value; its
// interval adds the directions' intervals to the tolerance part, and the
// refined value is the result less the tolerance part and both design-order
// errors. (The accurate method's result on its error-controlled grid may be
// on a finer grid than 20 x 40: the tolerance part then holds the difference
// of the grids too, and the interval is still that of the result's error.) This takes the errors of
// the two directions as additive, which holds in the asymptotic range; where a direction is not in
// it there is no estimate, with the reason.
//
// Thread safety: as Calculate; any number of refinements may run at once.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "solver/Calculation.h"
#include "trust/Method.h"

namespace flightleak {

// The factors of the refined grids in each direction, coarse to fine.
inline constexpr std::array<int, 3> kRefinementFactors{1, 2, 4};
// How far the observed order may lie from the design order, as a fraction of
// the design order: 0.6 to 1.4 for order 1, 1.2 to 2.8 for order 2.
inline constexpr double kOrderTolerance = 0.4;
// The safety factor on the Richardson estimates (as for a three-grid grid
// convergence index).
inline constexpr double kSafetyFactor = 1.25;

struct RefinementOptions {
  Method method = kDefaultMethod;
  double tightening = 1e4;  // the run's tolerances are divided by this
  int maxMarches = 100;     // march limit of the tight solves (at least 100 is sound)
  SearchBounds bounds;      // as CalculationOptions
  const std::atomic<bool>* cancel = nullptr;           // as CalculationOptions
  std::function<void(const GridSize&)> beforeStation;  // as CalculationOptions
};

// One direction of the refinement of one quantity (a leakage flow in cm3/s
// per cm or a temperature in degC).
struct DirectionEstimate {
  std::array<double, 3> values{};       // tight tolerances, coarse to fine
  std::optional<double> observedOrder;  // empty when the differences give none
  int designOrder = 1;
  bool asymptotic = false;
  std::string reason;     // why not, when not asymptotic
  double error = 0.0;     // E(pd) of values[0], when asymptotic
  double errorLow = 0.0;  // the interval of that error, when asymptotic
  double errorHigh = 0.0;
};

// The estimate for the three values of one direction (refined by 2 each time)
// and its design order.
DirectionEstimate EstimateDirection(const std::array<double, 3>& values, int designOrder);

// The error of the run's result and the value it estimates.
struct ErrorInterval {
  double low = 0.0, high = 0.0;  // result - true value lies in [low, high]
  double refined = 0.0;          // the result less its estimated error (design orders)
  double relativeError = 0.0;    // (result - refined) / refined, 0 when refined is 0
};

struct ConvergenceEstimate {
  double result = 0.0;         // the run's value (its tolerances and grid)
  double tolerancePart = 0.0;  // result - alongLand.values[0]
  DirectionEstimate alongLand;
  DirectionEstimate acrossGap;
  std::optional<ErrorInterval> estimate;  // empty when a direction is not asymptotic
  std::string reason;                     // why there is no estimate
};

// Both directions (alongLand[0] the tight value on the run's grid, acrossGap[0]
// the tight value at the run's strips and the finest steps) and the result.
ConvergenceEstimate EstimateConvergence(const std::array<double, 3>& alongLand,
                                        const std::array<double, 3>& acrossGap, double result,
                                        Method method);

// The highest temperature when it is reached at the land entry on every grid
// of the refinement: it is the melt's entry temperature, the same on every
// grid, while the true peak lies inside the clearance just past the entry,
// above it by viscous heating that no grid resolves there. Equal values then
// mean nothing has been resolved, not that nothing changes with the grid: no
// estimate (both directions not asymptotic), with the reason; the result is
// only a lower bound of the peak.
void PeakAtEntry(ConvergenceEstimate& e);

struct CaseRefinement {
  bool adiabatic = true;
  // False when the run's case or one of the tight solves did not complete;
  // `detail` says which and why, and the estimates are empty.
  bool available = false;
  std::string detail;
  std::array<GridSize, 3> alongGrids{};   // coarse to fine
  std::array<GridSize, 3> acrossGrids{};  // coarse to fine
  std::array<int, 5> marches{};           // of the tight solves, as RefinementGrids()
  ConvergenceEstimate leakageFlow;
  ConvergenceEstimate exitMixingCupTemp;
  ConvergenceEstimate maxTemp;
};

// The five grids solved: 20x40, 20x80, 20x160, 40x160, 80x160.
std::array<GridSize, 5> RefinementGrids();

struct Refinement {
  Method method = kDefaultMethod;
  double tightening = 1e4;
  std::vector<CaseRefinement> cases;  // two: case 1 (adiabatic flight), case 2 (isothermal)
  WorkCounters work;                  // of the tight solves together
  // A tight solve was stopped by the cancel flag: the refinement is cut
  // short, not a refinement that found no estimate.
  bool interrupted = false;
};

// Refines both cases of `result`, the run's result for `inputs` with
// `options.method` (as Calculate or the run command gives it; a case that did
// not complete is reported as unavailable).
Refinement RefineCalculation(const CalculationInputs& inputs, const std::vector<CaseResult>& result,
                             const RefinementOptions& options = {});

// The figures of a refinement as lines of text for a terminal: per case and
// quantity the tight values of each direction with its observed and design
// order and its error interval, then the run's result with the interval of its
// error and of the refined value, or "no estimate" and why. '.' is the decimal
// point whatever the locale. The numbers are shown as they are; `labels` name
// their units (those of a refinement converted to other units, for one).
struct RefinementLabels {
  std::string leakageFlow = "cm3/s per cm";
  std::string temperature = "degC";
};
std::string RefinementText(const Refinement& refinement, const RefinementLabels& labels = {});

// The two refinement columns of a study row for one case: the refined
// leakage flow (cm3/s per cm) and the relative error of the run's one.
// Empty when the refinement of that case is unavailable or gives no estimate.
struct RefinedLeakage {
  double refinedLeakageFlow = 0.0;        // refined_leakage_flow_cm3_s_cm
  double leakageFlowRelativeError = 0.0;  // leakage_flow_relative_error
};
std::optional<RefinedLeakage> RefinedLeakageOf(const CaseRefinement& refinement);

}  // namespace flightleak
