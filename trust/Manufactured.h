// A manufactured solution for verifying a method: a temperature field chosen
// in closed form,
//   T*(x, y) = T0 + A s(x) sin^2(pi y / H),
// with T0 the melt and barrel temperature (the two must be equal), x along the
// land from its entry (0..L, cm), y across the clearance from the flight
// (0..H, cm), and s(x) = sin(pi x / (2 L)) (ManufacturedShape::RisingToExit)
// or sin^2(pi x / L) (BackToMeltAtExit). It meets the walls of both cases (at
// the flight zero gradient and T0, the barrel at T0) and the entry (T0 across
// the clearance), so one problem serves case 1 and case 2 and both must
// converge to the same values. Where the melt next to the flight flows back
// it enters the land at its exit, at the melt temperature: BackToMeltAtExit
// meets that too (T0 across the clearance at x = L, with dT*/dx = 0 there, so
// the entering melt meets no layer the grid must resolve), and its exit
// mixing-cup temperature is T0.
//
// The flow that goes with T* is solved here, independently of every method:
// at each x the momentum balance makes the stress linear across the clearance,
// tau(y) = tau_w + G y (G the pressure gradient, gf/cm3); the shear rate
// follows from tau and T* through the viscosity model (a safeguarded Newton
// iteration in ln rate on the rising branch of the flow curve); tau_w and G
// are found by Newton's method so that the barrel moves at V = pi N D / 60 and
// the flow through the clearance is the chosen leakage flow q*. Integrals
// across the clearance use 4-point Gauss-Legendre rules on 960 panels (split
// where the stress changes sign), along the land 4-point rules on 16 panels:
// the values are exact to about 1e-12 relative.
//
// The heat source that makes T* the solution of the energy equation with this
// flow, in cal/(cm3.s):
//   q(x, y) = rho Cp u dT*/dx - k d2T*/dy2 - J tau g.
// A method given it as CalculationOptions::manufactured and the inputs of
// Inputs() (back pressure = the pressure rise of the flow over the land) must
// converge to q* and to the exact exit mixing-cup temperature.
//
// Thread safety: the profiles at each x are computed once and kept; the cache
// is guarded, so one object may serve calculations on several threads.
#pragma once

#include <atomic>
#include <vector>

#include "solver/Calculation.h"
#include "trust/ManufacturedParts.h"

namespace flightleak {

// The flow across the clearance at one x: tau(y) = wallStress + gradient y.
struct ManufacturedProfile {
  double wallStress = 0.0;  // gf/cm2, at the flight
  double gradient = 0.0;    // gf/cm3, dP/dx
  // Panel ends across the clearance (cm, 0..H) and the velocity there (cm/s).
  std::vector<double> panelEnds;
  std::vector<double> velocityAtEnds;
};

enum class ManufacturedShape { RisingToExit, BackToMeltAtExit };

class ManufacturedSolution final : public ManufacturedSource {
 public:
  // `base` gives the geometry, speed, material and T0 (its melt temperature;
  // its barrel temperature and back pressure are replaced); `leakageFlow` is
  // q* in cm3/s per cm and `amplitude` is A in degC. Throws std::domain_error
  // when the model cannot carry the flow (a stress beyond the maximum of the
  // flow curve) or the flow cannot be solved.
  ManufacturedSolution(const CalculationInputs& base, double leakageFlow, double amplitude,
                       ManufacturedShape shape = ManufacturedShape::RisingToExit);

  // The problem's inputs: barrel at T0, back pressure the pressure rise over
  // the land (kgf/cm2).
  const CalculationInputs& Inputs() const { return inputs_; }
  double LeakageFlow() const { return leakageFlow_; }       // q*, cm3/s per cm
  double ExitMixingCupTemp() const { return exitMixing_; }  // degC, at x = L
  double LandLength() const { return landLength_; }         // cm

  double Temperature(double x, double y) const;  // T*, degC
  // Velocity (cm/s) and shear rate (1/s) of the manufactured flow at (x, y).
  double Velocity(double x, double y) const;
  double ShearRate(double x, double y) const;
  // The flow at x, solved on first use and kept.
  const ManufacturedProfile& ProfileAt(double x) const;

  double HeatSource(bool adiabaticFlight, double x, double y) const override;
  // How many times a method has asked for the heat source: none after a
  // completed calculation means the method ignored it.
  long long HeatSourceCalls() const { return calls_.load(std::memory_order_relaxed); }

 private:
  double ShearRateFor(double stress, double temperature) const;
  ManufacturedProfile SolveProfile(double x, const ManufacturedProfile* start) const;
  double VelocityFrom(const ManufacturedProfile& p, double x, double y) const;

  CalculationInputs inputs_;
  double leakageFlow_ = 0.0;
  double landLength_ = 0.0;
  manufactured::TemperatureField field_;
  double barrelSpeed_ = 0.0;
  double exitMixing_ = 0.0;
  mutable std::atomic<long long> calls_{0};
  manufactured::ProfileCache<ManufacturedProfile> profiles_;
};

}  // namespace flightleak
