// The calculation without files or windows: inputs as numbers in, both cases
// as data out. The run command, studies, the Python module and the checks of
// accuracy all go through the case procedure declared here, so that every
// path to the same inputs gives the same bits.
//
// The standard method is the march of this folder on its standard grid (20
// strips across the clearance x 40 steps along the land), with its standard
// search tolerances and at most 21 marches of the leakage-flow iteration: the
// defaults of CalculationOptions. Its results are the results file's.
//
// Thread safety: every function here works only on its arguments and on the
// calling thread's floating-point environment; any number of threads may
// calculate at once.
#pragma once

#include <atomic>
#include <compare>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "solver/CalculationState.h"
#include "solver/GridFields.h"
#include "solver/MeasuredText.h"
#include "solver/Solver.h"

namespace flightleak {

// ln eta = a0 + a1 L + a11 L^2 + a2 T + a22 T^2 + a12 L T, with eta in
// gf.s/cm2, L = ln(shear rate in 1/s) and T in degC.
struct ViscosityCoefficients {
  double a0 = 0.0, a1 = 0.0, a11 = 0.0, a2 = 0.0, a22 = 0.0, a12 = 0.0;
  friend bool operator==(const ViscosityCoefficients&, const ViscosityCoefficients&) = default;
};

// The sixteen inputs in the program's units. No defaults here: the default
// values are the default input texts, read by the input layer.
struct CalculationInputs {
  double barrelDiameter = 0.0;  // cm
  double clearance = 0.0;       // cm, radial flight clearance
  double flightWidth = 0.0;     // cm, perpendicular to the flight
  double screwSpeed = 0.0;      // rpm
  double backPressure = 0.0;    // kgf/cm2
  double meltTemp = 0.0;        // degC, at the land entry
  double barrelTemp = 0.0;      // degC
  double meltDensity = 0.0;     // g/cm3
  double specificHeat = 0.0;    // cal/(g.degC)
  double conductivity = 0.0;    // cal/(cm.s.degC)
  ViscosityCoefficients viscosity;
  // The flight's helix angle, degrees (0 < angle <= 90): the land's path
  // along the barrel's motion is the flight width over its sine, and the
  // barrel's speed splits into V sin (across the land) and V cos (along the
  // flight). The standard method solves only kHelixAngleDegrees.
  double helixAngle = 17.657;
  // The pressure gradient along the flight, kgf/cm2 per cm: what drives the
  // melt in the clearance along the flight besides the barrel. Only the
  // helical model reads it.
  double downChannelGradient = 0.0;
  friend bool operator==(const CalculationInputs&, const CalculationInputs&) = default;
};

// The march limit of the standard method; a larger one lets a slow
// leakage-flow iteration continue (a case that meets the back pressure within
// 21 marches gives the same bits with any larger limit; one taken at its
// bracket's resolution may be taken at a narrower bracket).
inline constexpr int kMinMarchLimit = kFlowIterationLimit;
inline constexpr int kMaxMarchLimit = 500;

// A verification hook for the method of manufactured solutions: an extra heat
// source q(x, y) in the energy equation,
//   rho Cp u dT/dx = k d2T/dy2 + J eta g^2 + q,
// q in cal/(cm3.s), x in cm along the land from its entry (0 to the land
// length), y in cm across the clearance from the flight (0 to the clearance).
// A method evaluates q at the nodes and stations where it evaluates its
// viscous heating, for the case `adiabaticFlight` (case 1) or not (case 2).
// Only verification sets it; a calculation without it evaluates nothing and
// gives the same bits as before the hook existed. The object must outlive the
// calculation and is called only from the calculating thread.
class ManufacturedSource {
 public:
  virtual ~ManufacturedSource() = default;
  virtual double HeatSource(bool adiabaticFlight, double x, double y) const = 0;
};

// The handle of a method of solving a case: its name in the list of methods
// (solver/Method.h, Methods()), so that a method needs no value here. Standard
// is the original method, whose results the reference reports hold bit for
// bit; Accurate is the second-order method of solver/accurate/ (see
// AccurateMethod.h), which reads the options below as that header says. What
// each method is and does is in its traits; nothing outside solver/ compares
// handles. A handle views its name, never copies it: it names an entry of
// the list when it is one of these or comes from the list (MethodFromName, a
// method's traits), and one made of another text must not outlive that text.
class Method {
 public:
  constexpr explicit Method(std::string_view name) : name_(name) {}
  // The method's name, as its traits give it.
  constexpr std::string_view name() const { return name_; }
  friend constexpr bool operator==(const Method& a, const Method& b) { return a.name_ == b.name_; }
  friend constexpr auto operator<=>(const Method& a, const Method& b) {
    return a.name_ <=> b.name_;
  }

  static const Method Standard;
  static const Method Accurate;

 private:
  std::string_view name_;
};

inline constexpr Method Method::Standard{"standard"};
inline constexpr Method Method::Accurate{"accurate"};

// The method every front end calculates with unless told otherwise: the
// accurate one, which follows back flow and has no zigzag of the march. The
// window alone runs the standard method, whose reports it reproduces.
inline constexpr Method kDefaultMethod = Method::Accurate;

struct CaseResult;

// The models of the clearance a method may solve (MethodTraits::models).
enum class ClearanceModel {
  // The land unrolled along the barrel's motion: one velocity component, over
  // the land's path flight width / sin(helix angle), no flow along the
  // flight. Its leakage flow is per unit of axial length.
  Circumferential,
  // The land as a strip along the flight: flow across the land (u, driven by
  // V sin(helix angle) and the land's pressure difference) and along it (w,
  // by V cos(helix angle) and the down-channel gradient), one viscosity at
  // the magnitude of the stress. Its leakage flow is per unit flight length.
  Helical,
};

// What only the standard method reads: the bounds at which its searches are
// given up. The run budget of viscosity evaluations in `bounds` is for the
// standard grid and tolerances; the case procedure scales it with the grid's
// nodes x steps and with the tightening of the tolerances (one extra budget
// per four decades). Other methods cap their searches themselves.
struct StandardSettings {
  SearchBounds bounds;
};

// What only the accurate method reads: how its error-controlled grid (a grid
// it chooses itself, CalculationOptions::grid empty; see
// solver/accurate/AccurateMethod.h) is held and capped. The leakage flow is
// held to flowTolerance relative to the larger of |q| and flowFloor V H (V
// the barrel speed, H the clearance); the highest temperature to
// temperatureTolerance degC, the exit mixing-cup temperature to it times
// max(1, cupFlow V H / |q|). The grids grow to at most maxStrips x maxSteps
// (the finer neighbours of the last base grid included).
struct AccurateSettings {
  double flowTolerance = 1e-4;
  double flowFloor = 0.05;
  double temperatureTolerance = 0.1;  // degC
  double cupFlow = 0.1;
  int maxStrips = 80;
  int maxSteps = 160;
  // Empty when the method can hold its grid to these, else why not.
  std::string Problem() const;
  friend bool operator==(const AccurateSettings&, const AccurateSettings&) = default;
};

// Grid and tolerances: with the defaults (and `method` set) Calculate gives
// the run command's bits. Other values serve the accuracy estimates (see
// trust/).
struct CalculationOptions {
  StandardSettings standard;
  AccurateSettings accurate;
  // The grid to solve, exactly (must pass GridSizeProblem); empty: the
  // method's own choice (its default grid, or one it chooses by error
  // control; see MethodTraits::errorControlledGrid).
  std::optional<GridSize> grid;
  SearchTolerances tolerances;           // must pass SearchTolerances::Problem
  int maxMarches = kFlowIterationLimit;  // kMinMarchLimit..kMaxMarchLimit
  // Set from another thread or a signal handler to stop the calculation; it
  // is read before every station of every march.
  const std::atomic<bool>* cancel = nullptr;
  // Called on the calculating thread before every station of every march,
  // just before `cancel` is read, with the grid being solved; empty: none
  // (with gridThreads above 1, on the thread of the grid being solved, one
  // call at a time, and no more once `cancel` is set).
  // It may set `cancel`: a caller can stop a calculation at a known point
  // of it. It changes no result.
  std::function<void(const GridSize& grid)> beforeStation;
  // Called on the calculating thread with each case of the result as it is
  // final, case 1 first (a case the calculation did not run included), before
  // the next is calculated; returning false ends the calculation: the cases
  // after it are not calculated (NotRun). Empty: none. A method that chooses
  // between whole calculations (the error-controlled grid) calls it with the
  // cases of the one chosen.
  std::function<bool(const CaseResult& result)> afterCase;
  // Only case 1 (the adiabatic flight) is wanted: case 2 is NotRun, and a
  // method that chooses its grid by error control holds case 1 alone to its
  // tolerances, so that a caller needing one case does not pay for the other.
  bool firstCaseOnly = false;
  // Threads a method that chooses its grid by error control may solve on:
  // with 2 or more it solves a grid's two finer neighbours at once, each on
  // a thread of its own (beforeStation is then called from either thread,
  // never from both at once, and `cancel` stops both). The results do not
  // depend on it. 1: everything on the calling thread.
  int gridThreads = 1;
  Method method = kDefaultMethod;
  // The model of the clearance; the method must solve it (its traits' models).
  ClearanceModel model = ClearanceModel::Circumferential;
  // The manufactured heat source of a verification run; null in every other.
  const ManufacturedSource* manufactured = nullptr;
};

enum class CaseOutcome {
  Completed,     // converged; tables filled
  NotConverged,  // given up by the march limit or a search bound
  Fault,         // a floating-point fault ended it
  Interrupted,   // cancelled
  NotRun,        // not calculated, because the case before it failed
  OutsideModel,  // the model does not hold here (e.g. a stress beyond the
                 // maximum of the flow curve); the reason is in `detail`,
                 // no numbers are given
};

// What gave up a case that did not converge.
enum class GivenUpBy {
  Nothing,      // not given up (converged, or ended otherwise)
  MarchLimit,   // the march limit (CalculationOptions::maxMarches) was reached
  SearchBound,  // a search reached its bound (SearchBounds)
  Unsettled,    // an inner iteration did not settle, or the exit pressure jumps
};

// Something in a solution that a user should know before trusting it; never
// a change of the result. `code` is stable (oscillation, max_melt_temp,
// viscosity_range, last_march, ...); station and node are 1-based, 0 when the
// warning is about no particular place. `serious` marks a result that cannot
// be trusted as a whole (the march was ill-posed or produced temperatures
// that cannot be); the others qualify a result that stands. `message` is in
// the program's units; `measured` marks its numbers and unit labels, so a
// front end can show it in others (empty: no numbers to convert).
struct CaseWarning {
  std::string code;
  std::string message;
  int station = 0;
  int node = 0;
  bool serious = false;
  std::vector<MeasuredSpan> measured = {};
  friend bool operator==(const CaseWarning&, const CaseWarning&) = default;
};

// Where a viscosity model is known to hold: temperatures in degC, shear rates
// in 1/s, both ranges inclusive.
struct ViscosityWindow {
  double temperatureMin = 0.0, temperatureMax = 0.0;
  double shearRateMin = 0.0, shearRateMax = 0.0;
};

// One case as calculated. The summary (exitMixingCupTemp, maxTemp and its
// place) is taken by the method on its own grid, once: every output reads
// it from here. `fields` holds the case's fields on that grid; the tables are
// sampled from them by the one sampler (ReportSample.h), which says what
// `tableGrid` then is: the case's own grid when it is at equal steps and fits
// the standard 21 nodes x 41 stations (entries beyond a coarser grid stay
// zero), else 21 x 41 at the standard grid's places. A case without fields (a
// finer grid of the standard method, or any case that did not complete)
// carries only its summary.
struct CaseResult {
  bool adiabatic = true;
  bool converged = false;
  CaseOutcome outcome = CaseOutcome::NotRun;
  int marches = 0;  // marches along the land (leakage-flow iterations)
  // cm3/s per cm: the circumferential model's flux normal to the barrel's
  // motion (per cm of axial length), the helical model's across the land (per
  // cm of flight length).
  double leakageFlow = 0.0;
  // The helical model's flux along the flight in the clearance, cm3/s per cm
  // of land width (normal to the flight); 0 for the circumferential model.
  double alongFlightFlow = 0.0;
  std::string notConvergedReason;
  GivenUpBy givenUpBy = GivenUpBy::Nothing;  // for NotConverged, what gave it up
  std::string detail;  // the fault or the reason, for any outcome but Completed
  // The numbers and units in `detail` (and in notConvergedReason, the same
  // text when given): see MeasuredText.
  std::vector<MeasuredSpan> detailMeasured = {};
  StationVector stationX;         // cm
  NodeVector nodeY;               // cm across the clearance from the flight
  StationVector stationPressure;  // kgf/cm2
  StationVector mixingCupTemp;    // degC
  StationTable temperature;       // degC, [node][station]
  StationTable velocity;          // cm/s
  StationTable shearRate;         // 1/s
  StationTable viscosity;         // gf.s/cm2
  // The helical model's velocity along the flight (w), cm/s; zero for the
  // circumferential model, whose `velocity` is along the barrel's motion (the
  // helical model's `velocity` is across the land, u).
  StationTable alongVelocity;
  std::vector<CaseWarning> warnings;  // filled by the checks after a run, not by the solver

  // Summary of a completed case, on any grid.
  GridSize grid;                   // the grid it was calculated on
  double exitMixingCupTemp = 0.0;  // degC, mixing-cup temperature at the land exit
  double maxTemp = 0.0;            // degC, highest temperature anywhere in the clearance
  int maxTempStation = 0;          // 1-based, where maxTemp is first reached along the land
  int maxTempNode = 0;             // 1-based, and across the clearance (1 at the flight)
  double maxTempX = 0.0;           // cm along the land from its entry, of that station
  double maxTempY = 0.0;           // cm across the clearance from the flight, of that node
  // The nodes x stations the tables hold (see above); empty: no tables.
  std::optional<GridSize> tableGrid;
  // The case's fields on the grid it was calculated on; empty: not kept.
  std::optional<GridFields> fields;
  // A leakage flow that no march brought within the exit-pressure tolerance
  // before the march limit, but whose bracket closed (residuals of both signs
  // at flows closer than the stations' flow-rate tolerance: the exit pressure
  // jumps across the band there), is taken at the better end of that bracket,
  // marched once more for its tables: flowResolution is then the width of
  // the bracket, cm3/s per cm, and exitPressureMiss the exit pressure less the
  // back pressure at the flow taken, kgf/cm2. Both are 0 for a case that met
  // the tolerance.
  double flowResolution = 0.0;
  double exitPressureMiss = 0.0;
};

struct CalculationResult {
  std::vector<CaseResult> cases;  // always two: case 1 (adiabatic flight), case 2 (isothermal)
  WorkCounters work;
  bool completed() const;  // both cases converged
};

// The calculation was cancelled through CalculationOptions::cancel.
class CalculationInterrupted : public std::runtime_error {
 public:
  CalculationInterrupted() : std::runtime_error("the calculation was interrupted") {}
};

// Copies the inputs into the state's input fields.
template <int N, int M>
void LoadInputs(BasicCalculationState<N, M>& s, const CalculationInputs& in);
CalculationInputs InputsOf(const CalculationState& s);

// The case procedure: iterates the leakage flow of one case (s.AdiabaticCase
// tells which; the grid is set up and, for case 2, case 1 has run on the same
// state) until it meets the back pressure or is given up, and, when it
// converged, completes the exit column and the mixing-cup temperatures.
// Returns Completed or NotConverged; throws FloatingPointFault and
// CalculationInterrupted.
// The grid is the state's; the tolerances, bounds, march limit and cancel
// flag are the options'. Built for every capacity of the solver.
template <int N, int M>
CaseResult SolveCase(BasicCalculationState<N, M>& s, const CalculationOptions& options,
                     WorkCounters& work);

// Both cases, case 2 only when case 1 converged, by the method of
// options.method (its entry in solver/Method.h), on options.grid with
// options.tolerances. Never throws for a fault, a bound or a cancellation:
// they become the case's outcome. Throws std::invalid_argument for a grid or
// tolerances that cannot be calculated (see GridSizeProblem), and for a
// model or a helix angle the method does not solve (MethodModelProblem in
// solver/Method.h): the front ends refuse them first.
CalculationResult Calculate(const CalculationInputs& inputs,
                            const CalculationOptions& options = {});

// Both cases by the standard method, on options.grid (empty: GridSize{}):
// what Calculate does for it.
CalculationResult CalculateStandard(const CalculationInputs& inputs,
                                    const CalculationOptions& options);

}  // namespace flightleak
