// The checks that a solution gets after a run: what a user should know before
// trusting it, as CaseResult::warnings, and the dimensionless numbers that
// say what kind of flow it is. The checks read the result; they never change
// it.
//
// Warning codes (stable, for scripts). Those marked serious say that the
// result cannot be trusted as a whole (CaseWarning::serious, IsSeriousCode);
// the others qualify a result that stands.
//   back_flow           serious: the melt flows against the march (negative
//                       velocity) at some node of a station; the march along
//                       the land is ill-posed there. Station and node of the
//                       most negative velocity.
//   temperature_bounds  serious: a temperature more than
//                       kTemperatureBoundsTolerance below the lower of the melt
//                       and barrel temperatures (heating only adds heat), or
//                       above the higher by more than
//                       kHeatingScaleMultiple viscous heating scales (the
//                       larger of the drag flow's J eta V^2 / k and
//                       J S H^2 / k, S the largest eta g^2 in the case's
//                       tables: a flow driven by pressure heats more than
//                       its drag); station and node of the farthest point.
//                       One warning for each side that is crossed. Also any
//                       temperature above kNoMeltSurvives, even within that
//                       allowance: beyond the degradation range of every
//                       polymer, no melt gets there.
//   oscillation         an odd-even zigzag of the temperature at a
//                       node, or of the pressure gradient, from station to
//                       station along the land that persists to the land exit;
//                       or a temperature zigzag that dies out before the exit
//                       but moves the highest or lowest temperature of the case
//                       by more than kExtremeShiftLimit. Station is where it
//                       starts (for the gradient, the station that begins the
//                       first step of it), node the worst node (0 for the
//                       gradient). Not serious: the leakage flow stands and
//                       the temperatures away from the zigzag do; the
//                       accurate method has none
//   max_melt_temp       the highest temperature above the user's degradation
//                       limit
//   viscosity_range     temperatures or shear rates reached outside the
//                       material's window, or, without one, where the viscosity
//                       model stops being physical (flow index outside (0, 1],
//                       viscosity rising with temperature)
//   last_march          the case converged only at the last permitted march
//   flow_resolution     the exit pressure could not be brought within its
//                       tolerance because it jumps across the tolerance band
//                       within a change of the leakage flow finer than the
//                       stations resolve (a staircase, for thin clearances);
//                       the flow is reported to the width of its closed
//                       bracket (CaseResult::flowResolution). Replaces
//                       last_march for such a case.
//
// For a method that does not follow back flow (MethodTraits::backFlow), the
// back_flow and temperature_bounds warnings and every warning that ends in
// "unreliable" end with the method that does as the remedy ("; --method
// accurate is the remedy: ...").
//
// Units are the program's: cm, s, degC, gf.s/cm2, kgf/cm2, cal. Stations and
// nodes are 1-based as in CaseResult (node 1 at the flight, station 1 at the
// land entry); 0 means no particular place.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solver/Calculation.h"
#include "solver/Geometry.h"  // kHeatEquivalent, kHelixAngleDegrees

namespace flightleak {

struct CheckSettings {
  std::optional<double> maxMeltTemp;               // degC, the degradation limit
  std::optional<ViscosityWindow> viscosityWindow;  // the material's data range
  int marchLimit = kFlowIterationLimit;            // the march limit the run had
  // The method that made the result. back_flow is the standard method's
  // alone: its march carries heat downstream in a layer that flows back; the
  // accurate method treats such a layer as it should.
  Method method = kDefaultMethod;
};

// The length of the melt's path across the land, cm: the flight width over
// the sine of the flight's helix angle, 17.657 degrees.
double LandLength(const CalculationInputs& inputs);

// Thresholds of the oscillation check. A zigzag counts when its odd-even part
// (a value minus the mean of its two neighbours) alternates in sign over at
// least kOscillationMinStations consecutive stations, with an amplitude (half
// the odd-even part: a pure zigzag of +-a has odd-even parts of +-2a) beyond
// the threshold at each, up to the land exit. The temperature threshold is the
// larger of a fraction of the case's temperature span and an absolute floor;
// the pressure-gradient threshold a fraction of its largest magnitude.
inline constexpr int kOscillationMinStations = 6;
inline constexpr double kTemperatureZigzagFraction = 0.005;
inline constexpr double kTemperatureZigzagFloor = 0.25;  // degC
inline constexpr double kGradientZigzagFraction = 0.025;

// An odd-even run found in a sequence; stations are 1-based positions in it.
struct OddEvenRun {
  int firstStation = 0;  // first station whose odd-even part belongs to the run
  int lastStation = 0;   // the last station of the sequence
  double amplitude = 0;  // the largest amplitude in the run, in the values' units
  // The two neighbouring values with the largest jump in the run.
  double low = 0, high = 0;
};

// Finds an odd-even zigzag in `values` (one per station) that persists to the
// last value: interior values whose odd-even part v[i] - (v[i-1] + v[i+1])/2
// alternates in sign from one to the next with an amplitude (half its
// magnitude) beyond `threshold`, over at least `minStations` of them ending at
// the last interior value.
// A zigzag that dies out before the end (the march damping an entry
// disturbance) is not reported.
std::optional<OddEvenRun> FindOddEvenOscillation(std::span<const double> values, double threshold,
                                                 int minStations = kOscillationMinStations);

// Whether warnings with this code mark a result that cannot be trusted: true
// for back_flow, temperature_bounds and oscillation. For readers that hold
// only the codes (a study's rows, a results file); the checks set
// CaseWarning::serious from it.
bool IsSeriousCode(std::string_view code);

// Whether any of the case's warnings is serious: a result that a script must
// not take for a good one, however the case ended.
bool HasSeriousWarning(const CaseResult& result);
bool HasSeriousWarning(const CalculationResult& result);

// Thresholds of the bounds check, degC: how far below the lower of the melt
// and barrel temperatures a temperature may lie (round-off and the method's
// small undershoots), and how many viscous heating scales above the higher it
// may rise. A temperature more than kOrdersBeyondFactor times that allowance
// above the higher temperature is said to be orders of magnitude beyond.
inline constexpr double kTemperatureBoundsTolerance = 1.0;
inline constexpr double kHeatingScaleMultiple = 3.0;
// degC: above the degradation range of any polymer; no melt survives it.
inline constexpr double kNoMeltSurvives = 500.0;
inline constexpr double kOrdersBeyondFactor = 100.0;

// A temperature zigzag that dies out before the land exit counts when it
// alternates over at least kDecayingOscillationMinStations stations (beyond the
// oscillation threshold) and smoothing it (each of its values replaced by
// (previous + 2 x value + next) / 4) lowers the highest temperature of the
// case, or raises the lowest, by more than kExtremeShiftLimit degC.
inline constexpr int kDecayingOscillationMinStations = 4;
inline constexpr double kExtremeShiftLimit = 1.0;

// The numbers an engineer checks, for one case.
struct DimensionlessNumbers {
  double barrelSpeed = 0;         // cm/s, V = pi D N / 60
  double referenceViscosity = 0;  // gf.s/cm2, at the shear rate V/H and the melt temperature
  // The viscous heating scale J eta V^2 / k, degC: the temperature rise that
  // viscous heating alone would set up across the clearance.
  double heatingScale = 0;
  // heatingScale / |T_barrel - T_melt|; empty when the two are equal.
  std::optional<double> brinkman;
  // rho c_p q H / (k L), with q the case's leakage flow and L the land length
  // along the path of the melt: the time a melt particle spends on the land
  // against the time for heat to cross the clearance. Empty for a case that
  // did not complete.
  std::optional<double> graetz;
};

DimensionlessNumbers ComputeDimensionlessNumbers(const CalculationInputs& inputs,
                                                 const CaseResult& result);

// Whether a case carries its station tables: completed, on a grid no finer
// than the standard one. The checks read the tables; other cases get none.
bool HasTables(const CaseResult& result);

// The warnings of one case; none for a case without tables (see HasTables).
// A case of the accurate method has its tables at the report's 21 nodes x 41
// stations whatever grid it was calculated on, and is checked on them.
std::vector<CaseWarning> CheckCase(const CaseResult& result, const CalculationInputs& inputs,
                                   const CheckSettings& settings);

// Fills every case's warnings, replacing what was there but `grid_tolerance`,
// which the accurate method sets itself (it stays first).
void ApplyChecks(std::vector<CaseResult>& cases, const CalculationInputs& inputs,
                 const CheckSettings& settings);
// A case known only by some of its nodes, as a results file holds it: the
// station positions (cm) and pressures (kgf/cm2), one value per station from
// the land entry, and temperature rows (degC), one per node held, with the
// 1-based node number of each.
struct StationProfiles {
  std::vector<double> x;
  std::vector<double> pressure;
  std::vector<int> nodes;
  std::vector<std::vector<double>> temperature;  // [row][station]
};

// The checks that such a case supports: the oscillation of the temperature at
// the nodes held (persisting, or moving the highest or lowest of the
// temperatures held) and of the pressure gradient, with the thresholds of
// CheckCase (the temperature span taken over the nodes held). None when the
// sizes do not match or there are fewer than three stations.
std::vector<CaseWarning> CheckProfiles(const StationProfiles& profiles);

void ApplyChecks(CalculationResult& result, const CalculationInputs& inputs,
                 const CheckSettings& settings);

}  // namespace flightleak
