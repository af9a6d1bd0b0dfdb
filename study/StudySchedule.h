// The order in which a study's workers start its points: the costliest
// first, of those the workers may run ahead of the delivery, so that the
// slow points (back flow at the flight, net reverse flow) do not start last
// and keep the other workers idle at the end. The rows still come in point
// order: RunStudy hands each point over once it and every point before it
// are done (study/Study.h).
//
// Units are the program's (study/Study.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak {

// The leakage flow of a Newtonian melt with the viscosity of the drag flow
// (at the melt temperature and the shear rate V / H), cm3/s per cm:
// q = V H / 2 - P H^3 / (12 eta L), with P the back pressure in gf/cm2 and
// L the land's length along the barrel's motion.
double NewtonianLeakageFlow(const CalculationInputs& inputs);

// What a point is expected to cost, for the order of the schedule alone (a
// number without unit, larger for a costlier point): the Newtonian pressure
// flow over the drag flow, 1 - 2 q / (V H) with q as NewtonianLeakageFlow
// gives it; 0 without back pressure, 1/3 where a Newtonian melt begins to
// flow back next to the flight, above 1 for net reverse flow. A melt that
// flows back costs the accurate method many sweeps of the land per trial of
// the leakage flow: on 200 realistic points every point above 1 s of CPU
// had an estimate above 0.24 and every point with one below 0.2 took under
// 0.7 s (a shear-thinning melt flows back before a Newtonian one would);
// started in the order of this estimate on 14 workers, those points end
// within 1.06 times their CPU time over the workers, against 1.34 in turn.
// Never NaN (0 for inputs it cannot be told of, a zero clearance or speed);
// it leaves the calling thread's floating-point flags as they were, so a
// calculation after it on the same thread is not changed.
double EstimatedPointCost(const CalculationInputs& inputs);

// The points a study may start, from `first` to `total` - 1 (shard
// ordinals), in the order of their cost: Next gives the costliest of the
// points not started below `delivered` + `window` (the points ahead of the
// delivery that may be held), the earliest among equal costs. With every
// cost the same the points start in order. Not thread-safe: RunStudy calls
// it under its lock.
class StudySchedule {
 public:
  // `cost(ordinal)` is called once per ordinal, as it enters the window; a
  // NaN is taken as 0. window >= 1.
  StudySchedule(std::uint64_t first, std::uint64_t total, std::uint64_t window,
                std::function<double(std::uint64_t)> cost);

  // The next ordinal to start once the points before `delivered` are handed
  // over, or none: every point has started (Done()) or the window is full.
  std::optional<std::uint64_t> Next(std::uint64_t delivered);
  // Every point has started.
  bool Done() const { return entered_ >= total_ && ready_.empty(); }

 private:
  struct Entry {
    double cost;
    std::uint64_t ordinal;
    // The top of the queue is the costliest, then the earliest.
    friend bool operator<(const Entry& a, const Entry& b) {
      return a.cost != b.cost ? a.cost < b.cost : a.ordinal > b.ordinal;
    }
  };
  std::uint64_t total_;
  std::uint64_t window_;
  std::uint64_t entered_;  // the ordinals below this are ready or started
  std::function<double(std::uint64_t)> cost_;
  std::priority_queue<Entry> ready_;
};

}  // namespace flightleak
