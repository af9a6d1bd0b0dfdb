// The inputs of a single run as the command line takes them: texts that may
// carry units, and a material file that supplies the melt's properties.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "materials/Material.h"
#include "run/RunCommand.h"

namespace flightleak {

// Which of the sixteen inputs the user gave explicitly.
using TypedInputs = std::array<bool, kInputCount>;

// For every typed text with a unit, puts its converted value into
// request.inputValues; a plain number is left to the run command, and so is a
// text that is not a number (the run command refuses it with the standard
// message). Returns the message for the first text whose unit is unknown or of
// the wrong dimension (nothing is changed then).
std::optional<std::string> ConvertTypedUnits(RunRequest& request, const TypedInputs& typed);

// The material's density, specific heat, conductivity and six coefficients as
// the values of the inputs the user did not type.
void ApplyMaterial(RunRequest& request, const Material& material, const TypedInputs& typed);

// Why the inputs of `request`, read as the run command reads them (a value
// in inputValues, else the text), cannot be physical (PhysicalInputProblem);
// nothing when they can, and nothing when a text is no number, which the run
// command refuses with the standard message. The command line, not the run
// command, refuses them: the window's run keeps the outcome the calculation
// gives.
std::optional<std::string> PhysicalRequestProblem(const RunRequest& request);

// The value a material gives each of the sixteen inputs, in reading order;
// empty for the inputs a material does not hold (the process inputs).
std::array<std::optional<double>, kInputCount> MaterialInputValues(const Material& material);

}  // namespace flightleak
