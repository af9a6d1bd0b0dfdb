// A manufactured solution of the helical model of the clearance (the land as
// a strip along the flight, CalculationOptions::model = Helical) for
// verifying a method: the temperature chosen in closed form as for the
// circumferential model (trust/Manufactured.h),
//   T*(n, y) = T0 + A s(n) sin^2(pi y / H),
// n across the land from its entry (0..e, the flight width), y across the
// clearance from the flight; s(n) = sin(pi n / (2 e)) or sin^2(pi n / e).
//
// The flow that goes with T* is solved here, independently of every method:
// at each n the stresses are linear across the clearance, tau_n = tau_n0 +
// G_n y across the land and tau_s = tau_s0 + G_s y along the flight (G_s the
// inputs' down-channel gradient); the shear rate gamma carries |tau| at T*
// (the rising branch of the flow curve, in long double); du/dy = gamma tau_n
// / |tau| and dw/dy = gamma tau_s / |tau|; (tau_n0, G_n, tau_s0) are found by
// Newton's method so that u(H) = V sin(theta), w(H) = V cos(theta) and int u
// dy = q*. Integrals across the clearance use 4-point Gauss-Legendre rules on
// 960 panels, along the land on 16 panels.
//
// The heat source that makes T* the solution of the energy equation,
// cal/(cm3.s): q(n, y) = rho Cp u dT*/dn - k d2T*/dy2 - J |tau| gamma.
// A method given it with the inputs of Inputs() (back pressure = the rise of
// the pressure across the land) must converge to q*, to the exact exit
// mixing-cup temperature and to the mean along-flight flux.
//
// Thread safety: as ManufacturedSolution.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "solver/Calculation.h"
#include "trust/Manufactured.h"

namespace flightleak {

// The flow across the clearance at one n.
struct HelicalManufacturedProfile {
  double acrossStress = 0.0;                      // tau_n0, gf/cm2
  double gradient = 0.0;                          // G_n, gf/cm3
  double alongStress = 0.0;                       // tau_s0, gf/cm2
  double alongFlux = 0.0;                         // int w dy, cm3/s per cm
  std::vector<double> panelEnds;                  // cm, 0..H
  std::vector<double> acrossAtEnds, alongAtEnds;  // u and w there, cm/s
};

class HelicalManufacturedSolution final : public ManufacturedSource {
 public:
  // `base` gives the geometry, speed, helix angle, down-channel gradient,
  // material and T0 (its melt temperature; its barrel temperature and back
  // pressure are replaced); `leakageFlow` is q* across the land, cm3/s per cm
  // of flight length; `amplitude` is A in degC. Throws std::domain_error when
  // the model cannot carry the flow or the flow cannot be solved.
  HelicalManufacturedSolution(const CalculationInputs& base, double leakageFlow, double amplitude,
                              ManufacturedShape shape = ManufacturedShape::RisingToExit);

  const CalculationInputs& Inputs() const { return inputs_; }
  double LeakageFlow() const { return leakageFlow_; }
  double ExitMixingCupTemp() const { return exitMixing_; }
  // The mean across the land of int w dy, cm3/s per cm.
  double AlongFlightFlow() const { return alongFlight_; }
  double LandLength() const { return landLength_; }

  double Temperature(double n, double y) const;
  double AcrossVelocity(double n, double y) const;  // u, cm/s
  double AlongVelocity(double n, double y) const;   // w, cm/s
  const HelicalManufacturedProfile& ProfileAt(double n) const;

  double HeatSource(bool adiabaticFlight, double n, double y) const override;
  long long HeatSourceCalls() const { return calls_.load(std::memory_order_relaxed); }

 private:
  double Along(double n) const;
  double AlongSlope(double n) const;
  double ShearRateFor(double magnitude, double temperature) const;
  HelicalManufacturedProfile SolveProfile(double n, const HelicalManufacturedProfile* start) const;
  // u (component 0) or w (1) at y.
  double VelocityFrom(const HelicalManufacturedProfile& p, double n, double y, int component) const;

  CalculationInputs inputs_;
  double leakageFlow_ = 0.0;
  double amplitude_ = 0.0;
  double landLength_ = 0.0;
  double wave_ = 0.0;
  bool flatEnds_ = false;
  double acrossSpeed_ = 0.0, alongSpeed_ = 0.0;  // V sin(theta), V cos(theta)
  double alongGradient_ = 0.0;                   // G_s, gf/cm3
  double exitMixing_ = 0.0;
  double alongFlight_ = 0.0;
  mutable std::atomic<long long> calls_{0};
  mutable std::mutex mutex_;
  mutable std::map<double, HelicalManufacturedProfile> profiles_;
};

}  // namespace flightleak
