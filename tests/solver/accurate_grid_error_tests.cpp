// The error the accurate method's error-controlled grid states when it stops
// at its largest grid (the warning grid_tolerance), against the error of its
// result measured on a grid four times finer in both directions: on points
// where an order-2 estimate fell short, and over a seeded set of realistic
// points. On the solver library alone; slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RealisticPoints.h"
#include "SolverInputs.h"
#include "solver/Calculation.h"
#include "solver/Method.h"
#include "solver/accurate/AccurateMethod.h"

namespace flightleak {
namespace {

using solver_tests::DefaultInputs;
using solver_tests::RealisticPoints;

CalculationResult SolveAccurate(const CalculationInputs& in,
                                std::optional<GridSize> grid = std::nullopt) {
  CalculationOptions options;
  options.method = Method::Accurate;
  options.grid = grid;
  return Calculate(in, options);
}

// The largest of |result - reference| over the tolerance the grid is held to,
// over the three quantities of both cases (the default AccurateSettings).
double ErrorInTolerances(const CalculationResult& result, const CalculationResult& reference,
                         const CalculationInputs& in) {
  const double vh = std::numbers::pi * in.screwSpeed * in.barrelDiameter / 60.0 * in.clearance;
  double error = 0.0;
  for (std::size_t k = 0; k < result.cases.size(); ++k) {
    const CaseResult& a = result.cases[k];
    const CaseResult& b = reference.cases[k];
    const double q = std::fabs(a.leakageFlow);
    const AccurateSettings held;
    const double flow = held.flowTolerance * std::max(q, held.flowFloor * vh);
    const double cup =
        held.temperatureTolerance * std::max(1.0, held.cupFlow * vh / std::max(q, 1e-300));
    error = std::max({error, std::fabs(a.leakageFlow - b.leakageFlow) / flow,
                      std::fabs(a.exitMixingCupTemp - b.exitMixingCupTemp) / cup,
                      std::fabs(a.maxTemp - b.maxTemp) / held.temperatureTolerance});
  }
  return error;
}

const CaseWarning* GridWarning(const CaseResult& c) {
  for (const CaseWarning& w : c.warnings) {
    if (w.code == "grid_tolerance") return &w;
  }
  return nullptr;
}

// The figure "its estimated error is X times" of the warning, or none (the
// error could not be estimated).
std::optional<double> StatedError(const CaseWarning& w) {
  const std::string key = "estimated error is ";
  const std::size_t at = w.message.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::stod(w.message.substr(at + key.size()));
}

// Points of that set whose grid stops at 80 x 40 with the warning, where the
// order-2 estimate the grid is chosen by falls short of the measured error:
// 2.2 times the tolerance where it is 2.5 (the mixing cup converges across
// the clearance at an order a little below 2), and 50 where it is 75 (the
// highest temperature's differences across the clearance grow). The error
// stated, from the orders the grids show, bounds the measured one.
struct WarnedPoint {
  const char* name;
  double barrelDiameter, clearance, screwSpeed, backPressure, meltTemp, barrelTemp;
  double meltDensity, specificHeat, conductivity;
};

class AccurateStatedGridError : public ::testing::TestWithParam<WarnedPoint> {};

TEST_P(AccurateStatedGridError, BoundsTheErrorAgainstAFinerGrid) {
  const WarnedPoint& point = GetParam();
  CalculationInputs in = DefaultInputs();
  in.barrelDiameter = point.barrelDiameter;
  in.clearance = point.clearance;
  in.screwSpeed = point.screwSpeed;
  in.backPressure = point.backPressure;
  in.meltTemp = point.meltTemp;
  in.barrelTemp = point.barrelTemp;
  in.meltDensity = point.meltDensity;
  in.specificHeat = point.specificHeat;
  in.conductivity = point.conductivity;
  const CalculationResult r = SolveAccurate(in);
  ASSERT_TRUE(r.completed()) << r.cases[0].detail << " / " << r.cases[1].detail;
  for (const CaseResult& c : r.cases) {
    const CaseWarning* w = GridWarning(c);
    ASSERT_NE(w, nullptr) << "the point stops at the largest grid";
    EXPECT_NE(w->message.find(c.grid.text()), std::string::npos) << w->message;
  }
  const std::optional<double> stated = StatedError(*GridWarning(r.cases[0]));
  ASSERT_TRUE(stated.has_value()) << GridWarning(r.cases[0])->message;
  EXPECT_EQ(*stated, *StatedError(*GridWarning(r.cases[1]))) << "one estimate for both cases";
  const CalculationResult reference = SolveAccurate(in, GridSize{320, 640});
  ASSERT_TRUE(reference.completed());
  const double actual = ErrorInTolerances(r, reference, in);
  EXPECT_GT(actual, 1.0) << "the point needs more than the largest grid";
  EXPECT_GE(*stated, actual);
}

INSTANTIATE_TEST_SUITE_P(
    WarnedPoints, AccurateStatedGridError,
    ::testing::Values(WarnedPoint{"SlowerThanOrderTwo", 23.836021846864607, 0.095339234887523203,
                                  194.96341743614491, 158.20438039742251, 168.94815762427575,
                                  143.32927198187326, 0.97877168243760426, 0.53995504740107003,
                                  0.00042415154758856591},
                      WarnedPoint{"FarFromTheTolerance", 23.265889158640253, 0.048342263179376184,
                                  144.32670966903967, 297.23026764942483, 164.90814288378854,
                                  149.3030606547502, 0.94044107216631945, 0.78329893662197614,
                                  0.00031304355195096089}),
    [](const auto& param) { return std::string(param.param.name); });

// Every point whose result stops at the largest grid states an error that
// bounds the error measured against a grid four times finer in both
// directions (320 x 640, whose own error is about a sixteenth of the 80 x 160
// grid's). The first 40 points of the set, so that the sanitizer build ends
// within the slow tier's limit; larger sweeps of the same set (240 points)
// gave no point whose stated error fell short.
TEST(AccurateGridErrorSweep, StatedErrorBoundsTheMeasuredOne) {
  const std::vector<CalculationInputs> points = RealisticPoints(DefaultInputs(), 40, 17);
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  int warned = 0, estimated = 0, exceeded = 0;
  const auto work = [&] {
    for (std::size_t k = next++; k < points.size(); k = next++) {
      const CalculationResult r = SolveAccurate(points[k]);
      if (!r.completed()) continue;
      const CaseWarning* w = GridWarning(r.cases[0]);
      if (w == nullptr) continue;
      const std::optional<double> stated = StatedError(*w);
      const CalculationResult reference = SolveAccurate(points[k], GridSize{320, 640});
      if (!reference.completed()) continue;
      const double actual = ErrorInTolerances(r, reference, points[k]);
      std::lock_guard lock(mutex);
      ++warned;
      char line[256];
      std::snprintf(line, sizeof line, "point %zu on %s: stated %.3g, measured %.3g", k,
                    r.cases[0].grid.text().c_str(), stated.value_or(-1.0), actual);
      std::printf("%s\n", line);
      std::fflush(stdout);
      if (!stated.has_value()) continue;
      ++estimated;
      if (*stated < actual) {
        ++exceeded;
        ADD_FAILURE() << "the stated error is below the measured one: " << line;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  std::printf("warned %d: estimated %d, %d below the measured error\n", warned, estimated,
              exceeded);
  // The set reaches the largest grid.
  EXPECT_GT(warned, 0);
}

}  // namespace
}  // namespace flightleak
