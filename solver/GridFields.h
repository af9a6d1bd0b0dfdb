// A case's fields on the grid its method solved it on, whatever the method:
// what the report tables are sampled from (ReportSample.h) and what a front
// end may show at the method's own resolution.
#pragma once

#include <cstddef>
#include <vector>

#include "solver/Grid.h"

namespace flightleak {

// Nodes across the clearance (node 0 at the flight, at equal spacing: the
// clearance over the strips) and stations along the land (station 0 at the
// land entry, the last at the land exit). Every field of the nodes is stored
// station by station: [station * nodes + node].
struct GridFields {
  int nodes = 0;
  int stations = 0;
  // The stations are at equal steps along the land, as the report's are (a
  // graded grid is not).
  bool equalSteps = false;
  double clearance = 0.0;             // cm
  std::vector<double> y;              // cm from the flight, per node
  std::vector<double> x;              // cm from the land entry, per station
  std::vector<double> pressureGf;     // gf/cm2, per station
  std::vector<double> mixingCupTemp;  // degC, per station
  std::vector<double> temperature;    // degC
  std::vector<double> velocity;       // cm/s
  std::vector<double> shearRate;      // 1/s
  std::vector<double> viscosity;      // gf.s/cm2
  // The helical model's velocity along the flight, cm/s; empty for the
  // circumferential model.
  std::vector<double> alongVelocity;

  // Empty fields of `nodes` x `stations`, all zero.
  GridFields(int nodeCount, int stationCount, bool equal, double clearanceCm)
      : nodes(nodeCount), stations(stationCount), equalSteps(equal), clearance(clearanceCm) {
    const std::size_t n = static_cast<std::size_t>(nodes);
    const std::size_t s = static_cast<std::size_t>(stations);
    y.assign(n, 0.0);
    x.assign(s, 0.0);
    pressureGf.assign(s, 0.0);
    mixingCupTemp.assign(s, 0.0);
    temperature.assign(n * s, 0.0);
    velocity.assign(n * s, 0.0);
    shearRate.assign(n * s, 0.0);
    viscosity.assign(n * s, 0.0);
  }
  GridFields() = default;

  GridSize grid() const { return {nodes - 1, stations - 1}; }
  std::size_t At(int station, int node) const {
    return static_cast<std::size_t>(station) * static_cast<std::size_t>(nodes) +
           static_cast<std::size_t>(node);
  }
  // The nodes of `field` at `station`.
  const double* Row(const std::vector<double>& field, int station) const {
    return field.data() + At(station, 0);
  }
  double* Row(std::vector<double>& field, int station) { return field.data() + At(station, 0); }
  friend bool operator==(const GridFields&, const GridFields&) = default;
};

}  // namespace flightleak
