// The one description of each input of a calculation. Every front end is made
// from this table: the options of `run` and `study`, the keys of an inputs
// file, the keywords of the Python module, the JSON's `inputs`, the study's
// columns, the checks of physical values, the window's boxes and the results
// file's input section. Adding an input is one row here plus the code that
// uses its value.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/Quantity.h"
#include "solver/Calculation.h"
#include "solver/Method.h"
#include "solver/screw/Screw.h"

namespace flightleak {

// What no melt and no screw can have, refused before calculating
// (PhysicalValueProblem); a value that is not finite is refused for every
// input.
enum class PhysicalRule {
  AnyFinite,          // every finite number (a speed, a pressure, a coefficient)
  NotNegative,        // zero or more (a length, a thermal conductivity)
  AboveZero,          // more than zero (a clearance, a density, a specific heat capacity)
  AboveAbsoluteZero,  // a temperature above -273.15 degC
  AcuteOrRightAngle,  // above 0 and at most 90 degrees (a helix angle)
};

// How the results file's input section prints an input: its label (the bytes
// before the number, "=  " included, with the degree sign in code page 932
// as 0x81 0x8E), then the number, Fixed with `width` and `decimals` or General
// in 11 characters with 7 significant digits. `heading`, when set, is a line
// printed before this one. Format None: the input has no line in the file.
// An input of the commands alone (InputScope::Commands) with a line is not
// in the input section: its line follows the method's and the model's, and
// only where the run's model uses the input and its value is not the default
// (report/ResultsFile.h, StatedInputsText), so that a file of the default
// inputs keeps its bytes.
enum class ReportFormat { None, Fixed, General };
struct ReportField {
  ReportFormat format = ReportFormat::None;
  const char* label = "";
  int width = 0;
  int decimals = 0;
  const char* heading = nullptr;
};

// Which front ends show an input. Every input is an option of `run` and
// `study`, a key of the inputs file, a Python keyword, a member of the JSON's
// `inputs` and a column of the study; the window's inputs are also the
// window's boxes (its sixteen, in its order) and lines of the results file's
// input section.
enum class InputScope {
  Window,    // every front end, the window and the input section included
  Commands,  // every front end but the window and the input section (see ReportField)
};

// The clearance models (solver/Method.h) whose calculation uses an input, as
// a set of bits.
using ClearanceModels = unsigned;
constexpr ClearanceModels ModelsOf(ClearanceModel model) {
  return 1u << static_cast<unsigned>(model);
}

// The slot of an input in the inputs of a calculation.
using InputSlot = double& (*)(CalculationInputs&);
template <auto Member>
constexpr double& InputMember(CalculationInputs& inputs) {
  return inputs.*Member;
}
template <auto Member>
constexpr double& ViscosityMember(CalculationInputs& inputs) {
  return inputs.viscosity.*Member;
}

struct InputRow {
  const char* key;           // JSON key, inputs file key, Python keyword: "back_pressure"
  const char* option;        // long option without "--": "back-pressure"
  const char* caption;       // the window's caption, with its unit: "Back Pressure (kgf/cm2)"
  const char* defaultText;   // with '.' as decimal separator: "0.0"
  const char* unit;          // the program's unit as the JSON shows it ("" for a plain number)
  const char* columnSuffix;  // the unit in a study column's name: "kgf_cm2" ("" for none)
  Quantity quantity;
  PhysicalRule rule;
  InputSlot slot;
  InputScope scope;
  bool editable;  // false: the window shows it without letting it change (the coefficients)
  ReportField report;
  // What a coefficient weighs in the viscosity model (the first one writes the
  // model out); for another input what its caption leaves out (empty when
  // nothing), said after it in the help.
  const char* meaning = "";
  // The models whose calculation uses it; another model takes it and leaves it
  // aside.
  ClearanceModels models = ModelsOf(ClearanceModel::Circumferential);
};

// The viscosity model that the six coefficients make, as A0's meaning writes it.
#define FLIGHTLEAK_VISCOSITY_MODEL                                                       \
  "ln eta = A0 + A1 L + A11 L^2 + A2 T + A22 T^2 + A12 L T (eta in gf.s/cm2, L = ln of " \
  "the shear rate in 1/s, T in degC)"

// Shift-JIS degree sign of the results file's labels.
#define FLIGHTLEAK_REPORT_DEGC "\x81\x8E"

// In the window's order, which is the order of reading, of the JSON, of the
// study's columns and of every list of inputs.
inline constexpr std::array kInputs = std::to_array<InputRow>({
    {"barrel_diameter",
     "barrel-diameter",
     "Barrel Diameter (cm)",
     "15.0",
     "cm",
     "cm",
     Quantity::Length,
     PhysicalRule::NotNegative,
     &InputMember<&CalculationInputs::barrelDiameter>,
     InputScope::Window,
     true,
     {ReportFormat::Fixed, "    Barrel Diameter (cm)                           =  ", 5, 2}},
    {"clearance",
     "clearance",
     "Screw Flight Clearance (cm)",
     "0.01",
     "cm",
     "cm",
     Quantity::Length,
     PhysicalRule::AboveZero,
     &InputMember<&CalculationInputs::clearance>,
     InputScope::Window,
     true,
     {ReportFormat::Fixed, "    Screw Flight Clearance (cm)                    =  ", 5, 3}},
    {"flight_width",
     "flight-width",
     "Flight Width perpendicular to the Flight (cm)",
     "1.43",
     "cm",
     "cm",
     Quantity::Length,
     PhysicalRule::NotNegative,
     &InputMember<&CalculationInputs::flightWidth>,
     InputScope::Window,
     true,
     {ReportFormat::Fixed, "    Flight Width perpendicular to the Flight (cm)  =  ", 5, 3}},
    {"screw_speed",
     "screw-speed",
     "Screw RPM (rpm)",
     "80.0",
     "rpm",
     "rpm",
     Quantity::ScrewSpeed,
     PhysicalRule::AnyFinite,
     &InputMember<&CalculationInputs::screwSpeed>,
     InputScope::Window,
     true,
     {ReportFormat::Fixed, "    Screw RPM (rpm)                                =  ", 6, 1}},
    {"back_pressure",
     "back-pressure",
     "Back Pressure (kgf/cm2)",
     "0.0",
     "kgf/cm2",
     "kgf_cm2",
     Quantity::Pressure,
     PhysicalRule::AnyFinite,
     &InputMember<&CalculationInputs::backPressure>,
     InputScope::Window,
     true,
     {ReportFormat::Fixed, "    Back Pressure (kgf/cm2)                        =  ", 6, 3}},
    {"melt_temp",
     "melt-temp",
     "Melt Temperature (\u2103)",
     "150.0",
     "degC",
     "c",
     Quantity::Temperature,
     PhysicalRule::AboveAbsoluteZero,
     &InputMember<&CalculationInputs::meltTemp>,
     InputScope::Window,
     true,
     {ReportFormat::Fixed,
      "    Melt Temperature (" FLIGHTLEAK_REPORT_DEGC ")                          =  ", 5, 1}},
    {"barrel_temp",
     "barrel-temp",
     "Barrel Temperature (\u2103)",
     "180.0",
     "degC",
     "c",
     Quantity::Temperature,
     PhysicalRule::AboveAbsoluteZero,
     &InputMember<&CalculationInputs::barrelTemp>,
     InputScope::Window,
     true,
     {ReportFormat::Fixed,
      "    Barrel Temperature (" FLIGHTLEAK_REPORT_DEGC ")                        =  ", 5, 1}},
    {"melt_density",
     "melt-density",
     "Melt Density (g/cm3)",
     "0.77",
     "g/cm3",
     "g_cm3",
     Quantity::Density,
     PhysicalRule::AboveZero,
     &InputMember<&CalculationInputs::meltDensity>,
     InputScope::Window,
     true,
     {ReportFormat::Fixed, "    Melt Density (g/cm3)                           =  ", 5, 3}},
    {"specific_heat",
     "specific-heat",
     "Specific Heat of Melt (cal/g.\u2103)",
     "0.62",
     "cal/(g.degC)",
     "cal_g_c",
     Quantity::SpecificHeat,
     PhysicalRule::AboveZero,
     &InputMember<&CalculationInputs::specificHeat>,
     InputScope::Window,
     true,
     {ReportFormat::Fixed,
      "    Specific Heat of Melt (cal/g." FLIGHTLEAK_REPORT_DEGC ")               =  ", 5, 3}},
    {"conductivity",
     "conductivity",
     "Thermal Conductivity of Melt (cal/cm.s.\u2103)",
     "0.00043",
     "cal/(cm.s.degC)",
     "cal_cm_s_c",
     Quantity::Conductivity,
     PhysicalRule::NotNegative,
     &InputMember<&CalculationInputs::conductivity>,
     InputScope::Window,
     true,
     {ReportFormat::General,
      "    Thermal Conductivity of Melt (cal/cm.s." FLIGHTLEAK_REPORT_DEGC ")     =  "}},
    {"a0",
     "a0",
     "A0",
     "6.83729",
     "",
     "",
     Quantity::Coefficient,
     PhysicalRule::AnyFinite,
     &ViscosityMember<&ViscosityCoefficients::a0>,
     InputScope::Window,
     false,
     {ReportFormat::General, "            A0                       =  ", 0, 0,
      "    (Coefficients of Viscosity)"},
     "the constant term of the viscosity model " FLIGHTLEAK_VISCOSITY_MODEL
     ": ln eta at a shear rate of 1/s and 0 degC"},
    {"a1",
     "a1",
     "A1",
     "-0.661828",
     "",
     "",
     Quantity::Coefficient,
     PhysicalRule::AnyFinite,
     &ViscosityMember<&ViscosityCoefficients::a1>,
     InputScope::Window,
     false,
     {ReportFormat::General, "            A1                       =  "},
     "the term in L: how steeply the viscosity falls with the shear rate (the flow index is 1 + A1 "
     "at 1/s and 0 degC)"},
    {"a11",
     "a11",
     "A11",
     "-0.0158406",
     "",
     "",
     Quantity::Coefficient,
     PhysicalRule::AnyFinite,
     &ViscosityMember<&ViscosityCoefficients::a11>,
     InputScope::Window,
     false,
     {ReportFormat::General, "            A11                      =  "},
     "the term in L^2: how the shear thinning changes with the shear rate"},
    {"a2",
     "a2",
     "A2",
     "-0.0149381",
     "",
     "",
     Quantity::Coefficient,
     PhysicalRule::AnyFinite,
     &ViscosityMember<&ViscosityCoefficients::a2>,
     InputScope::Window,
     false,
     {ReportFormat::General, "            A2                       =  "},
     "the term in T, per degC: how steeply the viscosity falls with the temperature"},
    {"a22",
     "a22",
     "A22",
     "-0.47079E-6",
     "",
     "",
     Quantity::Coefficient,
     PhysicalRule::AnyFinite,
     &ViscosityMember<&ViscosityCoefficients::a22>,
     InputScope::Window,
     false,
     {ReportFormat::General, "            A22                      =  "},
     "the term in T^2, per degC^2: how that fall changes with the temperature"},
    {"a12",
     "a12",
     "A12",
     "0.11946E-2",
     "",
     "",
     Quantity::Coefficient,
     PhysicalRule::AnyFinite,
     &ViscosityMember<&ViscosityCoefficients::a12>,
     InputScope::Window,
     false,
     {ReportFormat::General, "            A12                      =  "},
     "the term in L T, per degC: how the shear thinning changes with the temperature"},
    {"helix_angle",
     "helix-angle",
     "Helix Angle of the Flight (deg)",
     "17.657",
     "deg",
     "deg",
     Quantity::Angle,
     PhysicalRule::AcuteOrRightAngle,
     &InputMember<&CalculationInputs::helixAngle>,
     InputScope::Commands,
     true,
     {ReportFormat::Fixed, "    Helix Angle (deg)                              =  ", 6, 3},
     "above 0 and at most 90; the circumferential model's land path is the flight width over "
     "its sine, the helical model splits the barrel's speed into V sin across the land and V cos "
     "along the flight; the standard method solves only 17.657",
     ModelsOf(ClearanceModel::Circumferential) | ModelsOf(ClearanceModel::Helical)},
    {"down_channel_gradient",
     "down-channel-gradient",
     "Down-Channel Pressure Gradient along the Flight (kgf/cm2 per cm)",
     "0",
     "kgf/cm2 per cm",
     "kgf_cm2_cm",
     Quantity::PressureGradient,
     PhysicalRule::AnyFinite,
     &InputMember<&CalculationInputs::downChannelGradient>,
     InputScope::Commands,
     true,
     {ReportFormat::General, "    Down-Channel Gradient (kgf/cm2 per cm)         =  "},
     "the pressure's rise per cm along the flight, in the direction the barrel drags the melt "
     "along it; the helical model alone uses it",
     ModelsOf(ClearanceModel::Helical)},
});

#undef FLIGHTLEAK_REPORT_DEGC
#undef FLIGHTLEAK_VISCOSITY_MODEL

inline constexpr int kInputCount = static_cast<int>(kInputs.size());

// The window's inputs: its boxes, in their order, are the first rows.
inline constexpr int kWindowInputCount = [] {
  int count = 0;
  while (count < kInputCount &&
         kInputs[static_cast<std::size_t>(count)].scope == InputScope::Window) {
    ++count;
  }
  return count;
}();
static_assert(
    [] {
      for (int k = kWindowInputCount; k < kInputCount; ++k) {
        if (kInputs[static_cast<std::size_t>(k)].scope == InputScope::Window) {
          return false;
        }
      }
      return true;
    }(),
    "the window's inputs come first, in the window's order");
// Every front end shows every input, for every method and model: a model
// that does not use an input (its row's `models`) leaves its value aside.
static_assert(
    [] {
      for (const InputRow& input : kInputs) {
        if (input.models == 0) {
          return false;
        }
      }
      return true;
    }(),
    "every input is used by some model");

// The row of a key ("back_pressure") or an option name without "--"
// ("back-pressure"); -1 for none.
constexpr int InputOfKey(std::string_view key) {
  for (int k = 0; k < kInputCount; ++k) {
    if (key == kInputs[static_cast<std::size_t>(k)].key) {
      return k;
    }
  }
  return -1;
}
constexpr int InputOfOption(std::string_view option) {
  for (int k = 0; k < kInputCount; ++k) {
    if (option == kInputs[static_cast<std::size_t>(k)].option) {
      return k;
    }
  }
  return -1;
}

// ---- The screw's inputs ----
// What only `flightleak screw` reads besides the land's inputs above (whose
// clearance it takes as a list, the first the reference, and whose back
// pressure and down-channel gradient it calculates): the metering zone
// around the land. Each row is an option of the screw command ("--" option),
// a key of the inputs file it reads and of its JSON's `inputs` and a keyword
// of the Python module's screw(); a value is in the program's unit, or a text
// with a unit of its quantity (a plain number for Coefficient).
using ScrewSlot = double& (*)(screw::ScrewInputs&);
template <auto Member>
constexpr double& ScrewMember(screw::ScrewInputs& inputs) {
  return inputs.*Member;
}

struct ScrewInputRow {
  const char* key;          // JSON key, inputs file key, Python keyword: "channel_depth"
  const char* option;       // long option without "--": "channel-depth"
  const char* caption;      // with its unit: "Channel Depth (cm)"
  const char* defaultText;  // with '.' as decimal separator
  const char* unit;         // the program's unit as the JSON shows it ("" for a plain number)
  Quantity quantity;
  PhysicalRule rule;
  ScrewSlot slot;
  const char* help;  // what it means, for --help
};

inline constexpr std::array kScrewInputs = std::to_array<ScrewInputRow>({
    {"channel_depth", "channel-depth", "Channel Depth (cm)", "0.6", "cm", Quantity::Length,
     PhysicalRule::AboveZero, &ScrewMember<&screw::ScrewInputs::channelDepth>,
     "the depth of the metering zone's channel, barrel to screw root"},
    {"flights", "flights", "Number of Flights", "1", "", Quantity::Coefficient,
     PhysicalRule::AboveZero, &ScrewMember<&screw::ScrewInputs::flights>,
     "the number of parallel flights (starts), a whole number"},
    {"zone_length", "zone-length", "Zone Length (cm)", "120.0", "cm", Quantity::Length,
     PhysicalRule::AboveZero, &ScrewMember<&screw::ScrewInputs::zoneLength>,
     "the metering zone's axial length"},
    {"pressure_rise", "pressure-rise", "Pressure Rise over the Zone (kgf/cm2)", "100.0", "kgf/cm2",
     Quantity::Pressure, PhysicalRule::AnyFinite, &ScrewMember<&screw::ScrewInputs::pressureRise>,
     "the pressure the zone builds over its length (with a die constant: found, not given)"},
    {"die_constant", "die-constant", "Die Constant (cm3/s per kgf/cm2)", "0.0", "cm3/s per kgf/cm2",
     Quantity::Coefficient, PhysicalRule::NotNegative,
     &ScrewMember<&screw::ScrewInputs::dieConstant>,
     "the die's output per pressure, Q = K dP, in cm3/s per kgf/cm2: the zone runs at the "
     "operating point against the die; 0: no die, the pressure rise is given"},
    {"eccentricity", "eccentricity", "Eccentricity of the Screw", "0.0", "", Quantity::Coefficient,
     PhysicalRule::NotNegative, &ScrewMember<&screw::ScrewInputs::eccentricity>,
     "0 to 0.9: the clearance around the barrel is the clearance times 1 + e cos(phi); the "
     "leakage is its mean over the circumference"},
    {"max_loss", "max-loss", "Output Loss to Mark", "0.0", "", Quantity::Coefficient,
     PhysicalRule::NotNegative, &ScrewMember<&screw::ScrewInputs::maxLoss>,
     "the output loss against the reference clearance beyond which a clearance is marked "
     "(a rebuild hint), as a fraction or a percentage (10%); 0: none"},
});

inline constexpr int kScrewInputCount = static_cast<int>(kScrewInputs.size());

// The row of a screw input's key or option name; -1 for none.
constexpr int ScrewInputOfKey(std::string_view key) {
  for (int k = 0; k < kScrewInputCount; ++k) {
    if (key == kScrewInputs[static_cast<std::size_t>(k)].key ||
        key == kScrewInputs[static_cast<std::size_t>(k)].option) {
      return k;
    }
  }
  return -1;
}

}  // namespace flightleak
