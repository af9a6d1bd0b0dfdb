/*
 * Works out the numbers and texts behind a figure: colours between the viridis stops, axis ranges,
 * the emptiest legend corner and unit labels. The functions keep no changing state between calls.
 * EmptiestCorner reads the axis ranges stored in the figure, so these and the series must be
 * filled in before it is called. Empty data, a zero span or a NaN colour position gets a fixed
 * fallback.
 */
#include "figures/FigureData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace flightleak::figures {

Rgb Viridis(double t) {
  // Written as a negation so that NaN, for which every comparison is false, also takes the first
  // stop.
  if (!(t > 0.0)) {
    return kViridisStops.front();
  }
  if (t >= 1.0) {
    return kViridisStops.back();
  }
  // With 9 stops, t = 0.3 gives at = 2.4, so k = 2 and f = 0.4: red goes from 59 towards 44 and
  // becomes 53. As t is below 1 here, k is at most 7 and k + 1 stays inside the table.
  const double at = t * static_cast<double>(kViridisStops.size() - 1);
  const auto k = static_cast<std::size_t>(at);
  const double f = at - static_cast<double>(k);
  const Rgb& a = kViridisStops[k];
  const Rgb& b = kViridisStops[k + 1];
  const auto mix = [f](std::uint8_t p, std::uint8_t q) {
    return static_cast<std::uint8_t>(std::lround(p + f * (q - p)));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

std::pair<double, double> MinMax(const std::vector<double>& values) {
  if (values.empty()) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  return {*lo, *hi};
}

std::pair<double, double> Padded(double min, double max, double fraction) {
  double span = max - min;
  // Equal ends would make an axis of no width, so a span is made up from the size of the value and
  // `fraction` is ignored: 200 to 200 gives a span of 100 and the range 190 to 210. The floor of
  // 1.0 keeps the range open around zero, as -0.05 to 0.05.
  if (!(span > 0.0)) {
    span = std::max(std::abs(max), 1.0) * 0.5;
    return {min - span * 0.1, max + span * 0.1};
  }
  return {min - span * fraction, max + span * fraction};
}

LegendCorner EmptiestCorner(const Figure& figure) {
  // Points inside the 40 % x 40 % box at each corner, the line between
  // neighbouring points sampled too.
  std::array<int, 4> counts{};  // TopRight, TopLeft, BottomRight, BottomLeft
  const double w = figure.x.max - figure.x.min;
  const double h = figure.y.max - figure.y.min;
  if (!(w > 0.0) || !(h > 0.0)) {
    return LegendCorner::TopRight;
  }
  const auto count = [&](double x, double y) {
    const double u = (x - figure.x.min) / w;
    const double v = (y - figure.y.min) / h;
    constexpr double kBox = 0.4;
    // Positions are fractions of the axes, with v growing upwards. The boxes cannot overlap, as
    // 0.4 is less than 0.6, so a point counts for one corner at most.
    const bool right = u > 1.0 - kBox, left = u<kBox, top = v> 1.0 - kBox, bottom = v < kBox;
    counts[0] += right && top;
    counts[1] += left && top;
    counts[2] += right && bottom;
    counts[3] += left && bottom;
  };
  for (const Series& s : figure.series) {
    for (std::size_t k = 0; k < s.x.size(); ++k) {
      count(s.x[k], s.y[k]);
      if (k + 1 < s.x.size()) {
        // Seven samples at eighths of the segment, so a long line crossing a corner counts even
        // when neither end lies there.
        for (int m = 1; m < 8; ++m) {
          const double f = m / 8.0;
          count(s.x[k] + f * (s.x[k + 1] - s.x[k]), s.y[k] + f * (s.y[k + 1] - s.y[k]));
        }
      }
    }
  }
  // min_element returns the first of equal counts, so ties go to the earlier corner, TopRight
  // first. `counts` and kCorners must keep the same order.
  const auto best = std::min_element(counts.begin(), counts.end()) - counts.begin();
  constexpr LegendCorner kCorners[] = {LegendCorner::TopRight, LegendCorner::TopLeft,
                                       LegendCorner::BottomRight, LegendCorner::BottomLeft};
  return kCorners[best];
}

}  // namespace flightleak::figures

namespace flightleak::figures {

std::string UnitText(const std::string& unit) {
  static const std::pair<std::string_view, std::string_view> kNames[] = {
      {"degC", "\u2103"}, {"degF", "\u2109"}, {"degR", "\u00b0R"}};
  static const std::string_view kLengths[] = {"cm", "mm", "in", "ft", "m"};
  std::string out;
  std::size_t k = 0;
  const auto isLetter = [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  };
  const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
  while (k < unit.size()) {
    const std::string_view rest = std::string_view(unit).substr(k);
    // A name counts only where no letter stands before it, so the "m" inside "cm" is not taken for
    // metres. In "kgf/cm2" the slash makes "cm" a word start, and "cm2" becomes "cm²".
    const bool wordStart = k == 0 || !isLetter(unit[k - 1]);
    bool replaced = false;
    for (const auto& [name, text] : kNames) {
      if (wordStart && rest.substr(0, name.size()) == name) {
        out += text;
        k += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced && wordStart) {
      // A length followed by a power 2 or 3 that ends the word: "cm3", not "cm30".
      for (const std::string_view length : kLengths) {
        const std::size_t n = length.size();
        if (rest.size() > n && rest.substr(0, n) == length && (rest[n] == '2' || rest[n] == '3') &&
            (rest.size() == n + 1 || (!isDigit(rest[n + 1]) && !isLetter(rest[n + 1])))) {
          out += length;
          out += rest[n] == '2' ? "\u00b2" : "\u00b3";
          k += n + 1;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      // Copied byte by byte, so UTF-8 text already in the unit passes through unchanged.
      out += unit[k];
      ++k;
    }
  }
  return out;
}

}  // namespace flightleak::figures
