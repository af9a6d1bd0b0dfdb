// What a number measures. Each quantity has one program unit (the unit of
// the results file and of the calculation); the units layer (materials/Units.h)
// maps each to the units library and to the units of every output system.
#pragma once

namespace flightleak {

enum class Quantity {
  Length,            // cm
  ScrewSpeed,        // rpm (revolutions per minute)
  Pressure,          // kgf/cm2
  Temperature,       // degC
  Density,           // g/cm3
  SpecificHeat,      // cal/(g.degC), international table calorie (4.1868 J)
  Conductivity,      // cal/(cm.s.degC)
  Viscosity,         // gf.s/cm2
  LeakageFlow,       // cm3/s per cm (of axial or flight length, as the output says)
  Velocity,          // cm/s
  ShearRate,         // 1/s
  Coefficient,       // a viscosity-model coefficient: a plain number
  Angle,             // degrees, in every unit system
  PressureGradient,  // kgf/cm2 per cm
  VolumeFlow,        // cm3/s
};
inline constexpr int kQuantityCount = 15;

}  // namespace flightleak
