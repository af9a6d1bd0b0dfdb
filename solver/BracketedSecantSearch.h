// The one-dimensional root search behind every fitted unknown of the solver:
// march by a fixed step in the direction the residual's sign asks for until
// residuals of both signs have been seen, then jump to the zero of the line
// through the latest positive and the latest negative trial (false position).
// Except in the per-node use, the remembered trials are dropped after every
// fifth update.
//
// A caller tests its own convergence criterion first; only a residual that
// failed it is handed to BracketedSecantSearch, which performs the age test,
// records the trial and returns the next value of the unknown.
#pragma once

#include <cstdint>

namespace flightleak {

enum class SearchDirection {
  Down,  // a positive residual lowers the unknown
  Up,    // a positive residual raises the unknown
};

enum class InterceptThrough { PositivePoint, NegativePoint };

struct SecantSearchUse {
  SearchDirection direction;
  InterceptThrough intercept;
  bool aged;  // drop the remembered trials after every fifth update
};

inline constexpr SecantSearchUse kNodeShearRateSearch{SearchDirection::Down,
                                                      InterceptThrough::PositivePoint, false};
inline constexpr SecantSearchUse kWallStressSearch{SearchDirection::Down,
                                                   InterceptThrough::PositivePoint, true};
inline constexpr SecantSearchUse kPressureGradientSearch{SearchDirection::Up,
                                                         InterceptThrough::PositivePoint, true};
inline constexpr SecantSearchUse kLeakageFlowSearch{SearchDirection::Up,
                                                    InterceptThrough::NegativePoint, true};

inline constexpr double kResidualPosReset = -1.0;
inline constexpr double kResidualNegReset = +1.0;
inline constexpr std::int32_t kBracketAgeLimit = 5;

// The remembered trials of one search. The residual slots hold their reset
// sentinels (-1 for the positive slot, +1 for the negative one) until a trial
// of that sign is recorded; a recorded residual is never zero.
struct SecantBookkeeping {
  double& residualPos;
  double& atPos;
  double& residualNeg;
  double& atNeg;
  std::int32_t* bracketAge;  // null for a use without age
};

inline void ResetSecantSlots(double& residualPos, double& residualNeg) {
  residualPos = kResidualPosReset;
  residualNeg = kResidualNegReset;
}

struct SecantUpdate {
  double next;     // the new value of the unknown
  double stepped;  // the fixed-step value of this trial
};

// One update of the search for a residual `r` (non-zero, not converged) at the
// current value `x` of the unknown, with fixed step `step`.
inline SecantUpdate BracketedSecantSearch(const SecantSearchUse& use, SecantBookkeeping book,
                                          double x, double r, double step) {
  if (use.aged && *book.bracketAge >= kBracketAgeLimit) {
    ResetSecantSlots(book.residualPos, book.residualNeg);
    *book.bracketAge = 0;
  }

  const bool down = use.direction == SearchDirection::Down;
  double stepped = x;
  if (r > 0.0) {
    book.residualPos = r;
    book.atPos = x;
    stepped = down ? static_cast<double>(static_cast<long double>(x) - step)
                   : static_cast<double>(static_cast<long double>(x) + step);
  } else if (r < 0.0) {
    book.residualNeg = r;
    book.atNeg = x;
    stepped = down ? static_cast<double>(static_cast<long double>(x) + step)
                   : static_cast<double>(static_cast<long double>(x) - step);
  }

  double next = stepped;
  if (static_cast<long double>(book.residualPos) * book.residualNeg < 0.0L) {
    const double slope = (static_cast<long double>(book.residualPos) - book.residualNeg) /
                         (static_cast<long double>(book.atPos) - book.atNeg);
    const double intercept =
        use.intercept == InterceptThrough::PositivePoint
            ? static_cast<double>(book.residualPos - static_cast<long double>(slope) * book.atPos)
            : static_cast<double>(book.residualNeg - static_cast<long double>(slope) * book.atNeg);
    next = static_cast<double>(-static_cast<long double>(intercept) / slope);
  }

  if (use.aged) {
    ++*book.bracketAge;
  }
  return {next, stepped};
}

}  // namespace flightleak
