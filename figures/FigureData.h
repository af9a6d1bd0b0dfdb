// The figures as plain data: series, axes with their ranges and labels, the
// colour field with its colour-scale range. Everything a figure shows is
// decided here, without Qt; FigurePlot.h only draws it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flightleak::figures {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The viridis colour map (perceptually uniform, readable in grey and by
// colour-blind readers) as 9 evenly spaced stops from 0 to 1.
inline constexpr std::array<Rgb, 9> kViridisStops = {{
    {68, 1, 84},
    {71, 44, 122},
    {59, 81, 139},
    {44, 113, 142},
    {33, 144, 141},
    {39, 173, 129},
    {92, 200, 99},
    {170, 220, 50},
    {253, 231, 37},
}};

// The colour map at t in [0, 1] (clamped), interpolated linearly between stops.
Rgb Viridis(double t);

// Line colours of the two thermal cases: blue and vermilion, told apart by
// colour-blind readers and, with the line styles, in black-and-white print.
inline constexpr Rgb kCase1Colour = {0, 114, 178};
inline constexpr Rgb kCase2Colour = {213, 94, 0};

enum class LineStyle { Solid, Dashed, Dotted, DashDot };

enum class Marker { Circle, Cross };

struct Series {
  std::string name;  // legend text
  std::vector<double> x, y;
  Rgb colour;
  LineStyle style = LineStyle::Solid;
  bool markers = false;  // a mark at every point (few points, or points of a study)
  Marker marker = Marker::Circle;
  bool line = true;  // false: the marks alone
};

// A range about a curve (its accuracy): a light fill of the curve's colour
// between `lower` and `upper` at each x, drawn under every series.
struct Band {
  std::string name;  // legend text
  std::vector<double> x, lower, upper;
  Rgb colour;
};

struct Axis {
  std::string label;  // quantity and unit, "Pressure (kgf/cm²)"
  double min = 0.0, max = 1.0;
};

// Values on a regular grid: value at (x[i], y[j]) is values[j * x.size() + i].
// x and y are evenly spaced and increasing. Each value is drawn as one flat
// cell centred on its node, its edges half-way to the neighbouring nodes: no
// interpolation, so that what is drawn is what was calculated.
struct ColourField {
  std::vector<double> x, y;
  std::vector<double> values;
  std::string label;  // of the colour scale, with unit
  // Colour-scale range: the least and greatest value, or of every field the
  // figure shares its scale with (both cases of one run).
  double min = 0.0, max = 0.0;
};

// A part of a figure that a warning concerns, drawn hatched with its note.
struct MarkedRegion {
  double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;  // axis coordinates, x0 <= x1, y0 <= y1
  std::string note;                               // written at the region's top left
};

enum class LegendCorner { TopRight, TopLeft, BottomRight, BottomLeft };

struct Figure {
  std::string name;   // file stem, "pressure", "case1_temperature_field", ...
  std::string title;  // shown above the plot
  Axis x, y;
  std::vector<Series> series;
  std::vector<Band> bands;  // under the series
  std::optional<ColourField> field;
  std::vector<MarkedRegion> regions;  // drawn over the series and the field
  // Lines written under the title: the conditions held fixed, warnings that
  // concern no particular place, points left out.
  std::vector<std::string> notes;
  LegendCorner legend = LegendCorner::TopRight;  // where the series leave the most room
  char decimalSeparator = '.';                   // of the tick labels
};

// The least and greatest of `values`, NaN when empty.
std::pair<double, double> MinMax(const std::vector<double>& values);

// [min, max] widened by `fraction` of its span on each side (by a small
// amount when the span is zero), for axes that should not touch the data.
std::pair<double, double> Padded(double min, double max, double fraction = 0.04);

// The corner of the axes with the fewest points of `figure`'s series near it.
LegendCorner EmptiestCorner(const Figure& figure);

// A unit as a figure writes it: "kgf/cm2" -> "kgf/cm²", "cm3/s per cm" ->
// "cm³/s per cm", "degC" -> "℃", "degF" -> "℉"; other text unchanged.
std::string UnitText(const std::string& unit);

// A number for a legend or title: `decimals` decimals, the given separator.
std::string NumberLabel(double value, int decimals, char separator);

}  // namespace flightleak::figures
