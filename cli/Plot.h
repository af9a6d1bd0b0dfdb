// Figures from the command line: `flightleak plot FILE --plots DIR` and the
// single run's `--plots DIR`. The drawing code is loaded only here, through
// figures/FigureFiles.h, so a run without figures never starts Qt.
#pragma once

#include <string>

#include "figures/FigureFiles.h"
#include "materials/Units.h"
#include "run/RunCommand.h"
#include "screw/ScrewRequest.h"
#include "solver/screw/Screw.h"

namespace flightleak::cli {

// `flightleak plot FILE --plots DIR [--figure-size SIZE]`: FILE is a results file, a single-run
// JSON or a study CSV (its header begins with "point,"). Exit 0 drawn, 1
// usage, 2 FILE unreadable or not a result, 3 a figure not written, 4 no
// converged case to draw.
int PlotMain(int argc, char** argv);

// Draws the figures of a finished single run into `folder` at `size`, in
// `units` (from the run's JSON in those units, as `plot` would draw it).
// Returns the exit status of the run: `status` itself, or 3 when a figure
// cannot be written and the run completed (status 0).
int WriteRunFigures(const RunResult& result, const RunRequest& request, UnitSystem units,
                    const std::string& folder, figures::FigureSize size, int status, bool quiet);

// Draws the figures of a finished screw run into `folder` at `size`, in the
// request's units. Returns `status`, or 3 when a figure cannot be written
// and the run completed (status 0).
int WriteScrewFigures(const PreparedScrew& prepared, const screw::ScrewResult& result,
                      const std::string& folder, figures::FigureSize size, int status, bool quiet);

}  // namespace flightleak::cli
