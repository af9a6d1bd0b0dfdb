/*
 * Turns a case's fields, stored from index 0 on the method's own grid, into report tables indexed
 * from 1 as (node, station). SampleReport either copies a small grid with equal steps or
 * interpolates any other onto the report grid, and tableGrid records which grid the tables hold.
 */
#include "solver/ReportSample.h"

#include <algorithm>
#include <cstddef>

namespace flightleak {

namespace {

void Copy(const GridFields& f, CaseResult& c) {
  const bool along = !f.alongVelocity.empty();
  for (int i = 0; i < f.stations; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    c.stationX[i + 1] = f.x[at];
    c.stationPressure[i + 1] =
        static_cast<double>(static_cast<long double>(f.pressureGf[at]) / 1000.0);
    c.mixingCupTemp[i + 1] = f.mixingCupTemp[at];
    for (int j = 0; j < f.nodes; ++j) {
      const std::size_t k = f.At(i, j);
      c.temperature(j + 1, i + 1) = f.temperature[k];
      c.velocity(j + 1, i + 1) = f.velocity[k];
      c.shearRate(j + 1, i + 1) = f.shearRate[k];
      c.viscosity(j + 1, i + 1) = f.viscosity[k];
      if (along) c.alongVelocity(j + 1, i + 1) = f.alongVelocity[k];
    }
  }
  for (int j = 0; j < f.nodes; ++j) {
    c.nodeY[j + 1] = f.y[static_cast<std::size_t>(j)];
  }
  c.tableGrid = f.grid();
}

void Sample(const GridFields& f, CaseResult& c) {
  const GridSize report;
  const int strips = f.nodes - 1;
  const double length = f.x.back();
  const double stepX = length / report.steps;
  const bool alongFlight = !f.alongVelocity.empty();
  double x = 0.0;
  int interval = 0;
  for (int k = 1; k <= report.stations(); ++k) {
    // x is a sum of rounded steps and may end slightly past the land, so the lookup is capped at
    // its length while stationX keeps the sum itself.
    const double at = std::min(x, length);
    // Places only move forward, so the search resumes at the last interval. The first condition
    // keeps interval + 1 a valid station; the grid needs at least two.
    while (interval + 2 < f.stations && f.x[static_cast<std::size_t>(interval + 1)] < at) {
      ++interval;
    }
    const double x0 = f.x[static_cast<std::size_t>(interval)];
    const double x1 = f.x[static_cast<std::size_t>(interval + 1)];
    const double t = std::clamp((at - x0) / (x1 - x0), 0.0, 1.0);
    const std::size_t i0 = static_cast<std::size_t>(interval);
    const std::size_t i1 = i0 + 1;
    auto along = [&](const std::vector<double>& v) { return v[i0] + t * (v[i1] - v[i0]); };
    c.stationX[k] = x;
    c.stationPressure[k] = along(f.pressureGf) / 1000.0;
    c.mixingCupTemp[k] = along(f.mixingCupTemp);
    for (int r = 1; r <= report.nodes(); ++r) {
      const int scaled = (r - 1) * strips;
      // With 48 strips, r = 2 gives scaled = 48, j0 = 2 and s = 0.4. At the barrel, r = 21 gives
      // 960 / 20 = 48, cut to j0 = 47 with s = 1, so j0 + 1 stays inside the row.
      const int j0 = std::min(scaled / report.strips, strips - 1);
      const double s = static_cast<double>(scaled) / report.strips - j0;
      auto value = [&](const std::vector<double>& v) {
        const double* a = f.Row(v, interval);
        const double* b = f.Row(v, interval + 1);
        const double left = a[j0] + s * (a[j0 + 1] - a[j0]);
        const double right = b[j0] + s * (b[j0 + 1] - b[j0]);
        return left + t * (right - left);
      };
      c.temperature(r, k) = value(f.temperature);
      c.velocity(r, k) = value(f.velocity);
      c.shearRate(r, k) = value(f.shearRate);
      c.viscosity(r, k) = value(f.viscosity);
      if (alongFlight) c.alongVelocity(r, k) = value(f.alongVelocity);
    }
    x += stepX;
  }
  const double stepY = static_cast<double>(static_cast<long double>(f.clearance) / report.strips);
  for (int r = 1; r <= report.nodes(); ++r) {
    c.nodeY[r] = static_cast<double>(static_cast<long double>(r - 1) * stepY);
  }
  c.tableGrid = report;
}

}  // namespace

void SampleReport(const GridFields& fields, CaseResult& c) {
  const GridSize report;
  // A 20 x 40 grid at equal steps just fits and is copied; the same size with unequal steps is
  // sampled, since its stations lie elsewhere.
  if (fields.equalSteps && fields.nodes <= report.nodes() && fields.stations <= report.stations()) {
    Copy(fields, c);
  } else {
    Sample(fields, c);
  }
}

}  // namespace flightleak
