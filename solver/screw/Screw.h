// The metering zone of a screw with its flight clearance: what wear costs in
// output, melt temperature and rate.
//
// The zone is a flat channel (depth H, width W = pi D sin(theta) / p - e
// normal to the flight, p flights of width e, helix angle theta) whose melt
// is dragged by the barrel, V = pi D N / 60, with V_z = V cos(theta) down the
// channel and V_x = V sin(theta) across it. The pressure rises by dP over the
// zone's axial length L: the down-channel gradient is G_z = dP sin(theta) / L,
// the same in every turn. Across the channel the pressure gradient G_x is
// what makes the cross-channel flow equal the leakage over the flight:
//   cross-channel flow (V_x, G_x) = q_f,   q_f per cm of flight length.
// Points facing each other across a flight lie Z_f = pi D cos(theta) / p
// apart down the channel, the one across the land upstream, so the pressure
// rises across the land, in the direction the barrel drags the melt over it,
// by
//   dp_f = -(G_z Z_f + G_x W)   (negative in a zone that builds pressure:
//                                head pressure pushes melt back over the
//                                flights, with the drag).
// The clearance (the land, solved by a method of the clearance flow at the
// clearance, dp_f and G_z, see ClearanceSolve) gives the leakage q_f for
// that dp_f; the coupling is one root search in q_f, each trial a land
// solve. The axial output through a plane normal to the axis is
//   Q = p [W q_z + e q_s] - p Z_f q_f,
// q_z the channel's down-channel flow per cm of width and q_s the land's
// mean along-flight flux.
//
// The channel is solved as the land is: two velocity components (across and
// down the channel), the stresses linear across the depth, one viscosity at
// the magnitude of the stress from the flow curve, isothermal at the melt
// temperature. Its down-channel flow is split into the drag part V_z H / 2
// and the pressure part (what the gradient takes off it); the rectangular
// channel's shape factors F_d and F_p (the side walls' drag and friction)
// scale the two, or both are 1 for the flat plate (ScrewOptions::flatPlate).
//
// Eccentricity e_c: the clearance around the barrel is delta (1 + e_c cos
// phi). Every node of phi sees the same land pressure difference (the
// channel's) and gives its own leakage; the leakage is their mean, by the
// trapezoid rule in phi (spectrally accurate on the periodic integrand; the
// number of nodes grows with e_c so that the rule's error stays below about
// 1e-5 of the mean, a tenth of the land's flow tolerance).
//
// Units: the program's (cm, s, degC, rpm; pressures kgf/cm2, the
// down-channel gradient kgf/cm2 per cm); flows cm3/s, mass flows kg/h,
// powers W.
//
// Thread safety: every function works on its arguments only; a
// ClearanceSolve is called from the calling thread, or, through
// ScrewOptions::parallelFor, from several at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak::screw {

// The zone's geometry from the land's inputs (barrel diameter, flight width,
// helix angle) and the screw's.
struct ScrewGeometry {
  double barrelDiameter = 0.0;  // cm
  double channelDepth = 0.0;    // cm
  double helixAngle = 17.657;   // degrees
  double flightWidth = 0.0;     // cm, normal to the flight
  int flights = 1;
  double zoneLength = 0.0;  // cm, axial

  double Sin() const;
  double Cos() const;
  // W = pi D sin(theta) / p - e, cm.
  double ChannelWidth() const;
  // Z_f = pi D cos(theta) / p, cm: how far apart down the channel the points
  // facing each other across a flight lie.
  double FlightSpacing() const;
  // The flight length of all flights over the zone, p L / sin(theta), cm.
  double FlightLengthOverZone() const;
  // The flight length of one turn of all flights, p pi D / cos(theta), cm.
  double FlightLengthPerTurn() const;
  // The down-channel gradient of a pressure rise over the zone, dP sin / L.
  double DownChannelGradient(double pressureRise) const;
  // Empty when the geometry can be calculated, else why not.
  std::string Problem() const;
};

// The inputs of the zone. `land` holds the clearance's inputs: the barrel
// diameter, flight width, helix angle, screw speed, melt and barrel
// temperature and the melt (its viscosity serves the channel too); its
// clearance, back pressure and down-channel gradient are the zone's to set.
struct ScrewInputs {
  CalculationInputs land;
  double channelDepth = 0.0;  // cm
  double flights = 1.0;       // a whole number, at least 1
  double zoneLength = 0.0;    // cm, axial
  double pressureRise = 0.0;  // kgf/cm2 over the zone; ignored with a die constant
  // cm3/s per kgf/cm2: the die's output per pressure, Q = K dP; 0: no die,
  // the pressure rise is given.
  double dieConstant = 0.0;
  double eccentricity = 0.0;       // 0 <= e < 1 (0.9 at most is sensible)
  double maxLoss = 0.0;            // fraction: a loss beyond it is marked; 0: none
  std::vector<double> clearances;  // cm, the first the reference ("as new")

  ScrewGeometry Geometry() const;
  // Empty when the zone can be calculated, else why not (in words for a
  // user: "the channel depth must be above zero").
  std::string Problem() const;
};

// Where the land is solved: the clearance, the land's pressure difference
// (the pressure rise across the land in the direction of the drag), the
// down-channel gradient and the screw speed; and the grid to hold (empty:
// the method's own choice).
struct LandPoint {
  double clearance = 0.0;               // cm
  double landPressureDifference = 0.0;  // kgf/cm2
  double downChannelGradient = 0.0;     // kgf/cm2 per cm
  double screwSpeed = 0.0;              // rpm
  std::optional<GridSize> grid;
};

// One solve of the land.
struct LandSolution {
  CaseOutcome outcome = CaseOutcome::NotRun;
  std::string detail;            // for any outcome but Completed
  double leakageFlow = 0.0;      // q_f, cm3/s per cm of flight, across the land
  double alongFlightFlow = 0.0;  // q_s, cm3/s per cm of land width, mean along the flight
  double maxTemp = 0.0;          // degC, highest in the clearance
  double mixingCupTemp = 0.0;    // degC, of the melt that leaked (at the land's exit)
  double power = 0.0;            // gf.cm/s per cm of flight, dissipated in the clearance
  std::optional<GridSize> grid;  // the grid solved, when the method has one
  bool completed() const { return outcome == CaseOutcome::Completed; }
};

// A solver of the land; must be callable from several threads at once.
using ClearanceSolve = std::function<LandSolution(const LandPoint& point)>;

// The land by a method of the clearance flow (options.method, options.model,
// options.grid when set, else the point's grid, else the method's own):
// `land` with the point's clearance, pressure difference, gradient and
// speed; the case of `adiabaticFlight` (case 1) or case 2. The circumferential
// model's flux q (per cm of axial length, along the barrel's motion) is
// q sin(theta) across the flight and q cos(theta) along it. The power is the
// viscous dissipation integrated over the case's fields.
ClearanceSolve MethodLand(const CalculationInputs& land, const CalculationOptions& options,
                          bool adiabaticFlight);

// The land of a Newtonian isothermal melt of `viscosity` (gf.s/cm2), in
// closed form: q_f = V sin(theta) delta / 2 - delta^3 dp_f / (12 mu e),
// q_s = V cos(theta) delta / 2 - delta^3 G_z / (12 mu).
ClearanceSolve NewtonianLand(const CalculationInputs& land, double viscosity);

// The rectangular channel's shape factors for the down-channel drag and
// pressure flow at depth / width (both 1 at 0, falling with it).
struct ShapeFactors {
  double drag = 1.0;
  double pressure = 1.0;
};
ShapeFactors RectangularShapeFactors(double depthOverWidth);

// The zone of a Newtonian melt in closed form: channel viscosity muChannel,
// clearance viscosity muClearance (gf.s/cm2), clearance delta (cm), the
// land at its pressure difference, eccentricity e_c (the land's pressure
// flow grows by 1 + 1.5 e_c^2, its drag flow not).
struct NewtonianZone {
  double leakageFlow = 0.0;             // cm3/s per cm of flight
  double landPressureDifference = 0.0;  // kgf/cm2
  double crossGradient = 0.0;           // kgf/cm2 per cm
  double output = 0.0;                  // cm3/s
  double dragFlow = 0.0;                // cm3/s, p W V_z H F_d / 2
  double pressureFlow = 0.0;            // cm3/s, p W H^3 F_p G_z / (12 mu)
};
NewtonianZone NewtonianClosedForm(const ScrewGeometry& geometry, double screwSpeed,
                                  double pressureRise, double muChannel, double muClearance,
                                  double clearance, double eccentricity = 0.0,
                                  ShapeFactors shape = {});

// How the zone is solved.
struct ScrewOptions {
  // Method, model (Helical by default here), grid, tolerances, cancel flag of
  // the land's solves.
  CalculationOptions calculation = [] {
    CalculationOptions options;
    options.model = ClearanceModel::Helical;
    return options;
  }();
  bool adiabaticFlight = true;   // the thermal case of the clearance: case 1, else case 2
  bool flatPlate = false;        // the shape factors 1 (the closed forms' channel)
  int characteristicPoints = 5;  // points of the screw characteristic; 0: none
  bool restoringSpeed = true;    // search the speed that restores the reference output
  // The coupling's root search in q_f stops within this of the larger of
  // |q_f| and V sin(theta) delta / 2; the searches of the speed and of the
  // die's operating point within it of the output.
  double tolerance = 1e-7;
  // Runs body(0) .. body(count - 1), in any order, possibly at once; empty:
  // one after the other on the calling thread.
  std::function<void(int count, const std::function<void(int)>& body)> parallelFor;
  // The land's solver; empty: MethodLand(inputs.land, calculation,
  // adiabaticFlight).
  ClearanceSolve land;
};

// The zone solved at one clearance, pressure rise and speed.
struct ZoneSolution {
  CaseOutcome outcome = CaseOutcome::NotRun;
  std::string detail;
  double clearance = 0.0;               // cm
  double screwSpeed = 0.0;              // rpm
  double pressureRise = 0.0;            // kgf/cm2 over the zone
  double downChannelGradient = 0.0;     // kgf/cm2 per cm
  double crossGradient = 0.0;           // kgf/cm2 per cm, across the channel
  double landPressureDifference = 0.0;  // kgf/cm2, dp_f
  double leakageFlow = 0.0;             // q_f, cm3/s per cm of flight (mean over phi)
  double alongFlightFlow = 0.0;         // q_s, cm3/s per cm of land width (mean over phi)
  double dragFlow = 0.0;                // cm3/s, the channel's, all flights
  double pressureFlow = 0.0;            // cm3/s, what the gradient takes off the drag flow
  double landFlow = 0.0;                // cm3/s, p e q_s: carried along the lands
  double leakageOutput = 0.0;           // cm3/s, p Z_f q_f: what the leakage takes off
  double output = 0.0;                  // cm3/s, drag - pressure + land - leakage
  double maxTemp = 0.0;                 // degC, highest in the clearance (over phi)
  double mixingCupTemp = 0.0;           // degC, of the leaked melt (flow-weighted over phi)
  double power = 0.0;                   // W, dissipated in the clearances over the zone
  int landSolves = 0;                   // solves of the land it took
  // The grid of each node of the circumference's rule (EccentricityRule), as
  // the method's error control chose it at the first trial (empty entries:
  // the method has no grid of its own to choose).
  std::vector<std::optional<GridSize>> grids;
  bool completed() const { return outcome == CaseOutcome::Completed; }
};

struct CharacteristicPoint {
  double pressureRise = 0.0;  // kgf/cm2
  double output = 0.0;        // cm3/s
  double leakageShare = 0.0;  // what the leakage takes off over the drag flow (fraction)
  CaseOutcome outcome = CaseOutcome::NotRun;
};

// One clearance of the wear curve: the zone at its operating point (the
// pressure rise given, or against the die) and what follows from it.
struct ClearanceResult {
  ZoneSolution zone;
  double massOutput = 0.0;       // kg/h
  double leakagePerTurn = 0.0;   // cm3/s over the flights of one turn, q_f p pi D / cos
  double leakageOverZone = 0.0;  // cm3/s over the flights of the zone, q_f p L / sin
  double leakageShare = 0.0;     // p Z_f q_f over the drag flow (fraction)
  double loss = 0.0;             // 1 - output / the reference's output (fraction)
  double specificRate = 0.0;     // kg/h per rpm
  // rpm that gives the reference's output at this clearance (against the die:
  // at the reference's die pressure); 0 when not searched or not found.
  double restoringSpeed = 0.0;
  CaseOutcome restoringOutcome = CaseOutcome::NotRun;
  bool pastMaxLoss = false;  // loss above ScrewInputs::maxLoss (> 0)
  // Output against pressure rise, 0 to twice the operating point's.
  std::vector<CharacteristicPoint> characteristic;
};

struct ScrewResult {
  std::vector<ClearanceResult> clearances;  // in the order of the inputs
  // The channel alone (clearance going to 0) at the reference's pressure rise.
  double channelDragFlow = 0.0;      // cm3/s
  double channelPressureFlow = 0.0;  // cm3/s
  double channelOutput = 0.0;        // cm3/s
  ShapeFactors shape;                // as used
  // The first clearance whose loss passes maxLoss (index), -1 for none.
  int maxLossIndex = -1;
  bool completed() const;  // every clearance's zone completed
};

// The channel of the zone: its down-channel flow for a cross-channel flow
// and a down-channel gradient (isothermal at the melt temperature). Per cm
// of width, flat plate (no shape factors).
struct ChannelFlow {
  bool ok = false;
  std::string problem;         // when not ok
  double crossGradient = 0.0;  // kgf/cm2 per cm
  double downFlow = 0.0;       // cm3/s per cm of width
};
ChannelFlow SolveChannel(const ViscosityCoefficients& viscosity, double temperature, double depth,
                         double crossSpeed, double downSpeed, double crossFlow,
                         double downChannelGradient);

// The mean over the circumference of an eccentric clearance: the nodes of phi
// the trapezoid rule needs at eccentricity e_c (only 0..pi: the rule is
// symmetric) and their weights (summing to 1).
struct CircumferenceRule {
  std::vector<double> factor;  // 1 + e_c cos(phi) at each node
  std::vector<double> weight;
};
CircumferenceRule EccentricityRule(double eccentricity);

// The land's mean over the circumference at one point (the point's clearance
// the mean clearance delta): leakage and along-flight flux are means,
// the highest temperature the highest, the mixing-cup temperature weighted
// by each node's leakage, the power the mean. `grids`, when given, holds a
// grid per node (filled on the first call, held on later ones).
LandSolution MeanOverCircumference(const ClearanceSolve& land, const LandPoint& point,
                                   double eccentricity,
                                   std::vector<std::optional<GridSize>>* grids = nullptr);

// The zone at one clearance, pressure rise and speed. The land is solved on
// the grids of `hold` when given (a ZoneSolution's grids at the same
// clearance), else on the grids the method's error control chooses at the
// first trial, held for the others: the root search sees a function
// continuous in q_f.
ZoneSolution SolveZone(const ScrewInputs& inputs, const ScrewOptions& options, double clearance,
                       double pressureRise, double screwSpeed,
                       const std::vector<std::optional<GridSize>>* hold = nullptr);

// The zone at the operating point: the inputs' pressure rise, or with a die
// constant where Q = K dP (every trial after the first on the first's
// grids). The restoring speed and the characteristic of a clearance are
// solved on the grids of its operating point.
ZoneSolution SolveOperatingPoint(const ScrewInputs& inputs, const ScrewOptions& options,
                                 double clearance, double screwSpeed);

// Every clearance of the inputs: the reference first, the others after it
// (through options.parallelFor). Throws std::invalid_argument for inputs
// with a Problem().
ScrewResult SolveScrew(const ScrewInputs& inputs, const ScrewOptions& options = {});

}  // namespace flightleak::screw
