// Material files: a melt's properties and its viscosity model, in a small
// TOML file (see README, "Material files"). Numbers without a unit are in the
// program's units; the three properties may also be given as texts with a
// unit ("770 kg/m3"). The coefficients are always in the program's units
// (viscosity in gf.s/cm2, shear rate in 1/s, temperature in degC).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "solver/Calculation.h"

namespace flightleak {

struct Material {
  std::string name;
  std::string source;                  // where the data came from
  std::optional<double> density;       // g/cm3
  std::optional<double> specificHeat;  // cal/(g.degC)
  std::optional<double> conductivity;  // cal/(cm.s.degC)
  ViscosityCoefficients viscosity;
  // Where the coefficients are known to hold; none when the file gives none.
  std::optional<ViscosityWindow> window;
};

class MaterialFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a material from TOML text; `origin` names the text in messages.
// Throws MaterialFileError for a syntax error, an unknown key, a missing
// coefficient, a value of the wrong type or unit, a number that is not finite
// (nan, inf), a property no melt can have (PhysicalValueProblem), an empty
// window, or tables, keys or arrays nested deeper than any material file needs
// (refused before the text is parsed).
Material ParseMaterial(std::string_view text, std::string_view origin);

// The largest material file read, in bytes.
inline constexpr std::size_t kMaxMaterialFileBytes = 1024 * 1024;

// Reads a material file (ReadInputFile: a regular file of at most
// kMaxMaterialFileBytes). Throws MaterialFileError, also when the file cannot
// be read; the message names the file and the reason.
Material ReadMaterialFile(const std::filesystem::path& path);

// The TOML text of a material, with the units as comments. Numbers are
// written with the fewest digits that read back to the same double.
std::string MaterialText(const Material& material);

// The folder of the materials that come with the program: FLIGHTLEAK_MATERIALS
// when set, else share/flightleak/materials in the nearest folder above the
// file this code was loaded from (the executable, or the Python module, whose
// interpreter lies elsewhere) or, failing that, above the executable; when
// neither has one, where an installation beside the executable would put it.
std::filesystem::path MaterialsFolder();

// The user's own materials: $XDG_DATA_HOME/flightleak/materials when
// XDG_DATA_HOME is set to an absolute path, else
// $HOME/.local/share/flightleak/materials; none without either.
std::optional<std::filesystem::path> UserMaterialsFolder();

// The folders searched for a material name, in order: the user's, then
// MaterialsFolder(). A folder is listed whether or not it exists.
std::vector<std::filesystem::path> MaterialSearchFolders();

// A material found by name: NAME.toml in one of the search folders.
struct MaterialEntry {
  std::string name;            // the file name without .toml
  std::filesystem::path file;  // where it is
};

// Every NAME.toml (a regular file, or a link to one) in the search folders,
// sorted by name; a name found in an earlier folder hides the same name in a
// later one.
std::vector<MaterialEntry> ListMaterials();

// A --material argument: the file itself when it exists, or else, for a bare
// name such as "default", NAME.toml in the first search folder that holds it.
std::filesystem::path FindMaterialFile(std::string_view argument);

// For a bare name (no '/') that is neither a file nor a material in the
// search folders, the message that says so and lists the names there;
// nothing otherwise.
std::optional<std::string> UnknownMaterialMessage(std::string_view argument);

}  // namespace flightleak
