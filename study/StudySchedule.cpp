/*
 * Estimates a point's cost from a closed-form Newtonian flow, and hands out ordinals costliest
 * first by the cost function the schedule is given. Next first moves the ordinals newly inside the
 * window onto a heap. It then pops the top one.
 */
#include "study/StudySchedule.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "solver/Geometry.h"

namespace flightleak {

double NewtonianLeakageFlow(const CalculationInputs& in) {
  const double V = BarrelSpeed(in);
  const double H = in.clearance;
  const double L = LandLengthAlongMotion(in);
  const ViscosityCoefficients& c = in.viscosity;
  const double Lr = std::log(V / H);
  const double T = in.meltTemp;
  const double eta =
      std::exp(c.a0 + c.a1 * Lr + c.a11 * Lr * Lr + c.a2 * T + c.a22 * T * T + c.a12 * Lr * T);
  return V * H / 2.0 - in.backPressure * 1000.0 * H * H * H / (12.0 * eta * L);
}

double EstimatedPointCost(const CalculationInputs& in) {
  // Held and restored: the estimate may overflow or divide by zero for
  // inputs the calculation refuses, and must leave no flag it could see.
  std::fenv_t environment;
  std::feholdexcept(&environment);
  const double cost = 1.0 - 2.0 * NewtonianLeakageFlow(in) / (BarrelSpeed(in) * in.clearance);
  // fesetenv drops the flags raised since the hold; feupdateenv would raise them again for the
  // caller.
  std::fesetenv(&environment);
  return std::isnan(cost) ? 0.0 : cost;
}

StudySchedule::StudySchedule(std::uint64_t first, std::uint64_t total, std::uint64_t window,
                             std::function<double(std::uint64_t)> cost)
    : total_(total),
      window_(std::max<std::uint64_t>(1, window)),
      entered_(first),
      cost_(std::move(cost)) {}

std::optional<std::uint64_t> StudySchedule::Next(std::uint64_t delivered) {
  // Comparing the difference keeps a huge window from overflowing the sum: with total 10 and
  // window 4, delivered 3 ends at 7, delivered 8 at 10.
  const std::uint64_t end =
      total_ - delivered > window_ ? delivered + window_ : total_;  // delivered <= total_
  for (; entered_ < end; ++entered_) {
    const double cost = cost_ ? cost_(entered_) : 0.0;
    // A NaN would break the strict ordering the heap relies on.
    ready_.push(Entry{std::isnan(cost) ? 0.0 : cost, entered_});
  }
  if (ready_.empty()) {
    return std::nullopt;
  }
  const std::uint64_t next = ready_.top().ordinal;
  ready_.pop();
  return next;
}

}  // namespace flightleak
