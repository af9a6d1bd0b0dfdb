// Reads the JSON that ScrewResultJson writes (its one reader): a saved
// screw run back as its request and result, in the program's units, for the
// figures and the results window.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

#include "screw/ScrewRequest.h"
#include "solver/screw/Screw.h"

namespace flightleak {

class ScrewJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScrewReport {
  // The inputs, the method, model, case and flat plate of the run, and its
  // unit system; refusal empty.
  PreparedScrew prepared;
  screw::ScrewResult result;  // in the program's units
};

// Throws ScrewJsonError for JSON that is not a screw run's (no "command":
// "screw", a schema version this reader does not know, a key missing or of
// the wrong type), naming what is wrong.
ScrewReport ReadScrewJson(const nlohmann::json& json);
ScrewReport ReadScrewJsonText(std::string_view text);

}  // namespace flightleak
