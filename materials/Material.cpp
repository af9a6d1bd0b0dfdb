/*
 * Reads, writes and finds material files. A lookup turns a command-line argument into a path, the
 * file reader loads that path under a size limit, and the parser turns the text into a Material or
 * throws MaterialFileError. Before the TOML library sees the text, a small scanner bounds how deep
 * it nests; the inputs file reader shares that scanner. The writer produces text with the same
 * keys and units that the parser expects. Listing and lookup walk the same ordered folders, so
 * they agree on which file a name stands for.
 */
#include "materials/Material.h"

#include <toml++/toml.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "base/InputFile.h"
#include "base/InputReading.h"
#include "base/PhysicalInputs.h"
#include "materials/Units.h"

namespace flightleak {

namespace {

std::string Where(std::string_view origin, const toml::node& node) {
  std::ostringstream out;
  out << origin << ":" << node.source().begin.line;
  return out.str();
}

[[noreturn]] void Fail(const std::string& message) {
  throw MaterialFileError(message);
}

// Coefficients and window ends come straight through here, which is why they cannot carry a unit,
// while Property also takes texts. An integer is accepted as well, so `a0 = 5` and `a0 = 5.0` mean
// the same. nan and inf are TOML floats, so only that branch has to test for them.
double Number(std::string_view origin, const toml::node& node, std::string_view key) {
  if (const auto* f = node.as_floating_point()) {
    if (!std::isfinite(f->get())) {
      Fail(Where(origin, node) + ": " + std::string(key) + " must be a finite number, not " +
           (std::isnan(f->get()) ? "nan" : "inf"));
    }
    return f->get();
  }
  if (const auto* i = node.as_integer()) {
    return static_cast<double>(i->get());
  }
  Fail(Where(origin, node) + ": " + std::string(key) + " must be a number");
}

// A property: a number in the program's unit, or a text with a unit, that
// can be the value of input `option`.
double Property(std::string_view origin, const toml::node& node, std::string_view key,
                Quantity quantity, std::string_view option) {
  double value = 0.0;
  if (const auto* text = node.as_string()) {
    const QuantityReading reading = ReadQuantity(quantity, text->get(), '.', key);
    if (!reading.value) {
      Fail(Where(origin, node) + ": " + reading.message);
    }
    value = *reading.value;
  } else {
    value = Number(origin, node, key);
  }
  // Finds the program input that shares this property's option name and applies its physical
  // limits. A name that matches no entry of kInputFields would skip the check silently, so the
  // option strings in ParseMaterial must change together with that table.
  for (std::size_t field = 0; field < kInputCount; ++field) {
    if (option == kInputFields[field].option) {
      if (const auto problem = PhysicalValueProblem(static_cast<int>(field), value)) {
        Fail(Where(origin, node) + ": " + std::string(key) + ": " + *problem);
      }
    }
  }
  return value;
}

// The deepest nesting of tables, keys and arrays that TOML text can make, or
// more: outside strings and comments, every '[' and '{' opens a level and
// every dot of a dotted key adds one, counted over a whole statement (a
// number's decimal point is no key dot). The TOML library nests as deep as
// the text does, and recursion that deep overflows the stack: a material
// file, whose keys and arrays go two levels deep, is refused beyond
// kMaxMaterialNesting before it is parsed.
constexpr std::size_t kMaxMaterialNesting = kMaxTomlNesting;

// The dot belongs to the set so that `a.b.c` is scanned as one token. In `a . b` the dot becomes a
// token of its own and still counts as a key dot.
bool IsTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '+' || c == ':' || c == '.';
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// Scans once and keeps the largest sum of open brackets and key dots. For `x.y = [[1.5]]` the key
// gives one dot, the two brackets raise the sum to 3, and 1.5 adds nothing.
std::size_t NestingBound(std::string_view text) {
  std::size_t deepest = 0;
  std::size_t open = 0;  // '[' and '{' not yet closed
  std::size_t dots = 0;  // key dots of the statement
  std::size_t pos = 0;
  const auto startsWith = [&](std::string_view token) {
    return text.substr(pos, token.size()) == token;
  };
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '#') {
      pos = std::min(text.find('\n', pos), text.size());
    } else if (startsWith("\"\"\"") || startsWith("'''")) {
      // Triple quotes must be tested before single ones, or an opening `"""` would be taken for an
      // empty string followed by another quote.
      const std::string_view quote = text.substr(pos, 3);
      pos += 3;
      while (pos < text.size() && !startsWith(quote)) {
        // In a double-quoted string a backslash takes the next character with it, so an escaped
        // quote does not end the string; in single quotes a backslash is an ordinary character.
        // The step of two can pass the end of the text, so the loop tests the size before calling
        // startsWith, whose substr would throw there, and the position is clamped afterwards.
        pos += (quote[0] == '"' && text[pos] == '\\') ? 2 : 1;
      }
      pos = std::min(pos + 3, text.size());
    } else if (c == '"' || c == '\'') {
      ++pos;
      // Stopping at the newline keeps an unclosed quote from swallowing the rest of the text.
      while (pos < text.size() && text[pos] != c && text[pos] != '\n') {
        pos += (c == '"' && text[pos] == '\\') ? 2 : 1;
      }
      pos = std::min(pos + 1, text.size());
    } else if (c == '[' || c == '{') {
      ++open;
      ++pos;
    } else if (c == ']' || c == '}') {
      // `open` is unsigned, so a stray closing bracket at zero would wrap it to a huge depth. It
      // stays at zero and the syntax error is left for the TOML parser to report.
      open -= open > 0 ? 1 : 0;
      ++pos;
    } else if (c == '\n') {
      // An array may run over several lines, and the dots of its key still add to its depth, so
      // they are cleared only once no bracket is open.
      if (open == 0) {
        dots = 0;
      }
      ++pos;
    } else if (IsTokenCharacter(c)) {
      // A bare key, a number or a date, with the dots in and between them.
      const std::size_t start = pos;
      std::size_t tokenDots = 0;
      while (pos < text.size() && IsTokenCharacter(text[pos])) {
        tokenDots += text[pos] == '.' ? 1 : 0;
        ++pos;
      }
      // A single dot with a digit on both sides, as in 0.77, is taken as a decimal point. In `a.b`
      // the neighbours are letters, so the dot counts.
      if (tokenDots == 1) {
        const std::size_t dot = text.find('.', start);
        if (dot > start && dot + 1 < pos && IsDecimalDigit(text[dot - 1]) &&
            IsDecimalDigit(text[dot + 1])) {
          tokenDots = 0;  // a decimal point
        }
      }
      dots += tokenDots;
    } else {
      ++pos;
    }
    deepest = std::max(deepest, open + dots);
  }
  return deepest;
}

void CheckKeys(std::string_view origin, const toml::table& table,
               const std::set<std::string_view>& allowed, std::string_view where) {
  // Refusing unknown keys matters most for the optional ones: a misspelt `densty` would otherwise
  // just leave the density empty.
  for (const auto& [key, node] : table) {
    if (allowed.count(key.str()) == 0) {
      Fail(Where(origin, node) + ": unknown key '" + std::string(key.str()) + "'" +
           std::string(where));
    }
  }
}

// A range [low, high] of two numbers with low <= high.
std::pair<double, double> Range(std::string_view origin, const toml::table& table,
                                std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) {
    Fail(std::string(origin) + ": [window] needs " + std::string(key) + " = [low, high]");
  }
  const toml::array* array = node->as_array();
  // The size test must come before the two array->get calls below, whose results are dereferenced
  // unchecked.
  if (array == nullptr || array->size() != 2) {
    Fail(Where(origin, *node) + ": " + std::string(key) + " must be [low, high]");
  }
  const double low = Number(origin, *array->get(0), key);
  const double high = Number(origin, *array->get(1), key);
  // Equal ends pass, so [200, 200] is a valid range of one value.
  if (!(low <= high)) {
    Fail(Where(origin, *node) + ": " + std::string(key) + ": the low end is above the high end");
  }
  return {low, high};
}

// The shortest text that reads back to the same double.
std::string Shortest(double value) {
  // to_chars without a precision gives the shortest round-trip text and ignores the locale. It
  // writes no terminator, hence the construction up to result.ptr. 200.0 comes out as "200" and
  // becomes "200.0", while 0.77 and 1e+30 stay as they are.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string out(text, result.ptr);
  // A TOML float needs a fraction or an exponent.
  if (out.find_first_of(".eE") == std::string::npos && out.find("inf") == std::string::npos &&
      out.find("nan") == std::string::npos) {
    out += ".0";
  }
  return out;
}

std::string Quoted(std::string_view text) {
  // Streaming a toml::value leaves quoting and escaping to the library, so a name that holds a
  // quote or a line break still gives valid TOML.
  std::ostringstream out;
  out << toml::value<std::string>(std::string(text));
  return out.str();
}

}  // namespace

std::size_t TomlNestingBound(std::string_view text) {
  return NestingBound(text);
}

Material ParseMaterial(std::string_view text, std::string_view origin) {
  if (NestingBound(text) > kMaxMaterialNesting) {
    Fail(std::string(origin) + ": tables, dotted keys or arrays nest more than " +
         std::to_string(kMaxMaterialNesting) +
         " levels deep; a material file needs two (see README, \"Material files\")");
  }
  toml::table root;
  try {
    root = toml::parse(text, origin);
  } catch (const toml::parse_error& error) {
    std::ostringstream out;
    out << origin << ":" << error.source().begin.line << ": " << error.description();
    Fail(out.str());
  }
  CheckKeys(origin, root,
            {"name", "source", "density", "specific_heat", "conductivity", "viscosity", "window"},
            "");

  Material material;
  // A missing name or source gives an empty text, while one of another type is an error.
  const auto text_of = [&](std::string_view key) -> std::string {
    const toml::node* node = root.get(key);
    if (node == nullptr) {
      return {};
    }
    if (const auto* s = node->as_string()) {
      return s->get();
    }
    Fail(Where(origin, *node) + ": " + std::string(key) + " must be a text");
  };
  material.name = text_of("name");
  material.source = text_of("source");
  if (const toml::node* n = root.get("density")) {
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

  // Indexing a missing key gives an empty view whose as_table() is null, so an absent viscosity
  // and one that is not a table end in the same message.
  const toml::table* viscosity = root["viscosity"].as_table();
  if (viscosity == nullptr) {
    Fail(std::string(origin) + ": a [viscosity] table with a0, a1, a11, a2, a22 and a12 is needed");
  }
  CheckKeys(origin, *viscosity, {"a0", "a1", "a11", "a2", "a22", "a12"}, " in [viscosity]");
  // Pairs each key with its member, so one loop reads the six and insists on all of them. A
  // further coefficient must also be added to the CheckKeys list above, or it is refused as
  // unknown.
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
      Fail(Where(origin, *node) + ": window must be a table");
    }
    CheckKeys(origin, *window, {"temperature_C", "shear_rate_1_s"}, " in [window]");
    const auto [tLow, tHigh] = Range(origin, *window, "temperature_C");
    const auto [gLow, gHigh] = Range(origin, *window, "shear_rate_1_s");
    // The viscosity model takes the logarithm of the shear rate, which has no finite value at
    // zero. Testing the low end is enough, because Range has already made sure that the high end
    // is not below it.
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

std::string MaterialText(const Material& m) {
  std::ostringstream out;
  out << "# flightleak material file. Numbers without a unit are in the program's units.\n";
  // Top-level keys have to be written before the first table header, because TOML assigns whatever
  // follows [viscosity] to that table.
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

std::filesystem::path MaterialsFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* folder = std::getenv("FLIGHTLEAK_MATERIALS"); folder != nullptr && *folder) {
    return folder;
  }
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return "/usr/share/flightleak/materials";
  }
  // Goes up two levels from the executable: /usr/bin/flightleak gives
  // /usr/share/flightleak/materials. The fixed folder above serves when the link cannot be read.
  return exe.parent_path().parent_path() / "share" / "flightleak" / "materials";
}

std::optional<std::filesystem::path> UserMaterialsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative value is passed over, since the folder would then depend on the current directory.
  // The null test has to come first, as data[0] reads through the pointer.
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
  // The user's folder goes in first, and this order is what lets a user's material replace an
  // installed one of the same name.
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
    // With an error code instead of an exception, a missing or unreadable folder just skips the
    // loop. If a later increment fails, the walk of this folder ends and the entries found so far
    // are kept.
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      const std::filesystem::path& file = it->path();
      // Uses its own error code, because a failure on one file stored in `error` would end the
      // loop over the whole folder.
      std::error_code kind;
      if (file.extension() != ".toml" || !std::filesystem::is_regular_file(file, kind)) {
        continue;
      }
      // stem() removes only the last extension, so "pp.v2.toml" is listed as "pp.v2", and
      // FindMaterialFile gets back to the file by appending ".toml".
      const std::string name = file.stem().string();
      const bool hidden = std::any_of(entries.begin(), entries.end(),
                                      [&](const MaterialEntry& e) { return e.name == name; });
      if (!hidden && !name.empty()) {
        entries.push_back({name, file});
      }
    }
  }
  // Directory order is unspecified, so the names are sorted to make the list stable.
  std::sort(entries.begin(), entries.end(),
            [](const MaterialEntry& a, const MaterialEntry& b) { return a.name < b.name; });
  return entries;
}

std::filesystem::path FindMaterialFile(std::string_view argument) {
  const std::filesystem::path path(argument);
  std::error_code error;
  // An existing path wins over a material name, so an entry called "default" in the current
  // directory is chosen before the material. An argument with a slash is never searched for as a
  // name.
  if (std::filesystem::exists(path, error) || argument.find('/') != std::string_view::npos ||
      argument.empty()) {
    return path;
  }
  for (const std::filesystem::path& folder : MaterialSearchFolders()) {
    const std::filesystem::path found = folder / (std::string(argument) + ".toml");
    if (std::filesystem::exists(found, error)) {
      return found;
    }
  }
  // A miss returns the argument unchanged; UnknownMaterialMessage recognises it by testing whether
  // the returned path exists.
  return path;
}

std::optional<std::string> UnknownMaterialMessage(std::string_view argument) {
  std::error_code error;
  // Reuses the real lookup instead of comparing with the list, so the message appears only when
  // FindMaterialFile finds nothing either.
  if (argument.empty() || argument.find('/') != std::string_view::npos ||
      std::filesystem::exists(FindMaterialFile(argument), error)) {
    return std::nullopt;
  }
  std::string message = "no material file or material named '" + std::string(argument) + "'";
  const std::vector<MaterialEntry> entries = ListMaterials();
  if (entries.empty()) {
    message += "; no materials are installed";
  } else {
    message += "; the materials are:";
    for (const MaterialEntry& entry : entries) {
      message += " " + entry.name;
    }
  }
  message += " (flightleak materials lists them and the folders searched)";
  return message;
}

}  // namespace flightleak
