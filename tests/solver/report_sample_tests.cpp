// The one sampler of the report tables: a grid at equal steps within the
// report grid is copied as it is, any other is sampled at the report's places
// by linear interpolation that is exact where the places coincide with the
// grid's and never leaves the values it interpolates.
#include "SolverInputs.h"
#include "solver/ReportSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak {
namespace {

constexpr double kLength = 4.7;      // cm along the land
constexpr double kClearance = 0.01;  // cm

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Fields of `grid` with stations at `place(s)` of the land (s = i / steps),
// each field a function of (x, y) offset per field so that no two agree.
GridFields MakeFields(const GridSize& grid, bool equalSteps,
                      const std::function<double(double)>& place,
                      const std::function<double(double, double)>& value) {
  GridFields f(grid.nodes(), grid.stations(), equalSteps, kClearance);
  for (int j = 0; j < f.nodes; ++j) {
    f.y[static_cast<std::size_t>(j)] = kClearance * j / grid.strips;
  }
  for (int i = 0; i < f.stations; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    f.x[at] = i == grid.steps ? kLength : kLength * place(static_cast<double>(i) / grid.steps);
    f.pressureGf[at] = 1000.0 * value(f.x[at], 0.0) + 3.0;
    f.mixingCupTemp[at] = value(f.x[at], 0.5 * kClearance) + 1.0;
    for (int j = 0; j < f.nodes; ++j) {
      const double v = value(f.x[at], f.y[static_cast<std::size_t>(j)]);
      const std::size_t k = f.At(i, j);
      f.temperature[k] = v;
      f.velocity[k] = v + 10.0;
      f.shearRate[k] = v + 20.0;
      f.viscosity[k] = v + 30.0;
    }
  }
  return f;
}

double Even(double s) {
  return s;
}
double Graded(double s) {
  return std::pow(s, 2.5);
}
double Linear(double x, double y) {
  return 150.0 + 3.0 * x - 900.0 * y;
}

TEST(ReportSample, AGridAtEqualStepsWithinTheReportIsCopied) {
  // The standard grid fills the tables; a coarser one fills their corner and
  // leaves the rest zero.
  for (const GridSize grid : {GridSize{20, 40}, GridSize{10, 20}, GridSize{4, 7}}) {
    const GridFields f = MakeFields(grid, true, Even, [](double x, double y) {
      return std::sin(7.0 * x) + std::cos(300.0 * y);  // nothing linear to hide a sample behind
    });
    CaseResult c;
    SampleReport(f, c);
    ASSERT_TRUE(c.tableGrid.has_value());
    EXPECT_EQ(*c.tableGrid, grid);
    for (int i = 1; i <= kMaxStations; ++i) {
      const bool inside = i <= grid.stations();
      const std::size_t at = static_cast<std::size_t>(i - 1);
      EXPECT_TRUE(SameBits(c.stationX[i], inside ? f.x[at] : 0.0)) << i;
      EXPECT_TRUE(SameBits(c.mixingCupTemp[i], inside ? f.mixingCupTemp[at] : 0.0)) << i;
      const double kgf =
          inside ? static_cast<double>(static_cast<long double>(f.pressureGf[at]) / 1000.0) : 0.0;
      EXPECT_TRUE(SameBits(c.stationPressure[i], kgf)) << i;
      for (int j = 1; j <= kMaxNodes; ++j) {
        const bool here = inside && j <= grid.nodes();
        const std::size_t k = here ? f.At(i - 1, j - 1) : 0;
        EXPECT_TRUE(SameBits(c.temperature(j, i), here ? f.temperature[k] : 0.0)) << i << "," << j;
        EXPECT_TRUE(SameBits(c.velocity(j, i), here ? f.velocity[k] : 0.0)) << i << "," << j;
        EXPECT_TRUE(SameBits(c.shearRate(j, i), here ? f.shearRate[k] : 0.0)) << i << "," << j;
        EXPECT_TRUE(SameBits(c.viscosity(j, i), here ? f.viscosity[k] : 0.0)) << i << "," << j;
      }
    }
    for (int j = 1; j <= kMaxNodes; ++j) {
      const bool here = j <= grid.nodes();
      EXPECT_TRUE(SameBits(c.nodeY[j], here ? f.y[static_cast<std::size_t>(j - 1)] : 0.0)) << j;
    }
  }
}

struct SampledCase {
  const char* what;
  GridSize grid;
  bool equalSteps;
  double (*place)(double);
};

const SampledCase kSampled[] = {
    {"graded standard sizes", {20, 40}, false, Graded},
    {"graded, twice as fine", {40, 80}, false, Graded},
    {"graded, strips not a multiple of 20", {30, 17}, false, Graded},
    {"graded, coarsest", {4, 2}, false, Graded},
    {"equal steps, finer than the report", {40, 80}, true, Even},
    {"equal steps, more stations than the report", {20, 50}, true, Even},
};

// Linear fields are reproduced at the report places (to round-off), whatever
// the grid; the places are the standard grid's.
TEST(ReportSample, OtherGridsAreSampledAtTheReportPlaces) {
  for (const SampledCase& t : kSampled) {
    const GridFields f = MakeFields(t.grid, t.equalSteps, t.place, Linear);
    CaseResult c;
    SampleReport(f, c);
    ASSERT_TRUE(c.tableGrid.has_value()) << t.what;
    EXPECT_EQ(*c.tableGrid, GridSize{}) << t.what;
    for (int i = 1; i <= kMaxStations; ++i) {
      const double x = kLength * (i - 1) / 40.0;
      EXPECT_NEAR(c.stationX[i], x, 1e-12 * kLength) << t.what << " " << i;
      EXPECT_NEAR(c.stationPressure[i], Linear(x, 0.0) + 0.003, 1e-10) << t.what << " " << i;
      EXPECT_NEAR(c.mixingCupTemp[i], Linear(x, 0.5 * kClearance) + 1.0, 1e-10)
          << t.what << " " << i;
      for (int j = 1; j <= kMaxNodes; ++j) {
        const double y = kClearance * (j - 1) / 20.0;
        const double v = Linear(x, y);
        EXPECT_NEAR(c.temperature(j, i), v, 1e-10) << t.what << " " << i << "," << j;
        EXPECT_NEAR(c.velocity(j, i), v + 10.0, 1e-10) << t.what << " " << i << "," << j;
        EXPECT_NEAR(c.shearRate(j, i), v + 20.0, 1e-10) << t.what << " " << i << "," << j;
        EXPECT_NEAR(c.viscosity(j, i), v + 30.0, 1e-10) << t.what << " " << i << "," << j;
      }
    }
    for (int j = 1; j <= kMaxNodes; ++j) {
      EXPECT_NEAR(c.nodeY[j], kClearance * (j - 1) / 20.0, 1e-15) << t.what << " " << j;
    }
  }
}

// A field that is not linear is sampled within the values of the grid (no
// overshoot of a steep layer), and where a report place is a place of the
// grid (the land entry; every node but the barrel's, which is reached from the
// node before it, when the strips are a multiple of 20) the sample is the
// grid's value itself.
TEST(ReportSample, SamplesStayWithinTheFieldAndAreExactWhereThePlacesCoincide) {
  const auto steep = [](double x, double y) {
    return 150.0 + 40.0 * std::tanh(2000.0 * (y - 0.004)) + std::exp(-3.0 * x);
  };
  for (const SampledCase& t : kSampled) {
    const GridFields f = MakeFields(t.grid, t.equalSteps, t.place, steep);
    const auto [lo, hi] = std::minmax_element(f.temperature.begin(), f.temperature.end());
    CaseResult c;
    SampleReport(f, c);
    for (int i = 1; i <= kMaxStations; ++i) {
      for (int j = 1; j <= kMaxNodes; ++j) {
        EXPECT_GE(c.temperature(j, i), *lo) << t.what << " " << i << "," << j;
        EXPECT_LE(c.temperature(j, i), *hi) << t.what << " " << i << "," << j;
      }
    }
    EXPECT_TRUE(SameBits(c.stationPressure[1], f.pressureGf[0] / 1000.0)) << t.what;
    EXPECT_TRUE(SameBits(c.mixingCupTemp[1], f.mixingCupTemp[0])) << t.what;
    if (t.grid.strips % 20 == 0) {
      const int every = t.grid.strips / 20;
      for (int j = 1; j < kMaxNodes; ++j) {
        const std::size_t k = f.At(0, (j - 1) * every);
        EXPECT_TRUE(SameBits(c.temperature(j, 1), f.temperature[k])) << t.what << " " << j;
        EXPECT_TRUE(SameBits(c.velocity(j, 1), f.velocity[k])) << t.what << " " << j;
        EXPECT_TRUE(SameBits(c.shearRate(j, 1), f.shearRate[k])) << t.what << " " << j;
        EXPECT_TRUE(SameBits(c.viscosity(j, 1), f.viscosity[k])) << t.what << " " << j;
      }
    }
  }
}

using solver_tests::DefaultInputs;

// The methods' own results: the standard method's tables are its fields, the
// accurate method's a sample of its graded grid that takes the land entry's
// nodes (but the barrel's) as they are.
TEST(ReportSample, TheStandardTablesAreItsFieldsAndTheAccurateOnesSampleItsGrid) {
  CalculationOptions standard;
  standard.method = Method::Standard;
  const CalculationResult s = Calculate(DefaultInputs(), standard);
  CalculationOptions accurate;
  accurate.method = Method::Accurate;
  accurate.grid = GridSize{40, 80};
  const CalculationResult a = Calculate(DefaultInputs(), accurate);
  ASSERT_TRUE(s.completed() && a.completed());
  for (std::size_t n = 0; n < 2; ++n) {
    const CaseResult& c = s.cases[n];
    ASSERT_TRUE(c.fields.has_value());
    EXPECT_TRUE(c.fields->equalSteps);
    EXPECT_EQ(c.tableGrid, GridSize{});
    for (int i = 1; i <= kMaxStations; ++i) {
      for (int j = 1; j <= kMaxNodes; ++j) {
        const std::size_t k = c.fields->At(i - 1, j - 1);
        ASSERT_TRUE(SameBits(c.temperature(j, i), c.fields->temperature[k])) << i << "," << j;
        ASSERT_TRUE(SameBits(c.viscosity(j, i), c.fields->viscosity[k])) << i << "," << j;
      }
    }
    const CaseResult& g = a.cases[n];
    ASSERT_TRUE(g.fields.has_value());
    EXPECT_FALSE(g.fields->equalSteps);
    EXPECT_EQ(g.fields->grid(), (GridSize{40, 80}));
    EXPECT_EQ(g.tableGrid, GridSize{});
    for (int j = 1; j < kMaxNodes; ++j) {
      const std::size_t k = g.fields->At(0, 2 * (j - 1));
      EXPECT_TRUE(SameBits(g.temperature(j, 1), g.fields->temperature[k])) << j;
      EXPECT_TRUE(SameBits(g.velocity(j, 1), g.fields->velocity[k])) << j;
    }
  }
}

}  // namespace
}  // namespace flightleak
