// The land's solvers: a method of the clearance flow, and the Newtonian
// closed form.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>

#include "solver/Geometry.h"
#include "solver/screw/Screw.h"

namespace flightleak::screw {

namespace {

constexpr double kGfPerKgf = 1000.0;

// The viscous dissipation eta g^2 over the case's fields (trapezoid rules
// across the clearance and along the land), per cm of flight: the fields'
// land runs over the flight width (the helical model) or over its path along
// the barrel's motion (the circumferential model, per cm of axial length),
// so the integral is scaled to the flight width.
double Dissipation(const GridFields& f, double flightWidth) {
  if (f.stations < 2 || f.nodes < 2) return 0.0;
  const auto atStation = [&](int station) {
    double sum = 0.0;
    for (int j = 0; j + 1 < f.nodes; ++j) {
      const std::size_t a = f.At(station, j), b = f.At(station, j + 1);
      const double ha = f.viscosity[a] * f.shearRate[a] * f.shearRate[a];
      const double hb = f.viscosity[b] * f.shearRate[b] * f.shearRate[b];
      sum += 0.5 * (ha + hb) *
             (f.y[static_cast<std::size_t>(j + 1)] - f.y[static_cast<std::size_t>(j)]);
    }
    return sum;
  };
  double total = 0.0;
  double before = atStation(0);
  for (int i = 1; i < f.stations; ++i) {
    const double here = atStation(i);
    total += 0.5 * (before + here) *
             (f.x[static_cast<std::size_t>(i)] - f.x[static_cast<std::size_t>(i - 1)]);
    before = here;
  }
  const double length = f.x.back() - f.x.front();
  return length > 0.0 ? total * flightWidth / length : 0.0;
}

}  // namespace

ClearanceSolve MethodLand(const CalculationInputs& land, const CalculationOptions& options,
                          bool adiabaticFlight) {
  return [land, options, adiabaticFlight](const LandPoint& point) {
    CalculationInputs in = land;
    in.clearance = point.clearance;
    in.backPressure = point.landPressureDifference;
    in.downChannelGradient = point.downChannelGradient;
    in.screwSpeed = point.screwSpeed;
    CalculationOptions o = options;
    if (!o.grid && point.grid) o.grid = point.grid;
    // Case 1 alone when it is the one asked for (its grid held to the
    // tolerances for it alone); case 2 needs case 1 before it.
    o.firstCaseOnly = adiabaticFlight;
    LandSolution s;
    CalculationResult r;
    try {
      r = Calculate(in, o);
    } catch (const std::invalid_argument& error) {
      s.outcome = CaseOutcome::OutsideModel;
      s.detail = error.what();
      return s;
    }
    const CaseResult& c = r.cases[adiabaticFlight ? 0 : 1];
    s.outcome = c.outcome;
    s.detail = c.detail;
    if (!c.converged || c.outcome != CaseOutcome::Completed) {
      if (s.outcome == CaseOutcome::Completed) s.outcome = CaseOutcome::NotConverged;
      return s;
    }
    if (options.model == ClearanceModel::Helical) {
      s.leakageFlow = c.leakageFlow;
      s.alongFlightFlow = c.alongFlightFlow;
    } else {
      const double theta = HelixAngleRadians(in);
      s.leakageFlow = c.leakageFlow * std::sin(theta);
      s.alongFlightFlow = c.leakageFlow * std::cos(theta);
    }
    s.maxTemp = c.maxTemp;
    s.mixingCupTemp = c.exitMixingCupTemp;
    if (c.fields) s.power = Dissipation(*c.fields, in.flightWidth);
    s.grid = c.grid;
    return s;
  };
}

ClearanceSolve NewtonianLand(const CalculationInputs& land, double viscosity) {
  return [land, viscosity](const LandPoint& point) {
    CalculationInputs in = land;
    in.screwSpeed = point.screwSpeed;
    const double V = BarrelSpeed(in);
    const double theta = HelixAngleRadians(in);
    const double d = point.clearance, e = in.flightWidth;
    const double dp = kGfPerKgf * point.landPressureDifference;
    const double G = kGfPerKgf * point.downChannelGradient;
    LandSolution s;
    s.outcome = CaseOutcome::Completed;
    const double Vn = V * std::sin(theta), Vs = V * std::cos(theta);
    s.leakageFlow = Vn * d / 2.0 - d * d * d * dp / (12.0 * viscosity * e);
    s.alongFlightFlow = Vs * d / 2.0 - d * d * d * G / (12.0 * viscosity);
    s.maxTemp = in.meltTemp;
    s.mixingCupTemp = in.meltTemp;
    // The dissipation of the two Couette-Poiseuille flows, per cm of flight:
    // e int mu (u'^2 + w'^2) dy, u' = V/d + G (y - d/2) / mu for each.
    const auto couette = [&](double speed, double gradient) {
      return viscosity * speed * speed / d + gradient * gradient * d * d * d / (12.0 * viscosity);
    };
    s.power = e * couette(Vn, dp / e) + e * couette(Vs, G);
    return s;
  };
}

}  // namespace flightleak::screw
