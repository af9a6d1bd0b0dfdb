// The pace of a study: what its points have cost so far, per method, what
// the points left will take, and the line that ends it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "study/Study.h"

namespace flightleak {

// The points of one method: those done, the time they took together (each
// point's own calculation on its worker, by the wall clock, its refinement
// included), and those still to do.
struct MethodPace {
  std::uint64_t done = 0;
  double seconds = 0.0;
  std::uint64_t left = 0;
};

// The seconds the points left will take on `workers` threads: each method's
// points left at the mean time of its points done, spread over the workers
// (no more of them than there are points left). Nothing while a method with
// points left has none done: its cost is not known yet. 0 when no point is
// left.
std::optional<double> EstimateSecondsLeft(std::span<const MethodPace> methods, int workers);

// The shard's points from ordinal `first` on, per method, in the order of
// StudyMethods(plan).
std::vector<std::uint64_t> StudyPointsPerMethod(const StudyPlan& plan, std::uint64_t first);

// The index of `method` in StudyMethods(plan); 0 for a method not in it.
std::size_t StudyMethodIndex(const StudyPlan& plan, Method method);

// The pace of a running study, fed each point as it is done.
class StudyPace {
 public:
  StudyPace(const StudyPlan& plan, std::uint64_t firstOrdinal);
  void Add(const StudyPointResult& point);
  std::optional<double> SecondsLeft(int workers) const {
    return EstimateSecondsLeft(methods_, workers);
  }
  const std::vector<MethodPace>& Methods() const { return methods_; }

 private:
  const StudyPlan& plan_;
  std::vector<MethodPace> methods_;
};

// A time for people, with `separator` as the decimal mark: "4.2 ms" below a
// second, "12.5 s" below two minutes, h:mm:ss from then on.
std::string StudyDurationText(double seconds, char separator);

// The line that ends a study that ran to its end: the points calculated in
// this run and their time, and how many of them have a case that did not
// complete.
std::string StudyEndLine(std::uint64_t points, std::uint64_t failed, double seconds,
                         char separator);

}  // namespace flightleak
