// The report tables of a case, from its fields on its method's own grid: the
// one sampler every method's results go through (SolveCases calls it for
// each case that carries fields).
#pragma once

#include "solver/Calculation.h"
#include "solver/GridFields.h"

namespace flightleak {

// Fills the tables of `c` (stationX, stationPressure, mixingCupTemp, nodeY,
// temperature, velocity, shearRate, viscosity, and alongVelocity where the
// fields have it) and c.tableGrid from `fields`:
// - a grid at equal steps that fits the report grid (21 nodes x 41 stations)
//   is its own sample: its values are copied as they are, the pressure
//   turned into kgf/cm2 as the standard march turns it (the quotient by 1000
//   rounded from long double), entries beyond a coarser grid left zero;
// - any other grid is sampled at the report places: 41 stations at the
//   standard step (the land length over 40, added up from the entry) and 21
//   nodes at equal spacing. Along the land the values are interpolated
//   linearly between the grid's stations (never outside the values they
//   interpolate); across the clearance they are the grid's nodes where the
//   strips are a multiple of 20 (the barrel's reached from the node before
//   it), else interpolated linearly between them.
// The node positions of the sample are the grid's own (copied) or the
// clearance over 20 times the node's index (sampled), both rounded from long
// double as the standard grid places its nodes.
void SampleReport(const GridFields& fields, CaseResult& c);

}  // namespace flightleak
