/*
 * Averages temperature across the gap at each station, weighted by velocity, from the filled
 * station tables.
 */
#include "solver/MixingCup.h"

namespace flightleak {

template <int N, int M>
void ComputeMixingCupTemp(BasicCalculationState<N, M>& s) {
  using ld = long double;
  for (int i = 1; i <= s.StationCount; ++i) {
    double weighted = 0.0;
    double weights = 0.0;
    double plain = 0.0;
    for (int j = 1; j <= s.GapDivisions; ++j) {
      const ld w = static_cast<ld>(s.VelocityTable(j, i)) + s.VelocityTable(j + 1, i);
      const ld t = (static_cast<ld>(s.TempTable(j, i)) + s.TempTable(j + 1, i)) / 2.0L;
      // w is the sum of two velocities, not their mean; the missing half cancels in weighted /
      // weights. Strip means 100 and 200 with weights 1 and 3 give 700 / 4 = 175.
      weighted = static_cast<double>(weighted + t * w);
      weights = static_cast<double>(weights + w);
      plain = static_cast<double>(plain + t);
    }
    // With no strips, the entry keeps its old value.
    if (weights != 0.0) {
      s.MixingCupTemp[i] = static_cast<double>(static_cast<ld>(weighted) / weights);
    } else if (s.GapDivisions > 0) {
      s.MixingCupTemp[i] = static_cast<double>(static_cast<ld>(plain) / s.GapDivisions);
    }
  }
}

#define FLIGHTLEAK_INSTANTIATE(N, M) \
  template void ComputeMixingCupTemp(BasicCalculationState<N, M>&);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

}  // namespace flightleak
