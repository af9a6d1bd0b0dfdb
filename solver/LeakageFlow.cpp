/*
 * Judges a finished march by its exit pressure and reports through FlowDone and FlowConverged. A
 * residual within tolerance ends the case with LeakageFlow untouched; otherwise one secant update
 * sets the flow for the next march.
 */
#include <cmath>

#include "solver/BracketedSecantSearch.h"
#include "solver/FloatingPointFault.h"
#include "solver/Solver.h"

namespace flightleak {

template <int N, int M>
void IterateLeakageFlow(BasicCalculationState<N, M>& s, int marchLimit) {
  s.FlowIterations = s.FlowIterations + 1;
  const double r = static_cast<double>(
      static_cast<long double>(s.StationPressureGf[s.StationCount]) - s.BackPressureGf);
  if (std::fabs(r) <= s.Tolerances.exitPressureGf) {
    s.FlowConverged = 1;
    s.FlowDone = 1;
    return;
  }

  // An exit pressure above the back pressure raises the leakage flow.
  const SecantBookkeeping book{s.FlowResidualPos, s.FlowAtPos, s.FlowResidualNeg, s.FlowAtNeg,
                               &s.FlowBracketAge};
  s.LeakageFlow =
      BracketedSecantSearch(kLeakageFlowSearch, book, s.LeakageFlow, r, s.FlowStep).next;
  CheckFloatingPoint("IterateLeakageFlow");

  // Convergence was tested first, so the march that reaches the limit can still succeed; if it
  // does not, LeakageFlow already holds the updated flow, not the one this march used.
  if (s.FlowIterations >= marchLimit) {
    s.FlowConverged = 0;
    s.FlowDone = 1;
  } else {
    s.FlowDone = 0;
  }
}

#define FLIGHTLEAK_INSTANTIATE(N, M) \
  template void IterateLeakageFlow(BasicCalculationState<N, M>&, int);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

}  // namespace flightleak
