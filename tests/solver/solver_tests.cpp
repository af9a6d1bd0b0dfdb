// Unit tests of the solver steps: the shared root search, the linear solver,
// the grid and station start values, the first-station searches, the energy
// steps and the leakage-flow iteration.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "solver/BracketedSecantSearch.h"
#include "solver/CalculationState.h"
#include "solver/FloatingPointFault.h"
#include "solver/Solver.h"
#include "solver/ViscosityModel.h"

namespace flightleak {
namespace {

// Relative comparison to the ten significant digits in which reference
// figures are quoted.
void ExpectTenDigits(double actual, double expected) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * 5e-10) << "expected " << expected;
}

std::unique_ptr<CalculationState> DefaultState() {
  auto s = std::make_unique<CalculationState>();
  s->BarrelDiameter = 15.0;
  s->Clearance = 0.01;
  s->FlightWidth = 1.43;
  s->ScrewSpeed = 80.0;
  s->BackPressure = 0.0;
  s->MeltTemp = 150.0;
  s->BarrelTemp = 180.0;
  s->MeltDensity = 0.77;
  s->SpecificHeat = 0.62;
  s->Conductivity = 0.00043;
  s->A0 = 6.83729;
  s->A1 = -0.661828;
  s->A11 = -0.0158406;
  s->A2 = -0.0149381;
  s->A22 = -0.47079E-6;
  s->A12 = 0.11946E-2;
  return s;
}

// The state as the first station of a march finds it: grid set up, start
// profiles in place, position 0, the energy step about to fill station 2.
void StartMarch(CalculationState& s) {
  ClearFloatingPointFaults();
  SetUpGrid(s);
  InitialiseStation(s);
  s.CurrentX = 0.0;
  s.StationIndex = 1;
  s.NextStationIndex = 2;
}

// --- Bracketed secant search ----------------------------------------------

// Drives the search on r(x) = x - root with an absolute tolerance, recording
// every trial value, the way the per-call uses do.
std::vector<double> Trace(const SecantSearchUse& use, double root, double start, double step,
                          double tolerance, int maxTrials) {
  double residualPos = kResidualPosReset, residualNeg = kResidualNegReset;
  double atPos = 0.0, atNeg = 0.0;
  std::int32_t age = 0;
  const SecantBookkeeping book{residualPos, atPos, residualNeg, atNeg, use.aged ? &age : nullptr};
  std::vector<double> trials;
  double x = start;
  for (int i = 0; i < maxTrials; ++i) {
    trials.push_back(x);
    const double r = x - root;
    if (std::fabs(r) <= tolerance) {
      break;
    }
    x = BracketedSecantSearch(use, book, x, r, step).next;
  }
  return trials;
}

TEST(BracketedSecantSearch, FixedStepsUntilBracketedThenInterpolates) {
  EXPECT_EQ(Trace(kWallStressSearch, 10.0, 0.0, 3.0, 0.5, 50),
            (std::vector<double>{0, 3, 6, 9, 12, 10}));
}

TEST(BracketedSecantSearch, AgeResetForcesFixedStepOnSixthTrial) {
  // The sixth trial (15) is the first positive one, but the slots have just
  // been dropped, so it steps back to 12 instead of interpolating.
  EXPECT_EQ(Trace(kWallStressSearch, 14.5, 0.0, 3.0, 0.1, 50),
            (std::vector<double>{0, 3, 6, 9, 12, 15, 12, 14.5}));
}

TEST(BracketedSecantSearch, WrongDirectionNeverBrackets) {
  const std::vector<double> trials = Trace(kPressureGradientSearch, 10.0, 0.0, 3.0, 0.5, 30);
  ASSERT_EQ(trials.size(), 30u);
  for (std::size_t i = 0; i < trials.size(); ++i) {
    EXPECT_EQ(trials[i], -3.0 * static_cast<double>(i));
  }
}

TEST(BracketedSecantSearch, NodeUseHasNoAgeAndKeepsItsBracket) {
  // Without the age reset the sixth trial interpolates between 12 and 15.
  EXPECT_EQ(Trace(kNodeShearRateSearch, 14.5, 0.0, 3.0, 0.1, 50),
            (std::vector<double>{0, 3, 6, 9, 12, 15, 14.5}));
}

TEST(BracketedSecantSearch, InterceptThroughEitherPointGivesTheSameLine) {
  // Both intercepts are the zero of one line; they may differ only in rounding.
  double rp = 0.7, ap = 2.3, rn = -1.9, an = 1.1;
  std::int32_t age = 1;
  const double viaPos =
      BracketedSecantSearch(kPressureGradientSearch, {rp, ap, rn, an, &age}, 2.3, 0.7, 1.0).next;
  rp = 0.7, ap = 2.3, rn = -1.9, an = 1.1, age = 1;
  const double viaNeg =
      BracketedSecantSearch(kLeakageFlowSearch, {rp, ap, rn, an, &age}, 2.3, 0.7, 1.0).next;
  const double exact = 2.3 - 0.7 * (2.3 - 1.1) / (0.7 + 1.9);
  EXPECT_NEAR(viaPos, exact, 1e-15);
  EXPECT_NEAR(viaNeg, exact, 1e-15);
}

// --- Viscosity model --------------------------------------------------------

TEST(ViscosityModel, ReducesToItsSpecialForms) {
  EXPECT_EQ(ViscosityModel(0, 0, 0, 0, 0, 0, 123.0, 200.0), 1.0);
  // Power law eta = e^A0 g^A1.
  EXPECT_NEAR(ViscosityModel(std::log(1000.0), -0.5, 0, 0, 0, 0, 100.0, 250.0), 100.0, 1e-12);
  // At a shear rate of 1 only A0, A2 and A22 act.
  EXPECT_NEAR(ViscosityModel(1.0, 5.0, 7.0, 0.01, 1e-4, 3.0, 1.0, 10.0), std::exp(1.0 + 0.1 + 0.01),
              1e-14);
}

TEST(ViscosityModel, ZeroShearRateRaisesAFault) {
  std::feclearexcept(FE_ALL_EXCEPT);
  (void)ViscosityModel(6.8, -0.66, -0.016, -0.015, -4.7e-7, 1.2e-3, 0.0, 150.0);
  EXPECT_TRUE(std::fetestexcept(kFaultFlags) != 0);
  std::feclearexcept(FE_ALL_EXCEPT);
}

// The check sees a fault of the step's last operation whether its result
// stays in a register or is stored, and is blamed on no later step: a check
// before the faulting operation finds nothing.
TEST(FloatingPointFault, CheckIsOrderedWithTheStepItChecks) {
  const double zero = std::exp(-1e6);  // not known to the compiler as zero
  struct Step {
    FaultKind kind;
    double (*operation)(double zero);
  };
  const Step steps[] = {
      {FaultKind::DivisionByZero, [](double z) { return 1.0 / z; }},
      {FaultKind::InvalidOperation, [](double z) { return z / z; }},
      {FaultKind::Overflow, [](double z) { return std::ldexp(1.0 + z, 1000) * 1e300; }},
  };
  for (const Step& step : steps) {
    ClearFloatingPointFaults();
    EXPECT_NO_THROW(CheckFloatingPoint("before", zero));
    const double inRegister = step.operation(zero);
    try {
      CheckFloatingPoint("step", inRegister);
      ADD_FAILURE() << FaultKindText(step.kind) << " was missed";
    } catch (const FloatingPointFault& fault) {
      EXPECT_EQ(fault.kind(), step.kind);
      EXPECT_EQ(fault.step(), "step");
    }
    ClearFloatingPointFaults();
    volatile double stored = step.operation(zero);
    EXPECT_THROW(CheckFloatingPoint("stored"), FloatingPointFault) << FaultKindText(step.kind);
    (void)stored;
  }
  ClearFloatingPointFaults();
}

// --- Linear solver ----------------------------------------------------------

TEST(SolveLinearSystem, SolvesTheSmallCases) {
  struct Case {
    const char* name;
    int n;
    std::vector<double> matrix;  // row by row
    std::vector<double> rhs;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {"single equation", 1, {4.0}, {2.0}, {0.5}},
      {"zero first diagonal needs a pivot", 2, {0, 1, 1, 0}, {2, 3}, {3, 2}},
      {"equal magnitudes keep the first row", 2, {1, 1, -1, 1}, {2, 0}, {1, 1}},
      {"three by three", 3, {2, 1, -1, -3, -1, 2, -2, 1, 2}, {8, -11, -3}, {2, 3, -1}},
  };
  for (const Case& c : cases) {
    NodeMatrix m;
    NodeVector rhs;
    NodeVector solution;
    for (int i = 1; i <= kMaxNodes; ++i) {
      solution[i] = -99.0;
    }
    for (int i = 1; i <= c.n; ++i) {
      rhs[i] = c.rhs[static_cast<std::size_t>(i - 1)];
      for (int j = 1; j <= c.n; ++j) {
        m(i, j) = c.matrix[static_cast<std::size_t>((i - 1) * c.n + (j - 1))];
      }
    }
    const NodeMatrix mBefore = m;
    const NodeVector rhsBefore = rhs;
    SolveLinearSystem(m, rhs, solution, c.n);
    for (int i = 1; i <= c.n; ++i) {
      EXPECT_NEAR(solution[i], c.expected[static_cast<std::size_t>(i - 1)], 1e-14) << c.name;
    }
    for (int i = c.n + 1; i <= kMaxNodes; ++i) {
      EXPECT_EQ(solution[i], -99.0) << c.name << ": element " << i << " must stay";
    }
    EXPECT_EQ(m, mBefore) << c.name;
    EXPECT_EQ(rhs, rhsBefore) << c.name;
  }
}

TEST(SolveLinearSystem, FullSizeSystemLeavesSmallResidual) {
  // n = 20 fills all 21 working columns; a dense, non-symmetric system.
  NodeMatrix m;
  NodeVector rhs;
  NodeVector x;
  for (int i = 1; i <= 20; ++i) {
    rhs[i] = std::sin(i * 1.3);
    for (int j = 1; j <= 20; ++j) {
      m(i, j) = std::cos(i * 0.7 + j * 1.9) + (i == j ? 3.0 : 0.0);
    }
  }
  SolveLinearSystem(m, rhs, x, 20);
  for (int i = 1; i <= 20; ++i) {
    long double sum = 0.0L;
    for (int j = 1; j <= 20; ++j) {
      sum += static_cast<long double>(m(i, j)) * x[j];
    }
    EXPECT_NEAR(static_cast<double>(sum), rhs[i], 1e-12) << "row " << i;
  }
}

TEST(SolveLinearSystem, ZeroPivotIsAFaultAndLeavesTheSolutionAlone) {
  NodeMatrix m;  // the first column is all zeros
  m(1, 2) = 1.0;
  m(2, 2) = 2.0;
  NodeVector rhs;
  rhs[1] = 1.0;
  NodeVector solution;
  solution[1] = 7.0;
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_THROW(SolveLinearSystem(m, rhs, solution, 2), FloatingPointFault);
  EXPECT_EQ(solution[1], 7.0);
  EXPECT_EQ(std::fetestexcept(kFaultFlags), 0) << "the fault must not leak into the next run";
}

// The elimination that skips exact zeros must give the dense one's bits: on
// the energy steps' banded systems (with and without a row exchange), on a
// dense system and on a system that needs pivoting everywhere; on the
// standard capacity and on a larger one.
template <int N>
void ExpectInPlaceMatchesDense(int n, int shape) {
  OneBasedMatrix<N, N> m;
  OneBasedVector<N> rhs, dense, inPlace;
  for (int i = 1; i <= n; ++i) {
    rhs[i] = -3000.0 - 7.0 * std::sin(i * 0.9);
    for (int j = 1; j <= n; ++j) {
      double v = 0.0;
      if (shape == 0) {  // tridiagonal, diagonally dominant, as the energy steps build it
        v = i == j ? -17.2 - 0.013 * i : (std::abs(i - j) == 1 ? (i == 1 ? 17.2 : 8.6) : 0.0);
      } else if (shape == 1) {  // tridiagonal with weak diagonals: rows are exchanged
        v = i == j ? 0.1 * std::cos(i) : (std::abs(i - j) == 1 ? 1.0 + 0.01 * i : 0.0);
      } else {  // dense
        v = std::cos(i * 0.7 + j * 1.9) + (i == j ? 3.0 : 0.0);
      }
      m(i, j) = v;
    }
  }
  SolveLinearSystem(m, rhs, dense, n);
  OneBasedMatrix<N, N> work = m;
  SolveLinearSystemInPlace(work, rhs, inPlace, n);
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(inPlace[i]), std::bit_cast<std::uint64_t>(dense[i]))
        << "capacity " << N << ", n " << n << ", shape " << shape << ", unknown " << i;
  }
}

TEST(SolveLinearSystemInPlace, SameBitsAsTheDenseElimination) {
  for (int shape = 0; shape < 3; ++shape) {
    ExpectInPlaceMatchesDense<kMaxNodes>(20, shape);
    ExpectInPlaceMatchesDense<kMaxNodes>(19, shape);
    ExpectInPlaceMatchesDense<81>(80, shape);
    ExpectInPlaceMatchesDense<81>(3, shape);
  }
}

TEST(SolveLinearSystemInPlace, ZeroPivotIsAFault) {
  OneBasedMatrix<41, 41> m;  // the first column is all zeros
  m(1, 2) = 1.0;
  m(2, 2) = 2.0;
  OneBasedVector<41> rhs, solution;
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_THROW(SolveLinearSystemInPlace(m, rhs, solution, 2), FloatingPointFault);
  EXPECT_EQ(std::fetestexcept(kFaultFlags), 0);
}

// --- Grid and start values ---------------------------------------------------

TEST(SetUpGrid, DerivesTheGridConstants) {
  auto s = DefaultState();
  s->FlightWidth = 1.0;
  s->BarrelDiameter = 4.0;
  s->ScrewSpeed = 100.0;
  s->Clearance = 0.01;
  s->BackPressure = 50.0;
  SetUpGrid(*s);
  ExpectTenDigits(s->LandLength, 3.296869833);
  ExpectTenDigits(s->StepX, 0.08242174582);
  ExpectTenDigits(s->LeakageFlow, 0.1047197551);
  ExpectTenDigits(s->FlowStep, 0.001047197551);
  EXPECT_DOUBLE_EQ(s->StepY, 0.0005);
  EXPECT_EQ(s->BackPressureGf, 50000.0);
  EXPECT_EQ(s->FlightTemp, s->BarrelTemp);
  EXPECT_EQ(s->GapConductivity, s->Conductivity);
  EXPECT_EQ((std::vector<int>{s->GapDivisions, s->LandSteps, s->StationCount, s->InteriorNodeCount,
                              s->NodeCount, s->NodeQuarter, s->NodeMid, s->NodeThreeQuarter}),
            (std::vector<int>{20, 40, 41, 19, 21, 6, 11, 16}));
}

TEST(InitialiseStation, StartsFromPureDragFlow) {
  auto s = DefaultState();
  s->BarrelDiameter = 4.0;
  s->ScrewSpeed = 100.0;
  s->Clearance = 0.01;
  SetUpGrid(*s);
  s->StationPressure[1] = s->StationPressureGf[1] = 5.0;
  s->StationPressure[7] = 3.0;
  InitialiseStation(*s);
  ExpectTenDigits(s->NominalShearRate, 2094.395102);
  ExpectTenDigits(s->BarrelSpeed, 20.94395102);
  ExpectTenDigits(s->ShearRateStep, 104.7197551);
  for (int j = 1; j <= 21; ++j) {
    ExpectTenDigits(s->Velocity[j] + 1.0, 1.0 + (j - 1) * 1.047197551);
    EXPECT_EQ(s->Temperature[j], s->MeltTemp);
    EXPECT_EQ(s->PrevTemperature[j], s->MeltTemp);
    EXPECT_EQ(s->ShearRate[j], s->NominalShearRate);
  }
  EXPECT_EQ(s->Velocity[1], 0.0);
  EXPECT_EQ(s->PressureGradient, 0.0);
  EXPECT_EQ(s->GradientStep, 2000.0);
  EXPECT_EQ(s->StationPressure[1], 0.0);
  EXPECT_EQ(s->StationPressureGf[1], 0.0);
  EXPECT_EQ(s->StationPressure[7], 3.0) << "later stations keep their values";
}

TEST(InitialiseStation, PowerLawStartValues) {
  auto s = DefaultState();
  s->A0 = std::log(1000.0);
  s->A1 = -0.5;
  s->A11 = s->A2 = s->A22 = s->A12 = 0.0;
  // pi N D / (60 H) = 100 1/s
  s->BarrelDiameter = 1.0;
  s->Clearance = 0.01;
  s->ScrewSpeed = 60.0 / std::numbers::pi;
  SetUpGrid(*s);
  InitialiseStation(*s);
  EXPECT_NEAR(s->NominalShearRate, 100.0, 1e-12);
  EXPECT_NEAR(s->NominalViscosity, 100.0, 1e-10);
  EXPECT_NEAR(s->WallStress, 10000.0, 1e-8);
  EXPECT_NEAR(s->StressStep, 1000.0, 1e-9);
  for (int j = 1; j <= 21; ++j) {
    EXPECT_NEAR(s->Viscosity[j], 100.0, 1e-10);
  }
}

TEST(InitialiseStation, ZeroScrewSpeedIsAFault) {
  auto s = DefaultState();
  s->ScrewSpeed = 0.0;
  ClearFloatingPointFaults();
  SetUpGrid(*s);
  EXPECT_THROW(InitialiseStation(*s), FloatingPointFault);
}

// --- First station -------------------------------------------------------------

TEST(FirstStation, SearchesEndAtTheirFirstTrial) {
  auto s = DefaultState();
  StartMarch(*s);
  const double wallStress = s->WallStress;
  const NodeVector shearRate = s->ShearRate;
  ResetSecantSlots(s->StressResidualPos, s->StressResidualNeg);
  s->StressBracketAge = 0;
  ResetSecantSlots(s->GradientResidualPos, s->GradientResidualNeg);
  s->GradientBracketAge = 0;

  WorkCounters work;
  ComputeVelocityProfile(*s, {}, &work);
  EXPECT_EQ(s->ProfileConverged, 1);
  EXPECT_EQ(work.viscosityEvaluations, 21) << "one trial per node, one pass";
  EXPECT_EQ(s->WallStress, wallStress);
  EXPECT_EQ(s->ShearRate, shearRate);
  EXPECT_EQ(s->StressBracketAge, 0);
  EXPECT_EQ(s->Velocity[1], 0.0);
  EXPECT_LE(std::fabs(s->Velocity[21] / s->BarrelSpeed - 1.0), 2e-4);

  MatchFlowRate(*s);
  EXPECT_EQ(s->FlowMatched, 1);
  EXPECT_EQ(s->PressureGradient, 0.0);
  EXPECT_EQ(s->GradientBracketAge, 0);
  EXPECT_EQ(s->StationX[1], 0.0);
  for (int j = 1; j <= 21; ++j) {
    EXPECT_EQ(s->VelocityTable(j, 1), s->Velocity[j]);
    EXPECT_EQ(s->ShearRateTable(j, 1), s->ShearRate[j]);
    EXPECT_EQ(s->ViscosityTable(j, 1), s->Viscosity[j]);
  }
}

TEST(MatchFlowRate, StepsTheGradientByFixedStepsUntilBracketed) {
  auto s = DefaultState();
  StartMarch(*s);
  s->StationIndex = 3;
  s->CurrentX = 0.25;
  ResetSecantSlots(s->GradientResidualPos, s->GradientResidualNeg);
  s->GradientBracketAge = 0;
  // A uniform velocity u integrates to u H exactly.
  for (int j = 1; j <= 21; ++j) {
    s->Velocity[j] = 10.0;
  }
  s->LeakageFlow = 0.05;  // 10 * 0.01 = 0.1: too much flow raises the gradient
  MatchFlowRate(*s);
  EXPECT_EQ(s->FlowMatched, 0);
  EXPECT_EQ(s->PressureGradient, 2000.0);
  EXPECT_EQ(s->GradientTrial, 2000.0);
  EXPECT_EQ(s->StationX[3], 0.25) << "the station is recorded even when not matched";
  s->LeakageFlow = 0.1 * (1.0 + 1e-3);  // relative error of exactly 1e-3 is accepted
  MatchFlowRate(*s);
  EXPECT_EQ(s->FlowMatched, 1);
  s->LeakageFlow = 0.2;  // too little flow lowers it
  MatchFlowRate(*s);
  EXPECT_EQ(s->FlowMatched, 0);
}

// --- Energy steps -------------------------------------------------------------

class EnergyStep : public ::testing::TestWithParam<bool> {};

TEST_P(EnergyStep, NoHeatingAndBarrelTemperatureEverywhereStaysPut) {
  const bool adiabatic = GetParam();
  auto s = DefaultState();
  StartMarch(*s);
  for (int j = 1; j <= 21; ++j) {
    s->PrevTemperature[j] = s->Temperature[j] = s->BarrelTemp;
    s->ShearRate[j] = 0.0;
  }
  s->PressureGradient = -1500.0;
  s->EnergySolution[20] = s->EnergySolution[21] = -7.0;
  if (adiabatic) {
    TemperatureStepAdiabatic(*s);
  } else {
    TemperatureStepIsothermal(*s);
    EXPECT_EQ(s->Temperature[1], s->FlightTemp);
    EXPECT_EQ(s->PrevTemperature[1], s->FlightTemp);
    EXPECT_EQ(s->EnergySolution[20], -7.0) << "a 19-unknown system leaves element 20 alone";
  }
  for (int j = 1; j <= 21; ++j) {
    EXPECT_NEAR(s->Temperature[j], s->BarrelTemp, 1e-9) << "node " << j;
  }
  EXPECT_EQ(s->Temperature[21], s->BarrelTemp);
  EXPECT_EQ(s->StationPressure[2], s->StationPressureGf[2] / 1000.0);
  EXPECT_LT(s->StationPressure[2], 0.0) << "a negative gradient lowers the pressure";
  EXPECT_EQ(s->CurrentX, s->StepX);
}

INSTANTIATE_TEST_SUITE_P(BothCases, EnergyStep, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Adiabatic" : "Isothermal"; });

TEST(EnergyStep, ViscousHeatingWarmsAnAdiabaticFlight) {
  auto s = DefaultState();
  StartMarch(*s);
  for (int j = 1; j <= 21; ++j) {
    s->PrevTemperature[j] = s->Temperature[j] = s->BarrelTemp;
  }
  TemperatureStepAdiabatic(*s);
  // The melt is sheared at the nominal rate: heat enters every node, and the
  // flight surface cannot give it off.
  for (int j = 1; j <= 20; ++j) {
    EXPECT_GT(s->Temperature[j], s->BarrelTemp) << "node " << j;
  }
  EXPECT_GT(s->Temperature[1], s->Temperature[20]);
}

TEST(EnergyStep, ZeroConductivityMakesTheAdiabaticSystemSingular) {
  auto s = DefaultState();
  s->Conductivity = 0.0;
  StartMarch(*s);
  EXPECT_THROW(TemperatureStepAdiabatic(*s), FloatingPointFault);
}

// --- Leakage-flow iteration ----------------------------------------------------

// Feeds IterateLeakageFlow a sequence of exit-pressure residuals and records
// the leakage flow of every march.
struct LeakageTrace {
  std::vector<double> flows;
  Flag converged = 0;
  Flag done = 0;
  int iterations = 0;
};

LeakageTrace IterateWith(const std::vector<double>& residuals, double q, double step) {
  auto s = DefaultState();
  SetUpGrid(*s);
  s->LeakageFlow = q;
  s->FlowStep = step;
  s->BackPressureGf = 10000.0;
  ResetSecantSlots(s->FlowResidualPos, s->FlowResidualNeg);
  s->FlowBracketAge = 0;
  s->FlowIterations = 0;
  LeakageTrace trace;
  for (const double r : residuals) {
    trace.flows.push_back(s->LeakageFlow);
    s->StationPressureGf[41] = s->BackPressureGf + r;
    IterateLeakageFlow(*s);
    if (s->FlowDone == 1) {
      break;
    }
  }
  trace.converged = s->FlowConverged;
  trace.done = s->FlowDone;
  trace.iterations = s->FlowIterations;
  return trace;
}

TEST(IterateLeakageFlow, InterpolatesThroughTheNegativePoint) {
  const double q = 0.25, d = 0.0025;
  const LeakageTrace t = IterateWith({1800.0, 1200.0, -800.0, 0.0}, q, d);
  ASSERT_EQ(t.flows.size(), 4u);
  EXPECT_EQ(t.flows[1], q + d);
  EXPECT_EQ(t.flows[2], static_cast<double>(static_cast<long double>(q + d) + d));
  EXPECT_NEAR(t.flows[3], q + 1.6 * d, 1e-15);
  EXPECT_EQ(t.converged, 1);
  EXPECT_EQ(t.iterations, 4);
}

TEST(IterateLeakageFlow, AcceptsWithinFiveHundredInclusive) {
  for (const double r : {500.0, -500.0, 0.0}) {
    const LeakageTrace t = IterateWith({r}, 0.3, 0.003);
    EXPECT_EQ(t.converged, 1) << r;
    EXPECT_EQ(t.iterations, 1) << r;
  }
}

TEST(IterateLeakageFlow, GivesUpAfterTwentyOneMarches) {
  for (const double sign : {1.0, -1.0}) {
    const double q = 0.3, d = 0.003;
    const LeakageTrace t = IterateWith(std::vector<double>(40, sign * 5000.0), q, d);
    ASSERT_EQ(t.flows.size(), 21u);
    EXPECT_EQ(t.done, 1);
    EXPECT_EQ(t.converged, 0);
    EXPECT_EQ(t.iterations, 21);
    for (std::size_t i = 0; i < t.flows.size(); ++i) {
      EXPECT_NEAR(t.flows[i], q + sign * d * static_cast<double>(i), 1e-14) << i;
    }
  }
}

TEST(IterateLeakageFlow, AgeResetTakesAFixedStepEvenWithABracket) {
  // Residuals alternate in sign, so a bracket is held from the second call;
  // the sixth call finds the slots just dropped and steps by FlowStep.
  const double q = 0.3, d = 0.003;
  const LeakageTrace t = IterateWith({1000, -1000, 1000, -1000, 1000, -1000, 0}, q, d);
  ASSERT_EQ(t.flows.size(), 7u);
  EXPECT_EQ(t.flows[6], static_cast<double>(static_cast<long double>(t.flows[5]) - d));
}

}  // namespace
}  // namespace flightleak
