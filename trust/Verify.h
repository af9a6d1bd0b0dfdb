// The methods against solutions known independently, as `flightleak verify`
// runs them on the user's machine:
//  - closed forms: the leakage flow of a Newtonian melt, q = V H / 2 -
//    H^3 dP / (12 eta L), from forward flow to back flow at the flight and
//    net reverse flow; the viscous-heating limits of a long land with constant
//    viscosity; the order of that heating in the strips across the clearance;
//  - manufactured solutions (trust/Manufactured.h): a shear-thinning,
//    temperature-dependent melt whose temperature is chosen in closed form, with
//    the heat source and the flow that go with it. Each case is refined along
//    the land (40 strips; 40, 80, 160, 320 steps) and across the clearance (40
//    steps; 40, 80, 160, 320 strips: with back flow at the flight 20 strips
//    are not yet in the asymptotic range) with tight tolerances; the checks are the
//    observed order in each direction against the method's design order, and
//    the value that the two refinements extrapolate to against the exact one.
//    One problem has forward flow everywhere, one back flow at the flight.
//
// Each check names its inputs, its expectation and a threshold on a
// difference; obtained values come from the calculation entry point. A check
// the method does not claim to pass (back flow, for the standard method, whose
// march along the land needs the melt to move forward) is still run and shown:
// when it fails it is a limitation of the method, reported as such, and does
// not count as a failed check.
// Units are the program's (cm, s, degC, gf.s/cm2, kgf/cm2, cal).
#pragma once

#include <string>
#include <vector>

#include "solver/Calculation.h"
#include "trust/Method.h"

namespace flightleak {

// The search tolerances of the method, relative unless stated.
inline constexpr double kNodeStressTolerance = 1e-4;
inline constexpr double kBarrelSpeedTolerance = 2e-4;
inline constexpr double kFlowMatchTolerance = 1e-3;
inline constexpr double kExitPressureTolerance = 500.0;  // gf/cm2, absolute

// What a closed-form check reads from the calculated result.
enum class VerifyQuantity {
  LeakageFlowCase1,  // cm3/s per cm, case 1
  // The highest temperature rise above the entry temperature across the
  // clearance at the land exit, degC, case 1 or 2. Taken at each node as the
  // mean of the last two stations: the standard method's march leaves an
  // odd-even part at the flight, where the melt is at rest and nothing damps
  // it; the mean of two neighbouring stations removes it.
  MaxTemperatureRiseCase1,
  MaxTemperatureRiseCase2,
  // The observed order p = log2((R40 - R20) / (R80 - R40)) of the highest
  // temperature rise R anywhere on the land, case 1 or 2, on 20, 40 and 80
  // strips across the clearance with 40 steps along the land and the search
  // tolerances tightened 1e4-fold.
  StripOrderCase1,
  StripOrderCase2,
};

// The strips of the order check, coarse to fine, and its tightening.
inline constexpr int kOrderStrips[] = {20, 40, 80};
inline constexpr double kOrderTightening = 1e4;

struct VerifyCheck {
  std::string name;
  std::string unit;
  CalculationInputs inputs;
  Method method = kDefaultMethod;
  VerifyQuantity quantity = VerifyQuantity::LeakageFlowCase1;
  double expected = 0;   // closed form
  double threshold = 0;  // largest accepted |obtained / expected - 1|
  bool claimed = true;   // the method claims to pass it
};

struct VerifyRow {
  std::string name;
  std::string unit;
  double expected = 0;
  double obtained = 0;
  // What the threshold applies to: obtained / expected - 1, except for the
  // limit of a manufactured refinement, where it is (obtained - expected)
  // over the larger of the coarsest grid's error and the correction each
  // direction's refinement makes to it: the part of the error that the
  // refinements do not account for.
  double difference = 0;
  double threshold = 0;
  bool pass = false;
  bool claimed = true;  // false: a failure is a limitation of the method
  std::string note;     // why nothing was obtained, when a calculation did not complete
};

// The closed-form checks for `method`: the Newtonian leakage flow for several
// back pressures (the last two with back flow at the flight and net reverse
// flow), the two viscous-heating limits and the order of the heating in the
// strips across the clearance.
std::vector<VerifyCheck> ClosedFormChecks(Method method);

// Runs one check (march limit 100, so that slow leakage-flow iterations end).
VerifyRow RunVerifyCheck(const VerifyCheck& check);
std::vector<VerifyRow> RunVerifyChecks(const std::vector<VerifyCheck>& checks);

// The manufactured problems of verify.
enum class ManufacturedFlow {
  Forward,       // q* = 0.42 V H: pressure flow against the drag, forward everywhere
  BackAtFlight,  // q* = 0.12 V H: the melt next to the flight flows back
};

// The strips and steps of the manufactured refinements, coarse to fine.
inline constexpr int kManufacturedSteps[] = {40, 80, 160, 320};   // at 40 strips
inline constexpr int kManufacturedStrips[] = {40, 80, 160, 320};  // at 40 steps
// How far an observed order may fall below its design order (a fraction of
// it: 1.8 for order 2) and rise above it (terms of higher order still show on
// the coarser grids; a wrong term lowers the order), and the largest share of
// the coarsest grid's error (or of the larger correction a direction's
// refinement makes) that the extrapolated value may leave.
inline constexpr double kOrderThreshold = 0.1;
inline constexpr double kOrderExcess = 0.25;
inline constexpr double kLimitThreshold = 0.1;

// The inputs of a manufactured problem: a melt of the default material at
// 200 degC through a 0.01 cm clearance of a 15 cm barrel at 80 rpm.
CalculationInputs ManufacturedBaseInputs();
double ManufacturedLeakageFraction(ManufacturedFlow flow);  // q* / (V H)

// Per case and quantity (leakage flow, exit mixing-cup temperature) the order
// along the land, the order across the clearance and the refined limit: twelve
// rows. A calculation that does not complete leaves the rows that need it
// failed with a note, and the finer grids are not tried. With the helical
// model (trust/HelicalManufactured.h, with a down-channel gradient of
// kManufacturedAlongGradient) the along-flight flow is a third quantity:
// eighteen rows.
std::vector<VerifyRow> ManufacturedRows(Method method, ManufacturedFlow flow,
                                        ClearanceModel model = ClearanceModel::Circumferential);

// The down-channel gradient of the helical model's manufactured problems,
// kgf/cm2 per cm.
inline constexpr double kManufacturedAlongGradient = 2.0;

// Everything `flightleak verify --method` runs: for the circumferential
// model the closed forms and the manufactured problems, for the helical one
// its manufactured problems.
std::vector<VerifyRow> RunVerification(Method method,
                                       ClearanceModel model = ClearanceModel::Circumferential);

// The table as printed: one row per check with check, expected, obtained,
// difference, threshold and `pass`, `FAIL` or `LIMIT` (a failed check the
// method does not claim) at the end; then `all checks pass`, or how many
// failed, and how many fail as limitations of the method.
std::string VerifyTable(const std::vector<VerifyRow>& rows, Method method = kDefaultMethod);
// Failed checks the method claims to pass (what the exit status counts).
int FailedCount(const std::vector<VerifyRow>& rows);
// Failed checks beyond the method.
int LimitationCount(const std::vector<VerifyRow>& rows);

}  // namespace flightleak
