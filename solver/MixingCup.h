#pragma once

#include "solver/CalculationState.h"

namespace flightleak {

// Flow-weighted mean temperature across the clearance at every station:
//   TAV = sum 1/2 (T(j) + T(j+1)) (V(j) + V(j+1)) / sum (V(j) + V(j+1)),
// both sums over the strips, velocities with their signs (back flow counts
// negatively). A station whose weight sum is exactly zero carries no net flow;
// it gets the plain mean of its strip temperatures instead.
template <int N, int M>
void ComputeMixingCupTemp(BasicCalculationState<N, M>& s);

}  // namespace flightleak
