/*
 * Keeps a running tally per calculation method and turns it into a remaining-time estimate and
 * closing text. The tally starts from the shard's points still to do; each finished point then
 * moves one count from left to done and adds its seconds. Entries follow the order of
 * StudyMethods(plan), which is what lets a point's method find its own.
 */
#include "study/StudyProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace flightleak {

std::optional<double> EstimateSecondsLeft(std::span<const MethodPace> methods, int workers) {
  double work = 0.0;
  std::uint64_t left = 0;
  for (const MethodPace& m : methods) {
    if (m.left == 0) {
      continue;
    }
    if (m.done == 0) {
      return std::nullopt;
    }
    // Mean cost times points left: 4 done in 8 s with 10 left adds 20 s of work.
    work += static_cast<double>(m.left) * (m.seconds / static_cast<double>(m.done));
    left += m.left;
  }
  if (left == 0) {
    return 0.0;
  }
  // At least 1, so a zero or negative worker count cannot upset the division; at most the points
  // left, as 3 points keep only 3 of 8 workers busy.
  const std::uint64_t parallel =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(1, workers)), left);
  return work / static_cast<double>(parallel);
}

std::vector<std::uint64_t> StudyPointsPerMethod(const StudyPlan& plan, std::uint64_t first) {
  const std::uint64_t count = StudyMethods(plan).size();
  std::vector<std::uint64_t> points(count, 0);
  const std::uint64_t total = ShardPointCount(plan);
  if (first >= total) {
    return points;
  }
  // The method of ordinal o is that of point o N + K - 1 modulo the methods,
  // so it repeats every `count` ordinals.
  const std::uint64_t span = total - first;
  const std::uint64_t rounds = span / count;
  const std::uint64_t rest = span % count;
  for (std::uint64_t k = 0; k < count; ++k) {
    // Added rather than assigned, since a shard's stride can bring several k to the same method.
    // With 5 points and 2 methods, rounds is 2 and rest 1, so k = 0 adds 3 and k = 1 adds 2.
    const std::uint64_t method = ShardPoint(plan, first + k) % count;
    points[method] += rounds + (k < rest ? 1 : 0);
  }
  return points;
}

std::size_t StudyMethodIndex(const StudyPlan& plan, Method method) {
  const std::vector<Method> methods = StudyMethods(plan);
  const auto it = std::find(methods.begin(), methods.end(), method);
  return it == methods.end() ? 0 : static_cast<std::size_t>(it - methods.begin());
}

StudyPace::StudyPace(const StudyPlan& plan, std::uint64_t firstOrdinal) : plan_(plan) {
  for (const std::uint64_t left : StudyPointsPerMethod(plan, firstOrdinal)) {
    methods_.push_back({0, 0.0, left});
  }
}

void StudyPace::Add(const StudyPointResult& point) {
  MethodPace& m = methods_[StudyMethodIndex(plan_, point.method)];
  ++m.done;
  m.seconds += point.seconds;
  // The count is unsigned: going below 0 would wrap to a huge number of points left.
  if (m.left > 0) {
    --m.left;
  }
}

std::string StudyDurationText(double seconds, char separator) {
  char text[64];
  seconds = std::max(0.0, seconds);
  if (seconds < 0.9995) {
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '.', separator);
    return shown;
  }
  // From 119.95 on, one decimal would round to "120.0 s", so the clock form takes over with
  // 0:02:00.
  if (seconds < 119.95) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '.', separator);
    return shown;
  }
  // Rounded before it is split, so that a carry reaches every field: 3599.6 gives 1:00:00.
  const auto s = static_cast<long long>(std::llround(seconds));
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string StudyEndLine(std::uint64_t points, std::uint64_t failed, double seconds,
                         char separator) {
  std::string line = "flightleak study: " + std::to_string(points) +
                     (points == 1 ? " point in " : " points in ") +
                     StudyDurationText(seconds, separator) + "; ";
  if (failed == 0) {
    return line + "every case completed";
  }
  return line + std::to_string(failed) + " of " + std::to_string(points) +
         (points == 1 ? " point has" : " points have") +
         " a case that did not complete (see the outcome column)";
}

}  // namespace flightleak
