// The figures of a screw run (`flightleak screw`), from the run in memory or
// its JSON read back (screw/ScrewJsonReader.h), in the run's units:
//   wear_loss             the output loss against the clearance, the loss to
//                         mark (--max-loss) as a line
//   wear_temperature      the highest temperature in the clearance and the
//                         mixing-cup temperature of the melt that leaked,
//                         against the clearance, the melt's and the
//                         barrel's temperatures as lines
//   screw_characteristic  output against pressure rise for every clearance:
//                         the reference (as new) against the worn ones, each
//                         operating point marked, the die's line with a die
//   leakage_share         the leakage's share of the drag flow against the
//                         clearance, one curve per pressure rise of the
//                         characteristic (the operating point's alone without)
// A clearance that did not complete is a cross on the horizontal axis of
// the wear curves and named in a note.
//
// The bands of the wear curves are the accuracy the method holds the land
// to, carried through the coupling (ScrewAccuracyOf): a method whose grid is
// error-controlled holds its leakage flow and its temperatures to stated
// tolerances; a method without one states none, and its curves have no band
// (a note says so).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "figures/FigureData.h"
#include "screw/ScrewRequest.h"
#include "solver/screw/Screw.h"

namespace flightleak::figures {

// How far a clearance's figures may be off by the tolerances of its land's
// method, in the program's units (cm3/s, percent, degC); none for a
// clearance that did not complete or a method that states no tolerance.
//
// The land's leakage q_f and along-flight flux q_s are held to
// flowTolerance x max(|q|, flowFloor V delta); the output's part of them,
// p (Z_f dq_f + e dq_s), bounds the output's error: the coupling only
// narrows it (a land that leaks dq more raises the cross-channel gradient,
// which takes part of it back: for a Newtonian zone the coupled leakage moves
// by dq a / (a + b W) < dq). The loss takes the errors of its clearance and
// of the reference; the highest temperature is held to temperatureTolerance,
// the mixing-cup temperature to it times max(1, cupFlow V delta / |q_f|).
struct ScrewAccuracy {
  double output = 0.0;         // cm3/s
  double loss = 0.0;           // percentage points
  double maxTemp = 0.0;        // degC
  double mixingCupTemp = 0.0;  // degC
};
std::optional<ScrewAccuracy> ScrewAccuracyOf(const PreparedScrew& prepared,
                                             const screw::ScrewResult& result, std::size_t index);

// Every figure of the run that has something to draw (none when no clearance
// completed).
std::vector<Figure> ScrewFigures(const PreparedScrew& prepared, const screw::ScrewResult& result,
                                 char separator = '.');

// Every file name ScrewFigures may give a figure (NAME.png and NAME.pdf).
std::vector<std::string> ScrewFigureFileNames();

}  // namespace flightleak::figures
