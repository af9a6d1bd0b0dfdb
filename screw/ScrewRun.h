// The run of `flightleak screw`: every clearance of a prepared request, the
// reference first, the others at once on up to `jobs` threads.
#pragma once

#include <atomic>

#include "screw/ScrewRequest.h"
#include "solver/screw/Screw.h"

namespace flightleak {

// Solves the prepared request (whose refusal must be empty). `cancel`, when
// set during the run, ends every land solve at its next station: the
// clearances not finished are Interrupted. jobs < 1 counts as 1.
screw::ScrewResult RunScrew(const PreparedScrew& prepared, int jobs,
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace flightleak
