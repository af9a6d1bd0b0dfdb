#include "materials/Units.h"

#include <expat.h>
#include <udunits2.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

#include "base/InputFile.h"
#include "base/InputReading.h"
#include "base/MessageText.h"

namespace flightleak {

namespace {

// The units database UDUNITS2_XML_PATH names is read by the library, which
// blocks on a pipe and crashes on an empty or cut file: it is checked first.
// The database and every file it imports must be regular files of a bounded
// size, well-formed XML; the database's root is <unit-system>.
constexpr std::size_t kMaxDatabaseBytes = std::size_t{16} << 20;
constexpr int kMaxDatabaseImports = 4;  // levels of <import>

struct DatabaseXml {
  std::string root;                  // the first element's name
  std::vector<std::string> imports;  // the texts of <import> elements
  std::string text;                  // of the element open now
  bool inImport = false;
};

// Why `path` (and what it imports) is not a database the library may read,
// or nothing.
std::optional<std::string> DatabaseFileProblem(const std::filesystem::path& path, int depth) {
  std::string bytes;
  try {
    bytes = ReadInputFile(path, kMaxDatabaseBytes, "the units database");
  } catch (const InputFileError& e) {
    return std::string(e.what());
  }
  DatabaseXml xml;
  const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                       XML_ParserFree);
  if (!parser) {
    return std::string("no memory to read ") + path.string();
  }
  XML_SetUserData(parser.get(), &xml);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* name, const XML_Char**) {
        auto& x = *static_cast<DatabaseXml*>(data);
        if (x.root.empty()) {
          x.root = name;
        }
        x.inImport = std::string_view(name) == "import";
        x.text.clear();
      },
      [](void* data, const XML_Char* name) {
        auto& x = *static_cast<DatabaseXml*>(data);
        if (x.inImport && std::string_view(name) == "import") {
          x.imports.push_back(x.text);
        }
        x.inImport = false;
      });
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
    auto& x = *static_cast<DatabaseXml*>(data);
    if (x.inImport) {
      x.text.append(text, static_cast<std::size_t>(length));
    }
  });
  if (bytes.empty() || XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()),
                                 XML_TRUE) != XML_STATUS_OK) {
    return path.string() + " is not a units database: " +
           (bytes.empty() ? std::string("it is empty")
                          : std::string("its XML is broken at line ") +
                                std::to_string(XML_GetCurrentLineNumber(parser.get())) + " (" +
                                XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
  }
  if (depth == 0 && xml.root != "unit-system") {
    return path.string() + " is not a units database: its root is not <unit-system>";
  }
  for (const std::string& imported : xml.imports) {
    if (depth >= kMaxDatabaseImports) {
      return path.string() + " imports files too deeply nested";
    }
    const std::size_t first = imported.find_first_not_of(" \t\r\n");
    const std::string name =
        first == std::string::npos
            ? std::string()
            : imported.substr(first, imported.find_last_not_of(" \t\r\n") - first + 1);
    const std::filesystem::path next = std::filesystem::path(name).is_absolute()
                                           ? std::filesystem::path(name)
                                           : path.parent_path() / name;
    if (std::optional<std::string> problem = DatabaseFileProblem(next, depth + 1)) {
      return problem;
    }
  }
  return std::nullopt;
}

// One quantity: its unit in the program and in each output system, written
// for the units library (`udunits`) and for people (`label`, `suffix`).
struct UnitEntry {
  const char* udunits;
  const char* label;
  const char* suffix;
};
struct QuantityUnits {
  Quantity quantity;
  const char* name;                // for messages: "a length"
  const char* dimension;           // for messages: "length"
  const char* examples;            // other units a user may type, for messages
  std::array<UnitEntry, 3> units;  // report (the program's unit), SI, US
};

// Temperature differences inside products are written with K or degR: the
// units library reads degC and degF as offset scales there too, which comes to
// the same, but K states the intent.
const std::array<QuantityUnits, kQuantityCount> kQuantities{{
    {Quantity::Length,
     "a length",
     "length",
     "mm, m, in",
     {{{"cm", "cm", "cm"}, {"mm", "mm", "mm"}, {"in", "in", "in"}}}},
    {Quantity::ScrewSpeed,
     "a rotational speed",
     "rotational speed",
     "1/s, rps, revolution/min",
     {{{"rpm", "rpm", "rpm"}, {"rpm", "rpm", "rpm"}, {"rpm", "rpm", "rpm"}}}},
    {Quantity::Pressure,
     "a pressure",
     "pressure",
     "bar, MPa, psi",
     {{{"kgf/cm2", "kgf/cm2", "kgf_cm2"}, {"bar", "bar", "bar"}, {"psi", "psi", "psi"}}}},
    {Quantity::Temperature,
     "a temperature",
     "temperature",
     "K, degF",
     {{{"degC", "degC", "c"}, {"degC", "degC", "c"}, {"degF", "degF", "F"}}}},
    {Quantity::Density,
     "a density",
     "density",
     "kg/m3, lb/ft3",
     {{{"g/cm3", "g/cm3", "g_cm3"}, {"kg/m3", "kg/m3", "kg_m3"}, {"lb/ft3", "lb/ft3", "lb_ft3"}}}},
    {Quantity::SpecificHeat,
     "a specific heat capacity",
     "specific heat capacity",
     "kJ/(kg.K), J/(kg.K), Btu/(lb.degF)",
     {{{"cal/(g.K)", "cal/(g.degC)", "cal_g_c"},
       {"kJ/(kg.K)", "kJ/(kg.K)", "kJ_kg_K"},
       {"Btu/(lb.degR)", "Btu/(lb.degF)", "Btu_lb_F"}}}},
    {Quantity::Conductivity,
     "a thermal conductivity",
     "thermal conductivity",
     "W/(m.K), Btu/(h.ft.degF)",
     {{{"cal/(cm.s.K)", "cal/(cm.s.degC)", "cal_cm_s_c"},
       {"W/(m.K)", "W/(m.K)", "W_m_K"},
       {"Btu/(h.ft.degR)", "Btu/(h.ft.degF)", "Btu_h_ft_F"}}}},
    {Quantity::Viscosity,
     "a viscosity",
     "viscosity",
     "Pa.s, poise, lbf.s/in2",
     {{{"gf.s/cm2", "gf.s/cm2", "gf_s_cm2"},
       {"Pa.s", "Pa.s", "Pa_s"},
       {"lbf.s/in2", "lbf.s/in2", "lbf_s_in2"}}}},
    {Quantity::LeakageFlow,
     "a leakage flow per length of flight",
     "leakage flow per length",
     "mm2/s, in2/s",
     {{{"cm2/s", "cm3/s per cm", "cm3_s_cm"},
       {"mm2/s", "mm3/s per mm", "mm3_s_mm"},
       {"in2/s", "in3/s per in", "in3_s_in"}}}},
    {Quantity::Velocity,
     "a velocity",
     "velocity",
     "mm/s, m/s, in/s",
     {{{"cm/s", "cm/s", "cm_s"}, {"mm/s", "mm/s", "mm_s"}, {"in/s", "in/s", "in_s"}}}},
    {Quantity::ShearRate,
     "a shear rate",
     "shear rate",
     "1/min",
     {{{"1/s", "1/s", "1_s"}, {"1/s", "1/s", "1_s"}, {"1/s", "1/s", "1_s"}}}},
    {Quantity::Coefficient,
     "a plain number",
     "plain number",
     "",
     {{{"1", "", ""}, {"1", "", ""}, {"1", "", ""}}}},
    {Quantity::Angle,
     "an angle",
     "angle",
     "radian",
     {{{"degree", "deg", "deg"}, {"degree", "deg", "deg"}, {"degree", "deg", "deg"}}}},
    {Quantity::PressureGradient,
     "a pressure gradient",
     "pressure gradient",
     "bar/mm, MPa/m, psi/in",
     {{{"kgf/cm3", "kgf/cm2 per cm", "kgf_cm2_cm"},
       {"bar/mm", "bar per mm", "bar_mm"},
       {"psi/in", "psi per in", "psi_in"}}}},
    {Quantity::VolumeFlow,
     "a volume flow",
     "volume flow",
     "mm3/s, in3/s",
     {{{"cm3/s", "cm3/s", "cm3_s"}, {"mm3/s", "mm3/s", "mm3_s"}, {"in3/s", "in3/s", "in3_s"}}}},
}};

const QuantityUnits& UnitsOf(Quantity quantity) {
  return kQuantities[static_cast<std::size_t>(quantity)];
}

// The units library: its unit system, read once from its XML database, with
// plane angles made a dimension of their own (see AddAngleDimension). The
// library keeps parser state in globals, so every call is made under `mutex`.
class UnitLibrary {
 public:
  // Throws UnitLibraryError when the database cannot be read.
  static UnitLibrary& Instance() {
    static UnitLibrary* library = nullptr;  // read once, kept for the process
    static std::mutex loading;
    const std::lock_guard<std::mutex> lock(loading);
    if (library == nullptr) {
      library = new UnitLibrary();  // NOLINT: lives as long as the process
    }
    return *library;
  }

  std::mutex mutex;

  // The unit of a text, nullptr when the library does not know it.
  ut_unit* Parse(std::string_view text) const {
    const std::string copy(text);
    return ut_parse(system_, copy.c_str(), UT_UTF8);
  }

  const ut_unit* RevolutionsPerMinute() const { return revolutionsPerMinute_; }
  const ut_unit* PerMinute() const { return perMinute_; }

 private:
  UnitLibrary() {
    ut_set_error_message_handler(ut_ignore);
    // A name of nothing is safe: the library then looks in its own places.
    std::error_code missing;
    if (const char* named = std::getenv("UDUNITS2_XML_PATH");
        named != nullptr && *named != 0 &&
        std::filesystem::symlink_status(named, missing).type() !=
            std::filesystem::file_type::not_found) {
      if (const std::optional<std::string> problem = DatabaseFileProblem(named, 0)) {
        throw UnitLibraryError("UDUNITS2_XML_PATH: " + *problem);
      }
    }
    system_ = ut_read_xml(nullptr);  // UDUNITS2_XML_PATH, then the library's own path
    for (const std::string& path : FallbackDatabasePaths()) {
      if (system_ != nullptr) {
        break;
      }
      system_ = ut_read_xml(path.c_str());
    }
    if (system_ == nullptr) {
      throw UnitLibraryError(
          "the units database udunits2.xml of UDUNITS-2 could not be read (install "
          "libudunits2-data or set UDUNITS2_XML_PATH to the file)");
    }
    AddAngleDimension();
  }

  // Where else the database may be: beside a relocated installation of this
  // program (PREFIX/bin/flightleak and PREFIX/share/xml/udunits), and the
  // usual prefixes.
  static std::vector<std::string> FallbackDatabasePaths() {
    std::vector<std::string> paths;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      paths.push_back(
          (exe.parent_path().parent_path() / "share/xml/udunits/udunits2.xml").string());
    }
    for (const char* prefix : {"/usr", "/usr/local", "/opt/local"}) {
      paths.push_back(std::string(prefix) + "/share/xml/udunits/udunits2.xml");
      paths.push_back(std::string(prefix) + "/share/udunits/udunits2.xml");
    }
    return paths;
  }

  // The library treats a plane angle as a pure number, so that 1 rpm is
  // 2 pi/min and 1/s is 9.55 rpm. A screw speed counts revolutions: here the
  // angle units are remapped onto a base unit of their own (one revolution),
  // so that a speed written with an angle (rpm, rps, revolution/s, radian/s,
  // degree/s) is told apart from a bare frequency (1/s, Hz, 1/min), which is
  // then read as revolutions per that time.
  void AddAngleDimension() {
    ut_unit* revolution = ut_new_base_unit(system_);
    ut_unit* second = ut_get_unit_by_name(system_, "second");
    ut_unit* minute = ut_get_unit_by_name(system_, "minute");
    const double twoPi = 2.0 * std::numbers::pi;
    struct Mapping {
      const char* text;
      bool symbol;
      ut_unit* unit;
    };
    const auto keep = [this](ut_unit* unit) {
      made_.push_back(unit);
      return unit;
    };
    keep(revolution);
    ut_unit* radian = keep(ut_scale(1.0 / twoPi, revolution));
    ut_unit* degree = keep(ut_scale(1.0 / 360.0, revolution));
    ut_unit* perSecond = keep(ut_divide(revolution, second));
    ut_unit* perMinute = keep(ut_divide(revolution, minute));
    const Mapping mappings[] = {
        {"revolution", false, revolution},
        {"revolutions", false, revolution},
        {"rotation", false, revolution},
        {"rotations", false, revolution},
        {"turn", false, revolution},
        {"turns", false, revolution},
        {"cycle", false, revolution},
        {"cycles", false, revolution},
        {"circle", false, revolution},
        {"circles", false, revolution},
        {"radian", false, radian},
        {"radians", false, radian},
        {"degree", false, degree},
        {"degrees", false, degree},
        {"arc_degree", false, degree},
        {"arc_degrees", false, degree},
        {"angular_degree", false, degree},
        {"angular_degrees", false, degree},
        {"arcdeg", false, degree},
        {"arcdegs", false, degree},
        {"\u00B0", true, degree},
        {"deg", true, degree},
        {"rps", true, perSecond},
        {"cps", true, perSecond},
        {"rotation_per_second", false, perSecond},
        {"rotations_per_second", false, perSecond},
        {"rpm", true, perMinute},
    };
    for (const Mapping& m : mappings) {
      if (m.symbol) {
        ut_unmap_symbol_to_unit(system_, m.text, UT_UTF8);
        ut_map_symbol_to_unit(m.text, UT_UTF8, m.unit);
      } else {
        ut_unmap_name_to_unit(system_, m.text, UT_UTF8);
        ut_map_name_to_unit(m.text, UT_UTF8, m.unit);
      }
    }
    revolutionsPerMinute_ = perMinute;
    perMinute_ = keep(ut_invert(minute));
    ut_free(second);
    ut_free(minute);
  }

  ut_system* system_ = nullptr;
  std::vector<ut_unit*> made_;  // the units made here, kept as long as the system
  const ut_unit* revolutionsPerMinute_ = nullptr;
  const ut_unit* perMinute_ = nullptr;
};

struct UnitDeleter {
  void operator()(ut_unit* unit) const { ut_free(unit); }
};
using UnitPtr = std::unique_ptr<ut_unit, UnitDeleter>;

// The number of significant digits needed to write x exactly as a double.
int DecimalDigits(double x) {
  for (int digits = 1; digits < 17; ++digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    if (std::strtod(text, nullptr) == x) {
      return digits;
    }
  }
  return 17;
}

// The factors of the units database are short decimal constants (2.54,
// 9.80665, 459.67); the library's arithmetic on them leaves up to some tens of
// units in the last place (degF to degC: offset 31.999999999999886). Returns
// the shortest decimal of at most 10 digits within 64 units in the last place
// of x, or x when there is none (a genuine long factor such as psi in kgf/cm2
// comes that close to a 10-digit decimal with a chance of about 1e-4).
double ShortestNearby(double x) {
  if (x == 0.0 || !std::isfinite(x)) {
    return x;
  }
  const double tolerance = 64.0 * (std::nextafter(std::fabs(x), INFINITY) - std::fabs(x));
  for (int digits = 1; digits <= 10; ++digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    const double candidate = std::strtod(text, nullptr);
    if (std::fabs(candidate - x) <= tolerance) {
      return candidate;
    }
  }
  return x;
}

// A conversion between two units as an affine map. The slope is read from two
// points far apart, so that the offset of a temperature scale does not cancel
// digits of it. Call under the library's mutex.
AffineConversion AffineBetween(const ut_unit* from, const ut_unit* to) {
  const double far = 1099511627776.0;  // 2^40
  const auto read = [far](const ut_unit* a, const ut_unit* b, double& slope, double& offset) {
    cv_converter* converter = ut_get_converter(const_cast<ut_unit*>(a), const_cast<ut_unit*>(b));
    offset = ShortestNearby(cv_convert_double(converter, 0.0));
    slope = ShortestNearby((cv_convert_double(converter, far) - cv_convert_double(converter, 0.0)) /
                           far);
    cv_free(converter);
  };
  AffineConversion forward;
  read(from, to, forward.slope, forward.offset);
  AffineConversion inverse{.inverse = true};
  read(to, from, inverse.slope, inverse.offset);
  const int forwardDigits = DecimalDigits(forward.slope) + DecimalDigits(forward.offset);
  const int inverseDigits = DecimalDigits(inverse.slope) + DecimalDigits(inverse.offset);
  if (inverseDigits < forwardDigits ||
      (inverseDigits == forwardDigits && std::fabs(inverse.slope) > std::fabs(forward.slope))) {
    return inverse;
  }
  return forward;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The end of the number at the start of `text` by the program's text rule
// (see ParseNumberText); npos when no number starts it. An E is the start of
// an exponent only when digits, an optional sign and digits, or nothing
// follow it; otherwise it begins the unit (5 eV).
std::size_t NumberEnd(std::string_view text, char separator) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') {
    ++pos;
  }
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    ++pos;
  }
  bool consumed = false;
  while (pos < text.size() && IsDigit(text[pos])) {
    ++pos;
    consumed = true;
  }
  if (pos < text.size() && text[pos] == separator) {
    ++pos;
    consumed = true;
    while (pos < text.size() && IsDigit(text[pos])) {
      ++pos;
    }
  }
  if (!consumed) {
    return std::string_view::npos;
  }
  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    std::size_t q = pos + 1;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) {
      ++q;
    }
    if (q >= text.size() || IsDigit(text[q])) {
      pos = q;
      while (pos < text.size() && IsDigit(text[pos])) {
        ++pos;
      }
    }
  }
  return pos;
}

// The power of ten k when x is 10^k exactly as written in decimal, for
// |k| <= 30.
std::optional<int> PowerOfTen(double x) {
  for (int k = -30; k <= 30; ++k) {
    if (x == std::strtod(("1e" + std::to_string(k)).c_str(), nullptr)) {
      return k;
    }
  }
  return std::nullopt;
}

// The number text scaled by 10^k by moving its exponent, so that 14.3 mm is
// read as the text 14.3E-1 and gives the same bits as 1.43.
std::optional<double> ShiftedNumber(std::string_view number, int k, char separator) {
  const std::size_t e = number.find_first_of("eE");
  long long exponent = 0;
  if (e != std::string_view::npos) {
    const std::string digits(number.substr(e + 1));
    if (!digits.empty() && digits != "+" && digits != "-") {
      exponent = std::strtoll(digits.c_str(), nullptr, 10);
    }
    number = number.substr(0, e);
  }
  const std::string text = std::string(number) + "E" + std::to_string(exponent + k);
  return ParseNumberText(text, separator);
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return text;
}

// ---- What a unit text may hold ---------------------------------------------
//
// The units library reads more than units: "mm @ 2" is a unit shifted by 2,
// "mm 2" and "mm.2" a unit times 2, "degC since 100" an offset scale, sr and
// % pure numbers, so that such texts would convert silently to a value the
// user did not mean. A unit text is accepted only as an expression of units:
// names of units (letters, _, and characters outside ASCII such as the
// degree sign), each with an optional whole power written after it (m3, s-1,
// m^3, m^-1); multiplied by a space, '.', '*' or U+00B7; divided by '/' or
// "per"; grouped by parentheses; with "1/" only at its start. Refused: any
// other number, any other character ('@', '%', ...), the library's shift and
// logarithm words, a name the library takes as a pure number (sr, percent,
// ppm, pi), and names ending in "rad", which the library takes as the
// radiation dose (write radian).

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsNameCharacter(std::string_view text, std::size_t pos) {
  const char c = text[pos];
  if (IsAsciiLetter(c) || c == '_') {
    return true;
  }
  // Outside ASCII: the degree sign, micro, ..., but not the middle dot.
  return static_cast<unsigned char>(c) >= 0x80 && text.substr(pos, 2) != "\u00B7";
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lowered;
}

// Why `unit` (the unit part of a text, "1/" prepended to a bare "/s") is not
// an expression of units, or nothing. Call under the library's mutex.
std::optional<std::string> UnitExpressionProblem(const UnitLibrary& library,
                                                 std::string_view unit) {
  enum class Last { Start, Operator, Name, Close };
  Last last = Last::Start;
  bool spaced = false;  // a space since the last token
  std::size_t pos = 0;
  if (unit.substr(0, 2) == "1/") {
    pos = 1;  // the 1 of a reciprocal unit
    last = Last::Operator;
  }
  while (pos < unit.size()) {
    const char c = unit[pos];
    if (c == ' ') {
      spaced = true;
      ++pos;
      continue;
    }
    const bool powerPlace = (last == Last::Name || last == Last::Close) && !spaced;
    if (c == '^' || ((c == '-' || c == '+') && powerPlace) || (IsDigit(c) && powerPlace)) {
      // A whole power right after a name or a closing parenthesis.
      if (!powerPlace) {
        return std::string("a power '^' needs a unit before it");
      }
      pos += c == '^' ? 1 : 0;
      if (pos < unit.size() && (unit[pos] == '-' || unit[pos] == '+')) {
        ++pos;
      }
      const std::size_t digits = pos;
      while (pos < unit.size() && IsDigit(unit[pos])) {
        ++pos;
      }
      if (pos == digits) {
        return std::string("a power needs its digits");
      }
      if (pos < unit.size() && (unit[pos] == '.' || unit[pos] == ',') && pos + 1 < unit.size() &&
          IsDigit(unit[pos + 1])) {
        return std::string("a power must be a whole number");
      }
      last = Last::Close;  // no second power
      spaced = true;
      continue;
    }
    spaced = false;
    if (IsDigit(c)) {
      return std::string("a number inside the unit; write the unit alone after the number");
    }
    if (c == '/' || c == '.' || c == '*' || c == '(' || unit.substr(pos, 2) == "\u00B7") {
      pos += unit.substr(pos, 2) == "\u00B7" ? 2 : 1;
      last = Last::Operator;
      continue;
    }
    if (c == ')') {
      ++pos;
      last = Last::Close;
      continue;
    }
    if (!IsNameCharacter(unit, pos)) {
      return "the character " + QuotedText(unit.substr(pos, 1)) + " has no place in a unit";
    }
    const std::size_t start = pos;
    while (pos < unit.size() && IsNameCharacter(unit, pos)) {
      ++pos;
    }
    const std::string_view name = unit.substr(start, pos - start);
    const std::string lowered = Lowered(name);
    if (lowered == "per") {
      last = Last::Operator;
      continue;
    }
    for (const char* word : {"after", "from", "since", "ref", "re", "log", "lg", "ln", "lb"}) {
      if (lowered == word && (lowered != "lb" || unit.substr(pos, 1) == "(")) {
        return QuotedText(name) +
               " makes the units library shift or take the logarithm of the unit";
      }
    }
    if (lowered.size() >= 3 && lowered.substr(lowered.size() - 3) == "rad") {
      return QuotedText(name) + " is a radiation dose to the units library; write radian";
    }
    const UnitPtr named(library.Parse(name));
    if (named && ut_is_dimensionless(named.get()) != 0) {
      return QuotedText(name) + " is a pure number to the units library, not a unit";
    }
    last = Last::Name;
  }
  return std::nullopt;
}

// True when `value`, read from the number `text`, lost it: a value below the
// smallest normal double, or 0 from a number that is not (1e-400). An
// exact zero (0, 0.0, -0e5) is a number like any other.
bool Underflows(double value, std::string_view text) {
  if (std::fpclassify(value) == FP_SUBNORMAL) {
    return true;
  }
  if (value != 0.0) {
    return false;
  }
  for (const char c : text) {
    if (c == 'e' || c == 'E') {
      break;
    }
    if (c >= '1' && c <= '9') {
      return true;
    }
  }
  return false;
}

constexpr char kTooSmall[] =
    "the value is too small for a number (it would be read as 0 or lose its digits); ";

// True when `unit` is one name of a unit: name characters only, no
// operator, power, parenthesis or space.
bool IsOneName(std::string_view unit) {
  if (unit.empty()) {
    return false;
  }
  for (std::size_t pos = 0; pos < unit.size(); ++pos) {
    if (!IsNameCharacter(unit, pos)) {
      return false;
    }
  }
  return true;
}

std::string Expected(const QuantityUnits& q) {
  if (q.quantity == Quantity::Coefficient) {
    return "expected a plain number: a viscosity coefficient takes no unit";
  }
  return std::string("expected ") + q.name + " (" + q.units[0].label + " without a unit; or " +
         q.examples + ", ...)";
}

QuantityReading Refused(QuantityError error, std::string message) {
  QuantityReading reading;
  reading.error = error;
  reading.message = std::move(message);
  return reading;
}

}  // namespace

double AffineConversion::Apply(double value) const {
  const long double v = value;
  if (inverse) {
    return static_cast<double>((v - offset) / slope);
  }
  return static_cast<double>(v * slope + offset);
}

double AffineConversion::Invert(double value) const {
  const long double v = value;
  if (inverse) {
    return static_cast<double>(v * slope + offset);
  }
  return static_cast<double>((v - offset) / slope);
}

Quantity InputQuantity(std::size_t field) {
  return kInputs.at(field).quantity;
}

namespace {
// The quantity's noun without its article: "a length" -> "length".
std::string_view Noun(const QuantityUnits& q) {
  const std::string_view phrase = q.name;
  return phrase.substr(phrase.find(' ') + 1);
}
}  // namespace

const char* QuantityName(Quantity quantity) {
  return UnitsOf(quantity).name;
}

namespace {
QuantityReading ReadQuantityAfter(Quantity quantity, std::string_view text, char separator,
                                  const std::string& prefix);
}  // namespace

QuantityReading ReadInputQuantity(std::size_t field, std::string_view text, char separator,
                                  InputNaming naming) {
  return ReadQuantity(InputQuantity(field), text, separator,
                      naming == InputNaming::Keyword ? std::string(kInputs.at(field).key)
                                                     : std::string("--") + kInputs.at(field).option,
                      naming);
}

QuantityReading ReadQuantity(Quantity quantity, std::string_view text, char separator,
                             std::string_view what, InputNaming naming) {
  return ReadQuantityAfter(
      quantity, text, separator,
      std::string(what) + (naming == InputNaming::Keyword ? "=" : ": ") + QuotedText(text) + ": ");
}

namespace {

// ReadQuantity with each message beginning with `prefix`.
QuantityReading ReadQuantityAfter(Quantity quantity, std::string_view text, char separator,
                                  const std::string& prefix) {
  const QuantityUnits& q = UnitsOf(quantity);

  const std::size_t end = NumberEnd(text, separator);
  const std::string_view unitText =
      end == std::string_view::npos ? std::string_view() : TrimSpaces(text.substr(end));
  if (end == std::string_view::npos || unitText.empty()) {
    QuantityReading reading;
    reading.value = ParseNumberText(text, separator);
    if (!reading.value) {
      return Refused(QuantityError::NotANumber, prefix + "not a number; " + Expected(q));
    }
    if (Underflows(*reading.value, text)) {
      return Refused(QuantityError::TooSmall, prefix + kTooSmall + Expected(q));
    }
    return reading;
  }

  // A unit may not start like a number: the units library would read it as a
  // scale factor (0.1 5 mm) and a second separator (15..0, 1,000.0) is a typo.
  const char first = unitText.front();
  const bool numberLike = IsDigit(first) || first == separator || first == '.' || first == ',' ||
                          first == '+' || first == '-';
  const bool scaledReciprocal = first == '/' && TrimSpaces(unitText.substr(1)).size() > 0 &&
                                IsDigit(TrimSpaces(unitText.substr(1)).front());
  if ((numberLike && unitText.substr(0, 2) != "1/") || scaledReciprocal) {
    return Refused(QuantityError::NotANumber, prefix + "not a number; " + Expected(q));
  }
  for (const char c : unitText) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return Refused(QuantityError::NotANumber, prefix + "not a number; " + Expected(q));
    }
  }
  const std::optional<double> number = ParseNumberText(text.substr(0, end), separator);
  if (!number) {
    return Refused(QuantityError::NotANumber, prefix + "not a number; " + Expected(q));
  }
  if (quantity == Quantity::Coefficient) {
    return Refused(QuantityError::WrongUnit, prefix + Expected(q));
  }

  // "1.5/s" is read as 1.5 1/s.
  const std::string unitSpelling =
      unitText.front() == '/' ? "1" + std::string(unitText) : std::string(unitText);

  UnitLibrary* library = nullptr;
  try {
    library = &UnitLibrary::Instance();
  } catch (const UnitLibraryError& error) {
    return Refused(QuantityError::NoUnitLibrary, prefix + "cannot read units: " + error.what());
  }
  const std::lock_guard<std::mutex> lock(library->mutex);
  if (const std::optional<std::string> problem = UnitExpressionProblem(*library, unitSpelling)) {
    return Refused(QuantityError::UnknownUnit, prefix + QuotedText(unitText) + " is not a unit: " +
                                                   *problem + "; " + Expected(q));
  }
  if (quantity == Quantity::Temperature && !IsOneName(unitSpelling)) {
    // The library reads "degC.K/K" as kelvin (an offset scale inside a
    // product loses its offset): only one temperature unit says degC.
    return Refused(QuantityError::UnknownUnit,
                   prefix + QuotedText(unitText) +
                       " is not a unit: a temperature takes one temperature unit alone, never a "
                       "product, quotient or power of units; " +
                       Expected(q));
  }
  const UnitPtr unit(library->Parse(unitSpelling));
  if (!unit) {
    return Refused(QuantityError::UnknownUnit,
                   prefix + "unknown unit " + QuotedText(unitText) + "; " + Expected(q));
  }
  UnitPtr target;
  const ut_unit* to = nullptr;
  if (quantity == Quantity::ScrewSpeed) {
    // Revolutions per time as written, or a bare frequency counted in
    // revolutions.
    to = ut_are_convertible(unit.get(), library->RevolutionsPerMinute())
             ? library->RevolutionsPerMinute()
             : library->PerMinute();
  } else {
    target.reset(library->Parse(q.units[0].udunits));
    to = target.get();
  }
  if (to == nullptr || !ut_are_convertible(unit.get(), to)) {
    return Refused(QuantityError::WrongUnit, prefix + QuotedText(unitText) + " is not a unit of " +
                                                 std::string(Noun(q)) + "; " + Expected(q));
  }
  QuantityReading reading;
  reading.hasUnit = true;
  const AffineConversion conversion = AffineBetween(unit.get(), to);
  const std::optional<int> power =
      conversion.offset == 0.0 ? PowerOfTen(conversion.slope) : std::nullopt;
  if (power) {
    reading.value =
        ShiftedNumber(text.substr(0, end), conversion.inverse ? -*power : *power, separator);
  } else {
    reading.value = conversion.Apply(*number);
  }
  if (!reading.value) {
    return Refused(QuantityError::NotANumber,
                   prefix + "the value is too large for a number; " + Expected(q));
  }
  if (!std::isfinite(*reading.value)) {
    return Refused(QuantityError::NotANumber,
                   prefix + "the value is too large for a number; " + Expected(q));
  }
  // The number as written, then the value converted: a scale may take it
  // below the normal doubles; an offset may take it to an exact 0 (32 degF).
  if (Underflows(*number, text.substr(0, end)) || std::fpclassify(*reading.value) == FP_SUBNORMAL ||
      (conversion.offset == 0.0 && *reading.value == 0.0 && *number != 0.0)) {
    return Refused(QuantityError::TooSmall, prefix + kTooSmall + Expected(q));
  }
  return reading;
}

}  // namespace

const char* UnitSystemName(UnitSystem system) {
  switch (system) {
    case UnitSystem::Report:
      return "report";
    case UnitSystem::SI:
      return "si";
    case UnitSystem::US:
      return "us";
  }
  return "report";
}

std::optional<UnitSystem> UnitSystemFromName(std::string_view name) {
  for (const UnitSystem system : {UnitSystem::Report, UnitSystem::SI, UnitSystem::US}) {
    if (name == UnitSystemName(system)) {
      return system;
    }
  }
  return std::nullopt;
}

const OutputUnit& OutputUnitOf(Quantity quantity, UnitSystem system) {
  // Built once per process: the table is fixed.
  static std::mutex building;
  static std::array<std::array<std::unique_ptr<OutputUnit>, 3>, kQuantityCount> table;
  const std::lock_guard<std::mutex> lock(building);
  std::unique_ptr<OutputUnit>& slot =
      table[static_cast<std::size_t>(quantity)][static_cast<std::size_t>(system)];
  if (!slot) {
    const QuantityUnits& q = UnitsOf(quantity);
    const UnitEntry& plan = q.units[static_cast<std::size_t>(system)];
    auto unit = std::make_unique<OutputUnit>();
    unit->label = plan.label;
    unit->suffix = plan.suffix;
    if (system != UnitSystem::Report && std::string_view(plan.udunits) != q.units[0].udunits) {
      UnitLibrary& library = UnitLibrary::Instance();
      const std::lock_guard<std::mutex> libraryLock(library.mutex);
      const UnitPtr from(library.Parse(q.units[0].udunits));
      const UnitPtr to(library.Parse(plan.udunits));
      if (!from || !to || !ut_are_convertible(from.get(), to.get())) {
        throw UnitLibraryError(std::string("cannot convert ") + q.units[0].udunits + " to " +
                               plan.udunits);
      }
      unit->fromProgramUnit = AffineBetween(from.get(), to.get());
    }
    slot = std::move(unit);
  }
  return *slot;
}

AffineConversion TemperatureDifferenceConversion(UnitSystem system) {
  const AffineConversion& temperature = OutputUnitOf(Quantity::Temperature, system).fromProgramUnit;
  return {temperature.slope, 0.0, temperature.inverse};
}

std::string ColumnName(std::string_view base, Quantity quantity, UnitSystem system) {
  const OutputUnit& unit = OutputUnitOf(quantity, system);
  if (unit.suffix.empty()) {
    return std::string(base);
  }
  return std::string(base) + "_" + unit.suffix;
}

double ConvertUnits(double value, std::string_view fromUnit, std::string_view toUnit) {
  return ConversionBetween(fromUnit, toUnit).Apply(value);
}

AffineConversion ConversionBetween(std::string_view fromUnit, std::string_view toUnit) {
  UnitLibrary& library = UnitLibrary::Instance();
  const std::lock_guard<std::mutex> lock(library.mutex);
  const UnitPtr from(library.Parse(fromUnit));
  const UnitPtr to(library.Parse(toUnit));
  if (!from || !to) {
    throw UnitLibraryError("unknown unit " + QuotedText(from ? toUnit : fromUnit));
  }
  if (!ut_are_convertible(from.get(), to.get())) {
    throw UnitLibraryError(QuotedText(fromUnit) + " cannot be converted to " + QuotedText(toUnit));
  }
  return AffineBetween(from.get(), to.get());
}

}  // namespace flightleak
