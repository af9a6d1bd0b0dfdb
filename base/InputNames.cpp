/*
 * Gives the sixteen inputs their machine-readable names and lets other code read or set an input
 * by number. The field number is the link: it is the index into kInputNames and kInputFields and
 * the case in InputSlot. InputValue and SetInputValue both go through InputSlot, so the mapping
 * from number to member stands in one place.
 */
#include "base/InputNames.h"

namespace flightleak {

// A new or moved row needs the same change in kInputFields and in InputSlot, or names and values
// no longer belong together.
const std::array<InputName, kInputCount> kInputNames{{
    {"barrel_diameter", "cm", "cm"},
    {"clearance", "cm", "cm"},
    {"flight_width", "cm", "cm"},
    {"screw_speed", "rpm", "rpm"},
    {"back_pressure", "kgf/cm2", "kgf_cm2"},
    {"melt_temp", "degC", "c"},
    {"barrel_temp", "degC", "c"},
    {"melt_density", "g/cm3", "g_cm3"},
    {"specific_heat", "cal/(g.degC)", "cal_g_c"},
    {"conductivity", "cal/(cm.s.degC)", "cal_cm_s_c"},
    {"a0", "", ""},
    {"a1", "", ""},
    {"a11", "", ""},
    {"a2", "", ""},
    {"a22", "", ""},
    {"a12", "", ""},
}};

namespace {

// The input fields in kInputFields order.
double* InputSlot(CalculationInputs& in, int field) {
  switch (field) {
    case 0:
      return &in.barrelDiameter;
    case 1:
      return &in.clearance;
    case 2:
      return &in.flightWidth;
    case 3:
      return &in.screwSpeed;
    case 4:
      return &in.backPressure;
    case 5:
      return &in.meltTemp;
    case 6:
      return &in.barrelTemp;
    case 7:
      return &in.meltDensity;
    case 8:
      return &in.specificHeat;
    case 9:
      return &in.conductivity;
    case 10:
      return &in.viscosity.a0;
    case 11:
      return &in.viscosity.a1;
    case 12:
      return &in.viscosity.a11;
    case 13:
      return &in.viscosity.a2;
    case 14:
      return &in.viscosity.a22;
    case 15:
      return &in.viscosity.a12;
    default:
      return nullptr;
  }
}

}  // namespace

std::string InputColumnName(int field) {
  // A negative field becomes a huge index in the cast, so at() throws std::out_of_range for it as
  // it does for 16.
  const InputName& name = kInputNames.at(static_cast<std::size_t>(field));
  std::string column = name.key;
  if (name.columnSuffix[0] != '\0') {
    column += '_';
    column += name.columnSuffix;
  }
  return column;
}

double InputValue(const CalculationInputs& inputs, int field) {
  // InputSlot returns a pointer that can be written through and so wants inputs that are not
  // const; the copy lets it serve for reading as well.
  CalculationInputs copy = inputs;
  const double* slot = InputSlot(copy, field);
  if (slot == nullptr) {
    throw std::out_of_range("no input field " + std::to_string(field));
  }
  return *slot;
}

void SetInputValue(CalculationInputs& inputs, int field, double value) {
  double* slot = InputSlot(inputs, field);
  if (slot == nullptr) {
    throw std::out_of_range("no input field " + std::to_string(field));
  }
  *slot = value;
}

int InputFieldOfOption(std::string_view option) {
  for (std::size_t k = 0; k < kInputFields.size(); ++k) {
    if (option == kInputFields[k].option) {
      return static_cast<int>(k);
    }
  }
  // Not a valid field number: InputValue and SetInputValue throw on it, so callers have to test
  // for -1 first.
  return -1;
}

}  // namespace flightleak
