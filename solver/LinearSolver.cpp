#include <array>
#include <cmath>
#include <cstdint>

#include "solver/FloatingPointFault.h"
#include "solver/Solver.h"

namespace flightleak {

void SolveLinearSystem(const NodeMatrix& matrix, const NodeVector& rhs, NodeVector& solution,
                       int n) {
  using ld = long double;

  // Working copy, augmented with the right-hand side in column n + 1. Rows are
  // never moved; p[k] names the row that serves as the k-th pivot row.
  NodeMatrix w = matrix;
  std::array<std::uint8_t, kMaxNodes + 1> p{};
  for (int i = 1; i <= n; ++i) {
    w(i, n + 1) = rhs[i];
    p[i] = static_cast<std::uint8_t>(i);
  }

  for (int k = 1; k <= n; ++k) {
    int piv = k;
    for (int i = k + 1; i <= n; ++i) {
      if (std::fabs(w(p[i], k)) > std::fabs(w(p[piv], k))) {
        piv = i;
      }
    }
    const std::uint8_t row = p[piv];
    p[piv] = p[k];
    p[k] = row;

    const double pivot = w(row, k);
    if (pivot == 0.0) {
      // A singular system: the division below would be 0 or x over zero.
      std::feraiseexcept(FE_DIVBYZERO);
      CheckFloatingPoint("SolveLinearSystem (zero pivot)");
    }
    for (int j = k + 1; j <= n + 1; ++j) {
      w(row, j) = static_cast<double>(static_cast<ld>(w(row, j)) / pivot);
    }
    for (int i = 1; i <= n; ++i) {
      if (i == k) {
        continue;
      }
      const int other = p[i];
      const ld factor = w(other, k);
      for (int j = k + 1; j <= n + 1; ++j) {
        w(other, j) = static_cast<double>(static_cast<ld>(w(other, j)) - factor * w(row, j));
      }
    }
  }

  for (int i = 1; i <= n; ++i) {
    solution[i] = w(p[i], n + 1);
  }
  CheckFloatingPoint("SolveLinearSystem");
}

}  // namespace flightleak
