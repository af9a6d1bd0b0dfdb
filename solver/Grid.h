// The resolution of a calculation: how finely the clearance and the land are
// divided, and how closely the searches of the method are settled. The
// defaults are the standard method (20 strips x 40 steps, its
// tolerances); every other value is for judging the accuracy of a result.
#pragma once

#include <cmath>
#include <string>

namespace flightleak {

// Strips across the clearance (nodes = strips + 1, node 1 at the flight) and
// steps along the land (stations = steps + 1, station 1 at the land entry).
// Simpson's rule across the clearance needs an even number of strips.
struct GridSize {
  int strips = 20;
  int steps = 40;

  // The standard grid scaled by `factor` in both directions: 20f x 40f.
  static constexpr GridSize Scaled(int factor) { return {20 * factor, 40 * factor}; }
  constexpr int nodes() const { return strips + 1; }
  constexpr int stations() const { return steps + 1; }
  std::string text() const { return std::to_string(strips) + "x" + std::to_string(steps); }
  friend bool operator==(const GridSize&, const GridSize&) = default;
};

// The smallest and largest grids a calculation accepts. The largest needs
// about 10 MB of working storage and takes minutes with tight tolerances.
inline constexpr int kMinStrips = 4;
inline constexpr int kMinSteps = 2;
inline constexpr int kMaxStrips = 320;
inline constexpr int kMaxSteps = 640;

// Empty when `grid` can be calculated, else why not.
inline std::string GridSizeProblem(const GridSize& grid) {
  if (grid.strips < kMinStrips || grid.strips > kMaxStrips || grid.strips % 2 != 0) {
    return "the strips across the clearance must be an even number from " +
           std::to_string(kMinStrips) + " to " + std::to_string(kMaxStrips) + ", not " +
           std::to_string(grid.strips);
  }
  if (grid.steps < kMinSteps || grid.steps > kMaxSteps) {
    return "the steps along the land must be from " + std::to_string(kMinSteps) + " to " +
           std::to_string(kMaxSteps) + ", not " + std::to_string(grid.steps);
  }
  return {};
}

// The four places where the method stops a search. A search ends when its
// residual is within the tolerance: each node's shear stress (relative), the
// velocity reached at the barrel against the barrel speed (relative), the
// flow through a station against the leakage flow (relative), and the
// pressure at the land exit against the back pressure (absolute, gf/cm2).
struct SearchTolerances {
  double nodeShearStress = 1e-4;
  double barrelSpeed = 2e-4;
  double flowRate = 1e-3;
  double exitPressureGf = 500.0;

  // All four divided by `factor` (a factor of 1e4 makes them 10^4 times tighter).
  SearchTolerances Tightened(double factor) const {
    return {nodeShearStress / factor, barrelSpeed / factor, flowRate / factor,
            exitPressureGf / factor};
  }
  // How many times tighter than the standard tolerances the tightest of the
  // four is (1 for the standard ones, below 1 when all are looser).
  double Tightening() const {
    const SearchTolerances d;
    double t = d.nodeShearStress / nodeShearStress;
    t = std::fmax(t, d.barrelSpeed / barrelSpeed);
    t = std::fmax(t, d.flowRate / flowRate);
    return std::fmax(t, d.exitPressureGf / exitPressureGf);
  }
  // Empty when every tolerance is positive and finite, else which is not.
  std::string Problem() const {
    const auto bad = [](double v) { return !(v > 0.0) || !std::isfinite(v); };
    if (bad(nodeShearStress)) return "the node shear-stress tolerance must be positive";
    if (bad(barrelSpeed)) return "the barrel-speed tolerance must be positive";
    if (bad(flowRate)) return "the flow-rate tolerance must be positive";
    if (bad(exitPressureGf)) return "the exit-pressure tolerance must be positive";
    return {};
  }
  friend bool operator==(const SearchTolerances&, const SearchTolerances&) = default;
};

}  // namespace flightleak
