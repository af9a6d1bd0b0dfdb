// The accurate method: a second-order solution of the same clearance flow as
// the standard method, selected with CalculationOptions::method.
//
// The equations (lubrication form): the shear stress is linear across the
// clearance, tau(y) = tau_w + G y with G = dP/dx; the shear rate carrying it
// comes from the flow curve in closed form (FlowCurve.h); the velocity is the
// integral of the shear rate from the flight (y = 0, at rest) to the barrel
// (y = H, moving at V = pi D N / 60 in +x); the energy balance is
//   rho c u dT/dx = k d2T/dy2 + J tau gamma,   J = 2.343e-5 cal/(gf.cm);
// and the pressure rises by the integral of G from 0 at the land entry
// (x = 0) to the back pressure at the land exit (x = L, the land length
// along the barrel's motion, flight width / sin 17.657 deg).
//
// The discretisation:
// - Across the clearance `strips` equal strips (nodes = strips + 1, node 1
//   at the flight): 3-point conduction, the adiabatic flight (case 1) as a
//   half cell, trapezoid rules for the velocity and the flow. At each
//   station the wall stress and the pressure gradient solve u(H) = V and
//   the flow = q by a 2x2 Newton iteration with a line search, to round-off.
// - Along the land `steps` steps on a grid graded toward the inflow end,
//   xi_i = L (i/steps)^kGrading, where xi is the distance from the end where
//   the net flow enters. Variable-step BDF2 after a backward-Euler first
//   step, with the velocity, heating and pressure gradient of the new
//   station, iterated (Picard) within the step until the temperatures
//   settle to round-off. The pressure is the trapezoid integral of G.
// - The leakage flow q (cm3/s per cm of flight) is the outer unknown:
//   Brent's method on a bracket makes the pressure at the land exit equal
//   the back pressure to round-off. Each trial of q is one march (counted
//   in CaseResult::marches; options.maxMarches caps them).
//
// Flow direction. With q >= 0 the melt enters at the land entry (x = 0) at
// the melt temperature and the march goes in +x. With q < 0 (net reverse
// flow) it enters at the land exit (x = L) and the march goes in -x; the melt
// that enters there is the channel melt on the other side of the flight,
// taken at the melt temperature. A layer that moves against the march
// direction (back flow at the flight with q > 0, the barrel layer with q < 0)
// carries no heat along the march: its convection coefficient is
// rho c max(u, 0) taken in the march direction, so the march stays
// well-posed; its temperature is set by conduction and heating.
//
// What the options mean here:
// - grid: strips across the clearance and steps along the land of the
//   method's own grid, as above. Its default (GridSize{}, 20 x 40) is the
//   method's default grid. Report tables (21 nodes x 41 stations, at the
//   standard method's positions) are filled for every grid: the 41 stations
//   are interpolated linearly between the graded stations (second order,
//   and never outside the values it interpolates), the 21 nodes are grid
//   nodes when strips is a multiple of 20 and are interpolated linearly
//   otherwise. maxTemp and its station and node are on the method's grid.
// - maxMarches: the cap on trials of q (clamped to kMinMarchLimit ..
//   kMaxMarchLimit as in the standard method).
// - tolerances: the inner solves settle to round-off whatever they say;
//   the outer search stops when the exit pressure is within
//   min(tolerances.exitPressureGf, 1e-10 of the pressure scale) of the back
//   pressure (the pressure scale is the back pressure plus the integral of
//   |G| along the land), so the standard tolerances never loosen it.
// - bounds: not used (no search here runs without its own cap).
// - cancel: read before every station of every march.
//
// Outcomes: Completed; OutsideModel when the flow needs a stress the flow
// curve cannot carry (the reason names it); NotConverged when the march cap
// is reached or an inner iteration does not settle; Fault for a
// floating-point fault; Interrupted when cancelled; case 2 is NotRun unless
// case 1 completed.
#pragma once

#include "solver/Calculation.h"

namespace flightleak::accurate {

inline constexpr double kGrading = 2.5;              // exponent of the graded land grid
inline constexpr double kHeatEquivalent = 2.343e-5;  // cal per gf.cm

// Both cases of `inputs` by the accurate method. Never throws for a fault, a
// cancellation or a point outside the model: they become the case's outcome.
// Throws std::invalid_argument for a grid or tolerances that cannot be
// calculated (GridSizeProblem, SearchTolerances::Problem).
CalculationResult Calculate(const CalculationInputs& inputs, const CalculationOptions& options);

}  // namespace flightleak::accurate
