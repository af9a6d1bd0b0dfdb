// `flightleak screw`'s request: the land's inputs read as a single run reads
// them (texts with units, the material, the inputs file, the units of the
// output), the clearances, the screw's own inputs (kScrewInputs) and how the
// zone is solved; the command line and Python build it the same way.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/Inputs.h"
#include "materials/Material.h"
#include "materials/Units.h"
#include "run/RunInputs.h"
#include "solver/screw/Screw.h"

namespace flightleak {

struct ScrewRequestOptions {
  // The land's inputs, material, inputs file (which may hold the screw's
  // keys too), units, method. Their clearance and back pressure are not read
  // from here: the clearances are below, the land's pressure difference is
  // the zone's.
  RequestOptions land;
  // One or more clearances, the first the reference: texts that may carry a
  // unit, or numbers in cm (which win). None: the inputs file's, else the
  // default clearance.
  std::vector<std::string> clearanceTexts;
  std::vector<double> clearanceValues;
  // The screw's inputs (kScrewInputs order): a text, or a number in the
  // program's unit (which wins); neither: the inputs file's, else the default.
  std::array<std::optional<std::string>, kScrewInputCount> screwTexts{};
  std::array<std::optional<double>, kScrewInputCount> screwValues{};
  ClearanceModel model = ClearanceModel::Helical;
  bool adiabaticFlight = true;  // the clearance's case 1, else case 2
  bool flatPlate = false;
  int characteristicPoints = 5;
  bool restoringSpeed = true;
  InputNaming naming = InputNaming::Option;
};

struct PreparedScrew {
  screw::ScrewInputs inputs;
  screw::ScrewOptions options;
  UnitSystem units = UnitSystem::Report;
  std::optional<Material> material;
  // Why the request was refused (the message as the user sees it), else
  // empty.
  std::string refusal;
};

// Reads the request: the inputs file first (its values below the typed
// ones, above the material's), the land through PrepareRequest, the
// clearances and the screw's inputs, then the zone's Problem() and whether
// the method solves the model. Never throws for a bad request: it becomes
// `refusal`.
PreparedScrew PrepareScrew(const ScrewRequestOptions& options);

}  // namespace flightleak
