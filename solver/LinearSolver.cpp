#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "solver/FloatingPointFault.h"
#include "solver/Solver.h"

namespace flightleak {

namespace {

using ld = long double;

// Row index type of the pivot order: one byte is enough for the standard
// capacity and keeps its elimination as it has always been.
template <int N>
using PivotRow = std::conditional_t<(N <= 255), std::uint8_t, std::uint16_t>;

// Chooses the k-th pivot row among p[k..n] (the largest magnitude in column
// k, the first of equals) and swaps it into p[k]; returns the pivot. A zero
// pivot raises the division-by-zero fault before anything is divided by it.
template <int N>
double ChoosePivot(const OneBasedMatrix<N, N>& w, std::array<PivotRow<N>, N + 1>& p, int k, int n) {
  int piv = k;
  for (int i = k + 1; i <= n; ++i) {
    if (std::fabs(w(p[i], k)) > std::fabs(w(p[piv], k))) {
      piv = i;
    }
  }
  const PivotRow<N> row = p[piv];
  p[piv] = p[k];
  p[k] = row;
  const double pivot = w(row, k);
  if (pivot == 0.0) {
    // A singular system: the division below would be 0 or x over zero.
    std::feraiseexcept(FE_DIVBYZERO);
    CheckFloatingPoint("SolveLinearSystem (zero pivot)");
  }
  return pivot;
}

}  // namespace

template <int N>
void SolveLinearSystem(const OneBasedMatrix<N, N>& matrix, const OneBasedVector<N>& rhs,
                       OneBasedVector<N>& solution, int n) {
  // Working copy, augmented with the right-hand side in column n + 1. Rows are
  // never moved; p[k] names the row that serves as the k-th pivot row.
  OneBasedMatrix<N, N> w = matrix;
  std::array<PivotRow<N>, N + 1> p{};
  for (int i = 1; i <= n; ++i) {
    w(i, n + 1) = rhs[i];
    p[i] = static_cast<PivotRow<N>>(i);
  }

  for (int k = 1; k <= n; ++k) {
    const double pivot = ChoosePivot(w, p, k, n);
    const int row = p[k];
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

template <int N>
void SolveLinearSystemInPlace(OneBasedMatrix<N, N>& w, const OneBasedVector<N>& rhs,
                              OneBasedVector<N>& solution, int n) {
  std::array<PivotRow<N>, N + 1> p{};
  for (int i = 1; i <= n; ++i) {
    w(i, n + 1) = rhs[i];
    p[i] = static_cast<PivotRow<N>>(i);
  }
  // Columns k+1..n of the pivot row that are not exactly zero; the right-hand
  // side column n + 1 is always carried.
  std::array<int, N + 1> columns{};

  for (int k = 1; k <= n; ++k) {
    const double pivot = ChoosePivot(w, p, k, n);
    const int row = p[k];
    int count = 0;
    for (int j = k + 1; j <= n; ++j) {
      if (w(row, j) != 0.0) {
        columns[static_cast<std::size_t>(count++)] = j;
      }
    }
    columns[static_cast<std::size_t>(count++)] = n + 1;
    for (int c = 0; c < count; ++c) {
      const int j = columns[static_cast<std::size_t>(c)];
      w(row, j) = static_cast<double>(static_cast<ld>(w(row, j)) / pivot);
    }
    for (int i = 1; i <= n; ++i) {
      const int other = p[i];
      if (i == k || w(other, k) == 0.0) {
        continue;
      }
      const ld factor = w(other, k);
      for (int c = 0; c < count; ++c) {
        const int j = columns[static_cast<std::size_t>(c)];
        w(other, j) = static_cast<double>(static_cast<ld>(w(other, j)) - factor * w(row, j));
      }
    }
  }

  for (int i = 1; i <= n; ++i) {
    solution[i] = w(p[i], n + 1);
  }
  CheckFloatingPoint("SolveLinearSystem");
}

#define FLIGHTLEAK_INSTANTIATE(N, M)                                                      \
  template void SolveLinearSystem(const OneBasedMatrix<N, N>&, const OneBasedVector<N>&,  \
                                  OneBasedVector<N>&, int);                               \
  template void SolveLinearSystemInPlace(OneBasedMatrix<N, N>&, const OneBasedVector<N>&, \
                                         OneBasedVector<N>&, int);
FLIGHTLEAK_FOR_EACH_CAPACITY(FLIGHTLEAK_INSTANTIATE)
#undef FLIGHTLEAK_INSTANTIATE

}  // namespace flightleak
