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
// The helical model (options.model = ClearanceModel::Helical) lays the land
// out as a strip along the flight: n across it (0 to the flight width e, the
// land's length here), s along the flight, y across the clearance. Two
// velocities, u along n and w along s, are 0 at the flight and V sin(theta),
// V cos(theta) at the barrel (theta the helix angle); the stresses are linear
// across the clearance, tau_n = tau_n0 + G_n y and tau_s = tau_s0 + G_s y
// (G_s the down-channel gradient, given); the flow curve is read at |tau|,
// du/dy = gamma tau_n / |tau|, dw/dy = gamma tau_s / |tau|. Each station
// solves u(H), w(H) and the flow across the land, int u dy = q, for
// (tau_n0, G_n, tau_s0) by a 3x3 Newton iteration with a line search, with
// the quadratures below; the energy balance is rho c u dT/dn = k d2T/dy2 +
// J |tau| gamma (convected by u only), discretised and solved as below with
// the heating's coupling through the three unknowns. q (cm3/s per cm of
// flight length) makes the integral of G_n across the land the back
// pressure. Its results: leakageFlow q, alongFlightFlow the mean across the
// land of int w dy (Simpson, as the flow), velocity u, alongVelocity w, the
// shear rate the magnitude gamma with the sign of du/dy. At theta = 90
// degrees with G_s = 0 it is the circumferential model over e.
//
// The discretisation:
// - Across the clearance `strips` equal strips (an even number; nodes =
//   strips + 1, node 1 at the flight): 3-point conduction, the adiabatic
//   flight (case 1) as a half cell; Simpson's rule for u(H) = int g dy and
//   the flow int (H - y) g dy (exact for a Newtonian melt), the velocity at
//   the nodes by the trapezoid rule with its difference from Simpson's u(H)
//   spread linearly. At each station the wall stress and the pressure
//   gradient solve u(H) = V and the flow = q by a 2x2 Newton iteration with a
//   line search, to round-off.
// - Along the land `steps` steps on a graded grid, x = L X(i / steps) with
//   X(s) = (1 - b) s^g + b s^g / (s^g + (1 - s)^g), g = kGrading: fine at
//   the land entry, where the melt enters, and, when the melt next to the
//   flight flows back, fine at the land exit too, where that melt enters. b
//   grows from 0 (no back flow) to 1 (symmetric) with the share of the flow
//   that a Newtonian melt at the case's first leakage flow carries back, over
//   0..kFullGradingShare; it is fixed for the case, so every trial of q
//   uses the same grid.
// - The energy balance is upwinded by the direction each node's melt moves
//   (a node at rest, the flight, goes with its neighbour): variable-step
//   BDF2 from the two stations upstream, backward Euler on the first step
//   from the end where the layer enters, with the velocity, heating and
//   pressure gradient of the station itself, iterated (Newton, with the
//   heating's dependence on T and on the station's stress) until the
//   temperatures settle to round-off. A temperature that BDF2 would put
//   below the lower of the melt and barrel temperatures (heating only adds
//   heat) is held at it; not with a manufactured source, which may cool.
// - Inflow: the layer moving +x enters at x = 0, the layer moving -x (back
//   flow at the flight, or the flight layer of net reverse flow) at x = L,
//   both at the melt temperature: the channel melt on either side of the
//   flight. At an end station a node takes in the melt temperature through
//   a backward-Euler step from a virtual station a distance
//   kEntrySpeed rho c V h^2 / (2 k) upstream, which holds a node that moves
//   (much faster than kEntrySpeed V) at the melt temperature and changes
//   continuously to what conduction gives a node at rest. In case 2 the
//   flight's node of an end station is at the melt temperature where the
//   melt next to the flight enters there and at the flight's where it
//   leaves; as that melt turns back, the node turns from the one to the
//   other linearly in the back flow's shear rate at the flight, over a
//   twentieth of V / H, so that it is continuous in the leakage flow.
// - Solving the land: when every node moves +x, one sweep of the stations
//   from x = 0 is the solution (a march). With a layer moving -x, the
//   stations are swept in turn -x and +x, each station solved with the
//   latest temperatures on either side; the pair of sweeps is a map of the
//   temperature field, iterated to its fixed point with Anderson
//   acceleration (depth 5) until no temperature changes by more than about
//   1e-11 of the temperatures (at most 300 sweeps). The field of the last
//   trial of q starts the next; after two such trials, the secant through
//   their fields at the new q. In the sweeps after the first a station
//   starts from its own last solution and, near it, updates its unknowns
//   with the temperatures in one Newton iteration (the profiles evaluated
//   once a pass; the helical model from the second pass of a station on).
//   As nothing depends on the sign of q, the exit pressure is continuous in
//   q through zero net flow.
// - The pressure is the trapezoid integral of G from 0 at x = 0.
// - The leakage flow q (cm3/s per cm of flight) is the outer unknown:
//   Brent's method on a bracket makes the pressure at the land exit equal
//   the back pressure to round-off. Each trial of q is one solve of the
//   land (counted in CaseResult::marches; options.maxMarches caps them).
// - A manufactured heat source (options.manufactured, verification only)
//   is evaluated once per case at every station and node (x of the station
//   from the land entry, y of the node from the flight) and added to the
//   heating of each node's equation.
//
// What the options mean here:
// - grid: strips across the clearance and steps along the land of the
//   method's own grid, as above; empty: the error-controlled grid (see
//   Calculate below). A completed case carries its fields on
//   this grid (CaseResult::fields; the stations graded, so the report
//   tables are sampled at the standard method's places, see
//   solver/ReportSample.h). maxTemp and its station and node are on the
//   method's grid.
// - maxMarches: the cap on trials of q (clamped to kMinMarchLimit ..
//   kMaxMarchLimit as in the standard method).
// - tolerances: the inner solves settle to round-off whatever they say;
//   the outer search stops when the exit pressure is within
//   min(tolerances.exitPressureGf, 1e-10 of the pressure scale) of the back
//   pressure (the pressure scale is the back pressure plus the integral of
//   |G| along the land), so the standard tolerances never loosen it.
// - standard (the standard method's settings): not read (no search here
//   runs without its own cap).
// - accurate (this method's settings): how the error-controlled grid is held
//   and how far it may grow; not read with a grid given.
// - cancel: read before every station of every march.
// - firstCaseOnly: case 2 is not run, and the error-controlled grid holds
//   case 1 alone to the tolerances (a grid chosen for it may be coarser than
//   the one both cases need).
//
// Outcomes: Completed; OutsideModel when the flow needs a stress the flow
// curve cannot carry (the reason names it); NotConverged when the march cap
// is reached or an inner iteration (a station, or the sweeps) does not
// settle; Fault for a
// floating-point fault; Interrupted when cancelled; case 2 is NotRun unless
// case 1 completed.
#pragma once

#include "solver/Calculation.h"

namespace flightleak::accurate {

inline constexpr double kGrading = 2.5;            // exponent of the graded land grid
inline constexpr double kEntrySpeed = 1e-2;        // of V: how fast entering melt is held
inline constexpr double kFullGradingShare = 0.05;  // backward share graded at both ends
inline constexpr double kRegradeShare = 0.1;       // case 1 re-graded beyond this change
inline constexpr double kRegradeMargin = 1.1;      // graded at once beyond this many of them
inline constexpr double kClosedBracket = 1e-7;     // of max(|q|, V H / 2): a root bracketed closely
// Of the pressure scale: an exit pressure this far from the back pressure at
// the edge of the flow curve means the back pressure is beyond the model.
inline constexpr double kFarFromTheBackPressure = 1e-3;

// Where the error-controlled grid starts; how it is held and how far it may
// grow are options.accurate (AccurateSettings, solver/Calculation.h).
inline constexpr int kStartStrips = 20;
inline constexpr int kStartSteps = 40;

// Both cases of `inputs` by the accurate method. With options.grid empty
// (nobody chose a grid) the grid is error-controlled: starting at
// kStartStrips x kStartSteps, the base grid and the grids twice as fine
// along the land and across the clearance are solved; the differences give
// the error of each (Richardson with the order 2, the errors of the two
// directions added); the cheapest of the three whose error is within the
// tolerances of options.accurate for every quantity of both cases is the
// result. Else the base is refined in each direction whose error is over half
// the tolerance, and so on. When the grids would outgrow
// options.accurate.maxStrips x maxSteps, the one of the three last grids of
// the smallest estimated error is the result, and each case carries the
// warning `grid_tolerance` with its error (also when a finer grid did not
// complete, without an estimate). The error stated is not that order-2
// estimate: the grids half as fine as the last base in each direction are
// solved too, and each quantity's error in each direction is Richardson's
// with the order its three grids show (at most 2, times 1.25; three times
// the larger difference where they show none: the differences change sign
// or shrink by less than sqrt 2).
// CaseResult::grid is the grid of the result, marches its marches, and the
// work counters add up every grid solved. The result is deterministic, but
// where a change of the inputs changes the grid chosen it steps by up to the
// tolerances (on one grid it is continuous). A grid in options.grid is used
// as given.
// Never throws for a fault, a cancellation or a point outside the model: they
// become the case's outcome. Throws std::invalid_argument for a grid or
// tolerances or settings that cannot be calculated (GridSizeProblem,
// SearchTolerances::Problem, AccurateSettings::Problem).
CalculationResult Calculate(const CalculationInputs& inputs, const CalculationOptions& options);

}  // namespace flightleak::accurate
