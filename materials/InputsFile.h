// Inputs files: an engineer's machine and process kept in a small TOML file,
// one key per input named by its JSON key (barrel_diameter, clearance,
// screw_speed, melt_density, a0 ... a12). A value is a number in the
// program's unit (a TOML integer too) or a text read as the command line
// reads that input's text ("0.2 mm", "5 MPa", "470 degF"; '.' is the decimal
// separator). One key more is no number: `model`, the clearance model by its
// name ("circumferential", "helical").
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "base/InputReading.h"
#include "solver/Calculation.h"

namespace flightleak {

class InputsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value each input takes from the file, in the program's unit and in the
// order of kInputFields; empty for the inputs the file does not hold.
using InputsFileValues = std::array<std::optional<double>, kInputCount>;

// Reads inputs from TOML text; `origin` names the text in messages
// ("origin:line: key: why"). Throws InputsFileError for a syntax error, an
// unknown key (the message lists the keys), a value that is neither a number
// nor a text, a number that is not finite, a text that is no number or whose
// unit is unknown or of the wrong dimension, a value no melt or machine can
// have (PhysicalValueProblem), or nesting deeper than TomlNestingBound allows
// (refused before the text is parsed).
InputsFileValues ParseInputsFile(std::string_view text, std::string_view origin);

// Everything an inputs file holds: the inputs' values and the model, when it
// names one. Also throws InputsFileError for a `model` that is no text or
// names no model (the message names the models and the one meant, when it
// looks like one).
struct InputsFileContents {
  InputsFileValues values{};
  std::optional<ClearanceModel> model;
};
InputsFileContents ParseInputsFileContents(std::string_view text, std::string_view origin);

// The largest inputs file read, in bytes.
inline constexpr std::size_t kMaxInputsFileBytes = 1024 * 1024;

// Reads an inputs file (ReadInputFile: a regular file of at most
// kMaxInputsFileBytes). Throws InputsFileError, also when the file cannot be
// read; the message names the file and the reason.
InputsFileValues ReadInputsFile(const std::filesystem::path& path);
InputsFileContents ReadInputsFileContents(const std::filesystem::path& path);

// The screw command's inputs file: the keys above and the screw's
// (kScrewInputs), whose values go to `screw`.
using ScrewFileValues = std::array<std::optional<double>, kScrewInputCount>;
InputsFileValues ParseInputsFile(std::string_view text, std::string_view origin,
                                 ScrewFileValues& screw);
InputsFileValues ReadInputsFile(const std::filesystem::path& path, ScrewFileValues& screw);

// The text of screw input `field` (kScrewInputs order) as a value in the
// program's unit: a number, then a unit of its quantity (a plain number for
// a Coefficient); the loss to mark also as a percentage ("10%"). `what` names
// it in the message ("--channel-depth", or a file's place and key). Checked
// by the row's rule. Returns the value, or sets `message`.
std::optional<double> ReadScrewInputText(std::size_t field, std::string_view text, char separator,
                                         std::string_view what, std::string& message);

}  // namespace flightleak
