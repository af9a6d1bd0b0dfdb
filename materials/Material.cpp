/*
 * Reads, writes and finds material files. ParseMaterial checks the keys of a table before it reads
 * their values and throws at the first problem, so a Material it returns has its six coefficients
 * and, if it has a window, limits in order. MaterialText writes the same keys back as TOML. For
 * finding, MaterialSearchFolders puts the user's folder before the shipped one, and ListMaterials,
 * FindMaterialFile and UnknownMaterialMessage build on that order. The shipped folder is sought
 * from the path of the loaded code, which is worked out once and kept.
 */
#include "materials/Material.h"

#include <dlfcn.h>
#include <toml++/toml.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "base/InputFile.h"
#include "base/InputReading.h"
#include "base/MessageText.h"
#include "base/PhysicalInputs.h"
#include "materials/TomlText.h"
#include "materials/Units.h"

namespace flightleak {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  throw MaterialFileError(message);
}

// Takes TOML floats and integers but no texts, so the coefficients and the window limits, which
// are read through here directly, cannot carry a unit.
double Number(std::string_view origin, const toml::node& node, std::string_view key) {
  if (const auto* f = node.as_floating_point()) {
    if (!std::isfinite(f->get())) {
      Fail(TomlWhere(origin, node) + ": " + std::string(key) + " must be a finite number, not " +
           (std::isnan(f->get()) ? "nan" : "inf"));
    }
    return f->get();
  }
  if (const auto* i = node.as_integer()) {
    return static_cast<double>(i->get());
  }
  Fail(TomlWhere(origin, node) + ": " + std::string(key) + " must be a number");
}

// A property: a number in the program's unit, or a text with a unit, that
// can be the value of input `option`.
double Property(std::string_view origin, const toml::node& node, std::string_view key,
                Quantity quantity, std::string_view option) {
  double value = 0.0;
  if (const auto* text = node.as_string()) {
    const QuantityReading reading = ReadQuantity(quantity, text->get(), '.', key);
    if (!reading.value) {
      Fail(TomlWhere(origin, node) + ": " + reading.message);
    }
    value = *reading.value;
  } else {
    value = Number(origin, node, key);
  }
  // `option` is matched with kInputFields to find the index PhysicalValueProblem needs. An option
  // that matches no row leaves the value unchecked, so the names ParseMaterial passes must stay in
  // step with that table.
  for (std::size_t field = 0; field < kInputCount; ++field) {
    if (option == kInputFields[field].option) {
      if (const auto problem = PhysicalValueProblem(static_cast<int>(field), value)) {
        Fail(TomlWhere(origin, node) + ": " + std::string(key) + ": " + *problem);
      }
    }
  }
  return value;
}

// Without this a misspelt optional key, such as "densty", would pass as an absent property.
// `where` is the end of the message and names the table, or is empty for the top level.
void CheckKeys(std::string_view origin, const toml::table& table,
               const std::set<std::string_view>& allowed, std::string_view where) {
  for (const auto& [key, node] : table) {
    if (allowed.count(key.str()) == 0) {
      Fail(TomlWhere(origin, node) + ": unknown key '" + std::string(key.str()) + "'" +
           std::string(where));
    }
  }
}

// A range [low, high] of two numbers with low <= high.
std::pair<double, double> Range(std::string_view origin, const toml::table& table,
                                std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) {
    // A missing key has no node and so no line to report; the message gives the origin alone.
    Fail(std::string(origin) + ": [window] needs " + std::string(key) + " = [low, high]");
  }
  const toml::array* array = node->as_array();
  if (array == nullptr || array->size() != 2) {
    Fail(TomlWhere(origin, *node) + ": " + std::string(key) + " must be [low, high]");
  }
  const double low = Number(origin, *array->get(0), key);
  const double high = Number(origin, *array->get(1), key);
  // Equal ends are accepted: [200, 200] passes and [230, 190] is refused. Number has already
  // turned nan away.
  if (!(low <= high)) {
    Fail(TomlWhere(origin, *node) + ": " + std::string(key) +
         ": the low end is above the high end");
  }
  return {low, high};
}

// The shortest text that reads back to the same double.
std::string Shortest(double value) {
  char text[64];
  // Without a precision, to_chars gives the shortest digits that read back exactly, and 64
  // characters are ample for a double. 770.0 comes out as "770" and gets ".0" below, while 1e+22
  // has an exponent and stays as it is.
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string out(text, result.ptr);
  // A TOML float needs a fraction or an exponent.
  if (out.find_first_of(".eE") == std::string::npos && out.find("inf") == std::string::npos &&
      out.find("nan") == std::string::npos) {
    out += ".0";
  }
  return out;
}

// The TOML library writes the text, so quotes, backslashes and control characters in a name or
// source come out in a form TOML can read.
std::string Quoted(std::string_view text) {
  std::ostringstream out;
  out << toml::value<std::string>(std::string(text));
  return out.str();
}

}  // namespace

Material ParseMaterial(std::string_view text, std::string_view origin) {
  toml::table root;
  try {
    root =
        ParseTomlText(text, origin, "a material file needs two (see README, \"Material files\")");
  } catch (const TomlTextError& error) {
    Fail(error.what());
  }
  CheckKeys(origin, root,
            {"name", "source", "density", "specific_heat", "conductivity", "viscosity", "window"},
            "");

  Material material;
  // An absent text gives an empty string, not an error; a value of another type is refused.
  const auto text_of = [&](std::string_view key) -> std::string {
    const toml::node* node = root.get(key);
    if (node == nullptr) {
      return {};
    }
    if (const auto* s = node->as_string()) {
      return s->get();
    }
    Fail(TomlWhere(origin, *node) + ": " + std::string(key) + " must be a text");
  };
  material.name = text_of("name");
  material.source = text_of("source");
  if (const toml::node* n = root.get("density")) {
    // The key and the option differ here: "density" is the name in the file and in messages,
    // "melt-density" selects the physical limits.
    material.density = Property(origin, *n, "density", Quantity::Density, "melt-density");
  }
  if (const toml::node* n = root.get("specific_heat")) {
    material.specificHeat =
        Property(origin, *n, "specific_heat", Quantity::SpecificHeat, "specific-heat");
  }
  if (const toml::node* n = root.get("conductivity")) {
    material.conductivity =
        Property(origin, *n, "conductivity", Quantity::Conductivity, "conductivity");
  }

  // Null both when the table is missing and when `viscosity` is something else, so one message
  // serves both cases.
  const toml::table* viscosity = root["viscosity"].as_table();
  if (viscosity == nullptr) {
    Fail(std::string(origin) + ": a [viscosity] table with a0, a1, a11, a2, a22 and a12 is needed");
  }
  CheckKeys(origin, *viscosity, {"a0", "a1", "a11", "a2", "a22", "a12"}, " in [viscosity]");
  // Pairs each key with its member so that one loop can demand and fill all six. A new coefficient
  // has to be added here, to the allowed keys above and to MaterialText.
  const std::pair<const char*, double ViscosityCoefficients::*> coefficients[] = {
      {"a0", &ViscosityCoefficients::a0},   {"a1", &ViscosityCoefficients::a1},
      {"a11", &ViscosityCoefficients::a11}, {"a2", &ViscosityCoefficients::a2},
      {"a22", &ViscosityCoefficients::a22}, {"a12", &ViscosityCoefficients::a12}};
  for (const auto& [key, field] : coefficients) {
    const toml::node* node = viscosity->get(key);
    if (node == nullptr) {
      Fail(std::string(origin) + ": [viscosity] lacks " + key);
    }
    material.viscosity.*field = Number(origin, *node, key);
  }

  if (const toml::node* node = root.get("window")) {
    const toml::table* window = node->as_table();
    if (window == nullptr) {
      Fail(TomlWhere(origin, *node) + ": window must be a table");
    }
    CheckKeys(origin, *window, {"temperature_C", "shear_rate_1_s"}, " in [window]");
    const auto [tLow, tHigh] = Range(origin, *window, "temperature_C");
    const auto [gLow, gHigh] = Range(origin, *window, "shear_rate_1_s");
    // The viscosity model uses the logarithm of the shear rate, which zero or less does not have.
    // Testing the low end is enough, since Range has made sure the high end is not below it.
    // Temperatures in degC may be negative and have no such test.
    if (!(gLow > 0.0)) {
      Fail(std::string(origin) + ": [window] shear rates must be above zero");
    }
    material.window = ViscosityWindow{tLow, tHigh, gLow, gHigh};
  }
  return material;
}

Material ReadMaterialFile(const std::filesystem::path& path) {
  std::string text;
  try {
    text = ReadInputFile(path, kMaxMaterialFileBytes, "the material file");
  } catch (const InputFileError& error) {
    Fail(error.what());
  }
  return ParseMaterial(text, path.string());
}

// The order matters: in TOML a key after a table header belongs to that table, so the name, source
// and properties must come before [viscosity]. Properties and a window that are not set are left
// out, and reading the text again leaves them unset.
std::string MaterialText(const Material& m) {
  std::ostringstream out;
  out << "# flightleak material file. Numbers without a unit are in the program's units.\n";
  out << "name = " << Quoted(m.name) << "\n";
  out << "source = " << Quoted(m.source) << "\n";
  if (m.density || m.specificHeat || m.conductivity) {
    out << "\n";
  }
  if (m.density) {
    out << "density = " << Shortest(*m.density) << "  # g/cm3\n";
  }
  if (m.specificHeat) {
    out << "specific_heat = " << Shortest(*m.specificHeat) << "  # cal/(g.degC)\n";
  }
  if (m.conductivity) {
    out << "conductivity = " << Shortest(*m.conductivity) << "  # cal/(cm.s.degC)\n";
  }
  const ViscosityCoefficients& v = m.viscosity;
  out << "\n# ln eta = a0 + a1 L + a11 L^2 + a2 T + a22 T^2 + a12 L T\n"
         "# eta in gf.s/cm2, L = ln(shear rate in 1/s), T in degC\n"
         "[viscosity]\n"
      << "a0 = " << Shortest(v.a0) << "\n"
      << "a1 = " << Shortest(v.a1) << "\n"
      << "a11 = " << Shortest(v.a11) << "\n"
      << "a2 = " << Shortest(v.a2) << "\n"
      << "a22 = " << Shortest(v.a22) << "\n"
      << "a12 = " << Shortest(v.a12) << "\n";
  if (m.window) {
    out << "\n# where the coefficients hold\n[window]\n"
        << "temperature_C = [" << Shortest(m.window->temperatureMin) << ", "
        << Shortest(m.window->temperatureMax) << "]\n"
        << "shear_rate_1_s = [" << Shortest(m.window->shearRateMin) << ", "
        << Shortest(m.window->shearRateMax) << "]\n";
  }
  return out.str();
}

namespace {

// The file this code was loaded from: the executable, or the library that
// holds it (the Python module), as an absolute path; empty when not known.
const std::filesystem::path& LoadedFile() {
  static const std::filesystem::path file = [] {
    // Its address lies inside the image that holds this code, which is what dladdr needs to name
    // that file.
    static const char here = 0;
    Dl_info info{};
    if (dladdr(&here, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
      return std::filesystem::path();
    }
    std::error_code error;
    // Resolves links and makes the path absolute, so the folders above it are those of the real
    // file and not of a link to it. A failure gives an empty path, which MaterialsFolder skips.
    std::filesystem::path found = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::filesystem::path() : found;
  }();
  return file;
}
// Read when the file is loaded, while a relative name the loader was given
// still means what it meant (the current folder may change later).
[[maybe_unused]] const bool kLoadedFileRead = !LoadedFile().empty();

// share/flightleak/materials in the nearest of the folders above `file`
// that has it, up to four levels (PREFIX/bin/flightleak,
// PREFIX/lib/python3/dist-packages/flightleak.so, the build tree's
// bin/ and python/).
std::optional<std::filesystem::path> ShippedFolderAbove(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  for (int level = 0; level < 4 && folder.has_relative_path(); ++level) {
    // Goes up before looking, so the file's own folder is not tried. For /opt/x/bin/flightleak the
    // first place is /opt/x/share/flightleak/materials; for a module in
    // PREFIX/lib/python3/dist-packages, PREFIX is reached on the third step. The loop also ends
    // once the root folder has been tried.
    folder = folder.parent_path();
    const std::filesystem::path shipped = folder / "share" / "flightleak" / "materials";
    std::error_code error;
    if (std::filesystem::is_directory(shipped, error)) {
      return shipped;
    }
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path MaterialsFolder() {
  // Returned without a check that the folder exists; an empty value counts as not set.
  if (const char* folder = std::getenv("FLIGHTLEAK_MATERIALS"); folder != nullptr && *folder) {
    return folder;
  }
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // The loaded file comes first because for the Python module the executable is the interpreter,
  // whose prefix may be another one.
  for (const std::filesystem::path& file : {LoadedFile(), error ? std::filesystem::path() : exe}) {
    if (!file.empty()) {
      if (std::optional<std::filesystem::path> shipped = ShippedFolderAbove(file)) {
        return *shipped;
      }
    }
  }
  if (error) {
    return "/usr/share/flightleak/materials";
  }
  // Two levels up from the executable: /opt/x/bin/flightleak gives
  // /opt/x/share/flightleak/materials, which was not found above but still tells the user where
  // materials would belong.
  return exe.parent_path().parent_path() / "share" / "flightleak" / "materials";
}

std::optional<std::filesystem::path> UserMaterialsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Testing the first character refuses an empty value as well as a relative path; HOME is then
  // tried under the same test.
  if (data != nullptr && data[0] == '/') {
    return std::filesystem::path(data) / "flightleak" / "materials";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / "flightleak" / "materials";
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> MaterialSearchFolders() {
  std::vector<std::filesystem::path> folders;
  if (std::optional<std::filesystem::path> user = UserMaterialsFolder()) {
    folders.push_back(std::move(*user));
  }
  folders.push_back(MaterialsFolder());
  return folders;
}

std::vector<MaterialEntry> ListMaterials() {
  std::vector<MaterialEntry> entries;
  for (const std::filesystem::path& folder : MaterialSearchFolders()) {
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop is skipped,
    // or ends early, and the next folder is still listed.
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      const std::filesystem::path& file = it->path();
      // Separate from `error`, which the loop tests: one entry whose type cannot be read is passed
      // over without ending the walk.
      std::error_code kind;
      if (file.extension() != ".toml" || !std::filesystem::is_regular_file(file, kind)) {
        continue;
      }
      const std::string name = file.stem().string();
      // Compares with what is already collected, so the first folder to hold a name wins; this
      // relies on the order of MaterialSearchFolders.
      const bool hidden = std::any_of(entries.begin(), entries.end(),
                                      [&](const MaterialEntry& e) { return e.name == name; });
      if (!hidden && !name.empty()) {
        entries.push_back({name, file});
      }
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const MaterialEntry& a, const MaterialEntry& b) { return a.name < b.name; });
  return entries;
}

std::filesystem::path FindMaterialFile(std::string_view argument) {
  const std::filesystem::path path(argument);
  std::error_code error;
  // An existing file wins over a material of the same name, so a file called "default" in the
  // current folder is taken before the shipped one. An argument with '/' is a path and is not
  // searched for.
  if (std::filesystem::exists(path, error) || argument.find('/') != std::string_view::npos ||
      argument.empty()) {
    return path;
  }
  for (const std::filesystem::path& folder : MaterialSearchFolders()) {
    // Appends ".toml" to the text instead of replacing an extension: "pp.v2" must become
    // "pp.v2.toml", not "pp.toml".
    const std::filesystem::path found = folder / (std::string(argument) + ".toml");
    if (std::filesystem::exists(found, error)) {
      return found;
    }
  }
  // Nothing found: the argument goes back unchanged, so a later read error names what the user
  // typed.
  return path;
}

std::optional<std::string> UnknownMaterialMessage(std::string_view argument) {
  std::error_code error;
  // FindMaterialFile returns either something that exists or the argument itself, so one test of
  // its result covers both a file and a material in the folders.
  if (argument.empty() || argument.find('/') != std::string_view::npos ||
      std::filesystem::exists(FindMaterialFile(argument), error)) {
    return std::nullopt;
  }
  std::string message = "no material file or material named '" + PrintableFileName(argument) + "'";
  const std::vector<MaterialEntry> entries = ListMaterials();
  if (entries.empty()) {
    message += "; no materials are installed";
  } else {
    message += "; the materials are:";
    for (const MaterialEntry& entry : entries) {
      message += " " + PrintableFileName(entry.name);
    }
  }
  message += " (flightleak materials lists them and the folders searched)";
  return message;
}

}  // namespace flightleak
