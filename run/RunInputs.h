// The inputs of a single run as the front ends take them: texts that may
// carry units, and a material file that supplies the melt's properties; and
// the request and the checks' settings built from them, the same for the
// command line's run and study and for Python.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "materials/Material.h"
#include "materials/Units.h"
#include "run/RunCommand.h"
#include "trust/Warnings.h"

namespace flightleak {

// Which of the inputs the user gave explicitly.
using TypedInputs = std::array<bool, kInputCount>;

// Reads each text of the request that has no value yet to its number, once
// (ReadInputQuantity: a plain number in the program's unit, or a number with
// a unit; without `units`, ParseNumberText: a number alone), and keeps it in
// request.inputValues; the texts stay, for the JSON. A text that is not a
// number keeps no value: the run command refuses it with the standard
// message. Returns the message for the first text whose unit is unknown or of
// the wrong dimension (nothing is changed then).
std::optional<std::string> ReadRequestInputs(RunRequest& request, bool units = true);

// The material's density, specific heat, conductivity and six coefficients as
// the values of the inputs the user did not type.
void ApplyMaterial(RunRequest& request, const Material& material, const TypedInputs& typed);

// Why the values of a request whose texts were read (ReadRequestInputs)
// cannot be physical (PhysicalInputProblem); nothing when they can, and
// nothing when an input has no value (a text that is no number, which the
// run command refuses with the standard message). The command line, not the
// run command, refuses them: the window's run keeps the outcome the
// calculation gives.
std::optional<std::string> PhysicalRequestProblem(
    const std::array<std::optional<double>, kInputCount>& values);

// Why the request's method cannot calculate its model or its helix angle
// (MethodModelProblem); nothing when it can. A helix angle that is no number
// is left to the run command's refusal.
std::optional<std::string> RequestModelProblem(const RunRequest& request);

// The value a material gives each of the inputs, in reading order;
// empty for the inputs a material does not hold (the process inputs).
std::array<std::optional<double>, kInputCount> MaterialInputValues(const Material& material);

// What a front end took from its user for one run, before any of it is read.
struct RequestOptions {
  // The inputs the user gave (typed[k]): as a text that may carry a unit
  // (inputTexts[k], read with decimalSeparator), or as a number already in
  // the program's unit (inputValues[k], which wins). The others take the
  // inputs file's value, else the material's, else their default text; their
  // entries here are not read.
  TypedInputs typed{};
  std::array<std::string, kInputCount> inputTexts;
  std::array<std::optional<double>, kInputCount> inputValues{};
  char decimalSeparator = '.';
  // A material file, or the name of a material that comes with the program
  // (FindMaterialFile); none: no material.
  std::optional<std::string> material;
  // An inputs file (ReadInputsFile); none: no inputs file.
  std::optional<std::string> inputsFile;
  // The units of the output by name: "report", "si" or "us" (others read as
  // report).
  std::string unitsName = "report";
  // The degradation limit: a text, degC unless it carries a unit, named
  // maxMeltTempName in its message; or a number in degC already read, which
  // wins; neither: no limit.
  std::optional<std::string> maxMeltTempText;
  std::optional<double> maxMeltTemp;
  std::string maxMeltTempName = "--max-melt-temp";
  InputNaming maxMeltTempNaming = InputNaming::Option;  // Keyword: "max_melt_temp='300 bar'"
  int maxMarches = kFlowIterationLimit;  // kMinMarchLimit..kMaxMarchLimit, checked by the caller
  Method method = kDefaultMethod;        // of the calculation and of the checks
  // The clearance model; none: the inputs file's, else the circumferential.
  std::optional<ClearanceModel> model;
  // The window's rules are both false: its texts are numbers alone (a text
  // with a unit is no number), and an input no melt can have is calculated
  // as given, so that its only refusal is the run command's of a text that
  // is not a number.
  bool unitsInTexts = true;
  bool refuseImpossible = true;
};

// Why a request was not built, in the order the parts are read.
enum class RefusedPart {
  InputsFile,   // the inputs file was not read, or a value in it was refused
  Material,     // the material file was not found or not read
  InputUnit,    // a typed text's unit is unknown or of the wrong dimension
  MaxMeltTemp,  // the degradation limit is not a temperature
  Physical,     // an input no melt can have (PhysicalRequestProblem)
  Model,        // a model or helix angle the method does not solve (MethodModelProblem)
};

struct RequestRefusal {
  RefusedPart part = RefusedPart::Material;
  std::string message;  // as the user sees it, without the program's name
};

// A request built from RequestOptions with the settings of the checks after
// the run. On a refusal, the request and the material hold what was read
// before it (the command line writes them into the JSON of the rejected run),
// the texts not read by then read as plain numbers (ReadRequestInputs without
// units); the checks are not set.
struct PreparedRequest {
  RunRequest request;  // texts and their values, march limit
  CheckSettings checks;
  std::optional<Material> material;
  UnitSystem units = UnitSystem::Report;
  std::optional<RequestRefusal> refusal;
};

// Reads the inputs file and the material, applies their values to the inputs
// not typed (the file's over the material's), reads every text left to its
// number (ReadRequestInputs), checks that the inputs can be physical, reads
// whether the method solves the model and the helix angle, reads
// the degradation limit: in this order, stopping at the first refusal. Every
// input that reads as a number then has its value in request.inputValues. The request's results
// file, cancel flag and search bounds are the defaults.
PreparedRequest PrepareRequest(const RequestOptions& options);

}  // namespace flightleak
