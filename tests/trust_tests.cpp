// The accuracy estimate: the extrapolation rule on hand-made sequences, and
// one refinement of the default inputs shared by the checks of its figures.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>

#include "run/RunCommand.h"
#include "trust/Refinement.h"

namespace flightleak {
namespace {

// --- The extrapolation rule ----------------------------------------------------

TEST(EstimateConvergence, OrderAndExtrapolation) {
  struct Case {
    const char* name;
    std::array<double, 3> byGrid;
    bool clean;
    double order;         // expected order used
    double extrapolated;  // expected
  };
  // f(h) = 1 + c h^p on h = 1, 1/2, 1/4: extrapolated exactly to 1.
  const auto powerLaw = [](double c, double p) {
    return std::array<double, 3>{1.0 + c, 1.0 + c * std::pow(0.5, p), 1.0 + c * std::pow(0.25, p)};
  };
  const Case cases[] = {
      {"second order", powerLaw(0.16, 2.0), true, 2.0, 1.0},
      {"first order from below", powerLaw(-0.4, 1.0), true, 1.0, 1.0},
      {"order 2.9", powerLaw(-0.8, 2.9), true, 2.9, 1.0},
      {"order 0.6", powerLaw(0.05, 0.6), true, 0.6, 1.0},
      // Differences that barely shrink: observed order 0.35, so order 1.
      {"order below the clean range", {0.3346581, 0.3347191, 0.3347671}, false, 1.0, 0.3348151},
      // Differences that shrink 16-fold: order 4 is above the clean range.
      {"order above the clean range",
       {1.16, 1.01, 1.0 + 0.01 / 16},
       false,
       1.0,
       1.0 + 0.01 / 16 - (0.01 - 0.01 / 16)},
      // Differences of opposite signs: no order at all.
      {"zigzag", {1.0, 1.1, 1.05}, false, 1.0, 1.0},
      // Growing differences.
      {"diverging", {1.0, 1.1, 1.3}, false, 1.0, 1.5},
      // Nothing moves: the finest value stands.
      {"settled", {2.0, 2.0, 2.0}, false, 1.0, 2.0},
  };
  for (const Case& c : cases) {
    const ConvergenceEstimate e = EstimateConvergence(c.byGrid, c.byGrid[0] - 0.001);
    EXPECT_EQ(e.cleanOrder, c.clean) << c.name;
    EXPECT_NEAR(e.orderUsed, c.order, 1e-9) << c.name;
    EXPECT_NEAR(e.extrapolated, c.extrapolated, 1e-9 * std::fabs(c.extrapolated)) << c.name;
    // The parts add up to the error, and the error is relative to the
    // extrapolated value.
    EXPECT_NEAR(e.tolerancePart, -0.001, 1e-12) << c.name;
    EXPECT_NEAR(e.tolerancePart + e.gridPart, e.error, 1e-12) << c.name;
    EXPECT_NEAR(e.relativeError, e.error / e.extrapolated, 1e-15) << c.name;
  }
}

TEST(EstimateConvergence, ObservedOrderIsReportedEvenWhenNotClean) {
  EXPECT_NEAR(*EstimateConvergence({0.3346581, 0.3347191, 0.3347671}, 0.0).observedOrder,
              std::log2(610.0 / 480.0), 1e-4);
  EXPECT_FALSE(EstimateConvergence({1.0, 1.1, 1.05}, 0.0).observedOrder.has_value());
  EXPECT_FALSE(EstimateConvergence({2.0, 2.0, 2.0}, 0.0).observedOrder.has_value());
}

// --- The default inputs --------------------------------------------------------

// One refinement of the default inputs (about ten seconds of work) serves
// every check below, so they live in one test.
TEST(DefaultRefinement, FiguresOfTheDefaultInputs) {
  const CalculationResult specified = Calculate(DefaultCalculationInputs());
  ASSERT_TRUE(specified.completed());
  const Refinement refinement = RefineCalculation(DefaultCalculationInputs(), specified.cases);
  ASSERT_EQ(refinement.cases.size(), 2u);
  const auto Case = [&](std::size_t k) -> const CaseRefinement& { return refinement.cases[k]; };

  {
    SCOPED_TRACE("TightLeakageFlowsOfCaseOneAgreeWithAnIndependentReading");
    ASSERT_TRUE(Case(0).available) << Case(0).detail;
    const std::array<double, 3> expected{0.3346581, 0.3347191, 0.3347671};
    for (std::size_t g = 0; g < 3; ++g) {
      EXPECT_NEAR(Case(0).leakageFlow.byGrid[g], expected[g], 3e-7) << Case(0).grids[g].text();
    }
    EXPECT_EQ(Case(0).grids[0], (GridSize{20, 40}));
    EXPECT_EQ(Case(0).grids[2], (GridSize{80, 160}));
  }

  {
    SCOPED_TRACE("TheSpecifiedResultIsSlightlyLow");
    const ConvergenceEstimate& q = Case(0).leakageFlow;
    EXPECT_EQ(q.specified, specified.cases[0].leakageFlow);
    EXPECT_LT(q.relativeError, -0.0003);
    EXPECT_GT(q.relativeError, -0.0015);
    // About 0.024% from the tolerances and 0.05% from the grid, both low.
    EXPECT_NEAR(q.tolerancePart / q.extrapolated, -0.00024, 0.00003);
    EXPECT_NEAR(q.gridPart / q.extrapolated, -0.00047, 0.0001);
    // The observed order is below the clean range, so order 1 is used; the
    // extrapolated value lies beyond the finest grid, towards the independent
    // fine-grid solution 0.3348286.
    EXPECT_FALSE(q.cleanOrder);
    EXPECT_EQ(q.orderUsed, 1.0);
    EXPECT_GT(q.extrapolated, q.byGrid[2]);
    EXPECT_NEAR(q.extrapolated, 0.3348286, 2e-5);
  }

  {
    SCOPED_TRACE("FinerGridsMoveMonotonically");
    for (std::size_t k = 0; k < 2; ++k) {
      ASSERT_TRUE(Case(k).available) << Case(k).detail;
      for (const ConvergenceEstimate* q : {&Case(k).leakageFlow, &Case(k).exitMixingCupTemp}) {
        const double d1 = q->byGrid[1] - q->byGrid[0];
        const double d2 = q->byGrid[2] - q->byGrid[1];
        EXPECT_GT(d1 * d2, 0.0) << "case " << k + 1 << ": the same direction both times";
        EXPECT_LT(std::fabs(d2), std::fabs(d1)) << "case " << k + 1 << ": and shrinking";
      }
      for (int marches : Case(k).marches) {
        EXPECT_GT(marches, 0);
      }
    }
  }

  {
    SCOPED_TRACE("TightSpecifiedGridMatchesTheEntryPointWithTheSameOptions");
    CalculationOptions options;
    options.tolerances = SearchTolerances{}.Tightened(1e4);
    options.maxMarches = 100;
    const CalculationResult r = Calculate(DefaultCalculationInputs(), options);
    ASSERT_TRUE(r.completed());
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(Case(k).leakageFlow.byGrid[0], r.cases[k].leakageFlow);
      EXPECT_EQ(Case(k).exitMixingCupTemp.byGrid[0], r.cases[k].exitMixingCupTemp);
      EXPECT_EQ(Case(k).maxTemp.byGrid[0], r.cases[k].maxTemp);
    }
  }

  {
    SCOPED_TRACE("StudyColumnsAndText");
    const std::optional<RefinedLeakage> columns = RefinedLeakageOf(Case(0));
    ASSERT_TRUE(columns.has_value());
    EXPECT_EQ(columns->refinedLeakageFlow, Case(0).leakageFlow.extrapolated);
    EXPECT_EQ(columns->leakageFlowRelativeError, Case(0).leakageFlow.relativeError);

    const std::string text = RefinementText(refinement);
    for (const char* part :
         {"Case 1 (adiabatic flight)", "Case 2 (isothermal flight)", "0.3346581 (20x40)",
          "0.3347191 (40x80)", "0.3347671 (80x160)", "is not clean: order 1 assumed",
          "exit mixing-cup temperature (degC)", "highest temperature (degC)"}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
  }
}

TEST(Refinement, ACaseThatDidNotCompleteHasNoEstimate) {
  CalculationInputs in = DefaultCalculationInputs();
  in.backPressure = 5000.0;  // case 1 does not converge, case 2 is not run
  const CalculationResult specified = Calculate(in);
  ASSERT_FALSE(specified.cases[0].converged);
  const Refinement r = RefineCalculation(in, specified.cases);
  ASSERT_EQ(r.cases.size(), 2u);
  for (const CaseRefinement& c : r.cases) {
    EXPECT_FALSE(c.available);
    EXPECT_NE(c.detail.find("did not complete"), std::string::npos) << c.detail;
    EXPECT_FALSE(RefinedLeakageOf(c).has_value());
  }
  EXPECT_EQ(r.work.viscosityEvaluations, 0) << "nothing to refine, nothing solved";
  EXPECT_NE(RefinementText(r).find("no estimate"), std::string::npos);
}

TEST(Refinement, CancelledSolvesLeaveNoEstimate) {
  std::atomic<bool> cancel{true};
  RefinementOptions options;
  options.cancel = &cancel;
  const CalculationResult specified = Calculate(DefaultCalculationInputs());
  const Refinement r = RefineCalculation(DefaultCalculationInputs(), specified.cases, options);
  for (const CaseRefinement& c : r.cases) {
    EXPECT_FALSE(c.available);
    EXPECT_NE(c.detail.find("did not complete"), std::string::npos) << c.detail;
  }
  EXPECT_NE(r.cases[0].detail.find("interrupted"), std::string::npos) << r.cases[0].detail;
}

}  // namespace
}  // namespace flightleak
