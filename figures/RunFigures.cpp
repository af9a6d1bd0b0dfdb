/*
 * Turns the profiles of one run, or of several runs side by side, into figure descriptions:
 * series, colour fields, axis ranges, notes and hatched regions, with no drawing done here. Solver
 * results, a parsed results file or a run's JSON first become a RunFigureSource, whose tables are
 * indexed by height and then by station. The figure builders read that common form, and an empty
 * table means its figure is left out. Axis ranges are fitted before warnings are marked, since the
 * hatched regions take their limits from them. Figure and series names also carry meaning: the
 * marking of warnings reads both back.
 */
#include "figures/RunFigures.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "report/NumberText.h"

namespace flightleak::figures {

namespace {

// Station numbers start at 1 and the vector at 0, so station s is entry s - 1 from here on.
std::vector<double> Stations(const StationVector& v) {
  return std::vector<double>(v.data.begin(), v.data.end());
}

// Copies the table so that rows[j - 1][i - 1] is node j at station i. The outer index is the
// height, which is how ProfileAt and TemperatureField walk it.
std::vector<std::vector<double>> Rows(const StationTable& t) {
  std::vector<std::vector<double>> rows;
  for (int j = 1; j <= kMaxNodes; ++j) {
    std::vector<double> row;
    for (int i = 1; i <= kMaxStations; ++i) {
      row.push_back(t(j, i));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Relative heights of evenly spaced nodes, from 0 at the flight to 1 at the barrel: 5 nodes give
// 0, 0.25, 0.5, 0.75 and 1. A single node gets 0 rather than 0 / 0, and no nodes give an empty
// vector.
std::vector<double> EveryNodeHeights(std::size_t nodes) {
  std::vector<double> heights;
  for (std::size_t j = 0; j < nodes; ++j) {
    heights.push_back(nodes > 1 ? static_cast<double>(j) / static_cast<double>(nodes - 1) : 0.0);
  }
  return heights;
}

// The first six characters, "Case 1" or "Case 2", are cut out by MarkWarnings as a prefix for its
// notes and to find a case's series, so they must stay the start of the name. Any number other
// than 1 counts as case 2.
std::string CaseName(int number) {
  return number == 1 ? "Case 1 (adiabatic flight)" : "Case 2 (isothermal flight)";
}

Rgb CaseColour(int number) {
  return number == 1 ? kCase1Colour : kCase2Colour;
}
LineStyle CaseStyle(int number) {
  return number == 1 ? LineStyle::Solid : LineStyle::Dashed;
}

// The range of every series' x or y values, padded.
void FitAxes(Figure& f, bool padX, bool padY) {
  // MarkWarnings reads the ranges set here, so this has to run first. Callers leave padding off on
  // the axis of position or height, so that the curves reach from one end of the land, or one
  // wall, to the other.
  std::vector<double> xs, ys;
  for (const Series& s : f.series) {
    xs.insert(xs.end(), s.x.begin(), s.x.end());
    ys.insert(ys.end(), s.y.begin(), s.y.end());
  }
  const auto [x0, x1] = MinMax(xs);
  const auto [y0, y1] = MinMax(ys);
  std::tie(f.x.min, f.x.max) = padX ? Padded(x0, x1) : std::pair{x0, x1};
  std::tie(f.y.min, f.y.max) = padY ? Padded(y0, y1) : std::pair{y0, y1};
}

// Keeps the axis label and the factor that belongs to it together: with a clearance of 0.1 the
// relative height 0.5 is drawn at 0.05, and the label has to name the length unit.
struct Heights {
  double scale = 1.0;  // length per unit of relative height, 1 when unknown
  std::string label;
};

// A missing, zero or negative clearance gives no usable length, so the heights then stay relative,
// from 0 to 1.
Heights HeightAxis(const RunFigureSource& source) {
  if (source.clearance && *source.clearance > 0.0) {
    return {*source.clearance,
            "Height above the flight surface (" + UnitText(source.units.length) + ")"};
  }
  return {1.0, "Height across the clearance (0 flight surface, 1 barrel)"};
}

// Only the unit goes through UnitText; the quantity is taken as it is written.
std::string Unit(const std::string& quantity, const std::string& unit) {
  return quantity + " (" + UnitText(unit) + ")";
}

std::string AlongTheLand(const SourceUnits& u) {
  return Unit("Position along the land x", u.length);
}

// One curve per case in `cases`. The caller passes converged cases with stations only, so there is
// at least one point to fit the axes to.
Figure Pressure(const std::vector<const CaseProfiles*>& cases, const SourceUnits& u, char sep) {
  Figure f;
  f.name = "pressure";
  f.title = "Pressure along the land";
  f.x.label = AlongTheLand(u);
  f.y.label = Unit("Pressure relative to the land entry", u.pressure);
  for (const CaseProfiles* c : cases) {
    f.series.push_back(
        {CaseName(c->number), c->x, c->pressure, CaseColour(c->number), CaseStyle(c->number)});
  }
  FitAxes(f, false, true);
  f.legend = EmptiestCorner(f);
  f.decimalSeparator = sep;
  return f;
}

Figure TemperatureAlongLand(const std::vector<const CaseProfiles*>& cases, bool everyNode,
                            const SourceUnits& u, char sep) {
  Figure f;
  f.name = "temperature_along_land";
  f.title = "Mixing-cup and highest temperature along the land";
  f.x.label = AlongTheLand(u);
  f.y.label = Unit("Temperature", u.temperature);
  for (const CaseProfiles* c : cases) {
    // Starting from minus infinity lets the first temperature at a station replace it. Rows of
    // 200, 210 and 205 at one station leave 210. A value that is not a number never wins, because
    // std::max keeps its first argument when the comparison fails.
    std::vector<double> highest(c->x.size(), -HUGE_VAL);
    for (const std::vector<double>& row : c->temperature) {
      for (std::size_t i = 0; i < highest.size() && i < row.size(); ++i) {
        highest[i] = std::max(highest[i], row[i]);
      }
    }
    // Both series names must begin with this label: MarkWarnings finds a case's curves on this
    // shared figure by it.
    const std::string caseLabel = c->number == 1 ? "Case 1" : "Case 2";
    f.series.push_back(
        {caseLabel + " mixing-cup", c->x, c->mixingCup, CaseColour(c->number), LineStyle::Solid});
    // With only the reported heights at hand the true maximum may lie between them, so the legend
    // says what the highest was taken from.
    f.series.push_back({caseLabel + (everyNode ? " highest" : " highest of 5 reported heights"),
                        c->x, highest, CaseColour(c->number), LineStyle::Dashed});
  }
  FitAxes(f, false, true);
  f.legend = EmptiestCorner(f);
  f.decimalSeparator = sep;
  return f;
}

std::string CasePrefix(int number) {
  return "case" + std::to_string(number) + "_";
}

// Expects one temperature row per height and one value per station in each row, so that the values
// fill the grid of x by y.
Figure TemperatureField(const CaseProfiles& c, const Heights& h, const SourceUnits& u, char sep) {
  Figure f;
  f.name = CasePrefix(c.number) + "temperature_field";
  f.title = CaseName(c.number) + ": temperature in the clearance";
  f.x.label = AlongTheLand(u);
  f.y.label = h.label;
  ColourField field;
  field.x = c.x;
  for (const double height : c.heights) {
    field.y.push_back(height * h.scale);
  }
  // The rows are laid end to end, the flight surface first: with n stations, height j at station i
  // ends up at values[j * n + i].
  for (const std::vector<double>& row : c.temperature) {
    field.values.insert(field.values.end(), row.begin(), row.end());
  }
  field.label = Unit("Temperature", u.temperature);
  // This is the range of this case alone. RunFigures widens it once the fields of all converged
  // cases are known.
  std::tie(field.min, field.max) = MinMax(field.values);
  std::tie(f.x.min, f.x.max) = MinMax(field.x);
  std::tie(f.y.min, f.y.max) = MinMax(field.y);
  f.field = std::move(field);
  f.decimalSeparator = sep;
  return f;
}

// `i` counts from 0 and must be a valid index into c.x; callers check that first.
std::string StationName(const CaseProfiles& c, std::size_t i, const SourceUnits& u, char sep) {
  return "x = " + NumberLabel(c.x[i], 2, sep) + " " + UnitText(u.length);
}

// The profile of `table` at station index `i`, heights scaled by `scale`;
// with `departure` less the straight line between its wall values, in units
// of their difference (as Profiles draws it).
Series ProfileAt(const CaseProfiles& c, const std::vector<std::vector<double>>& table,
                 std::size_t i, double scale, bool departure) {
  Series s;
  // Table and heights may differ in length, so only rows that have both are used. The last of them
  // is taken as the barrel wall. Fewer than two rows or a station beyond the land give an empty
  // series, which callers skip.
  const std::size_t rows = std::min(table.size(), c.heights.size());
  if (rows < 2 || i >= c.x.size()) {
    return s;
  }
  // `i` was checked against the stations, not against the rows, so each row must hold a value for
  // every station.
  const double wall0 = table.front()[i];
  const double wall1 = table[rows - 1][i];
  const double span = wall1 - wall0;
  for (std::size_t j = 0; j < rows; ++j) {
    double value = table[j][i];
    // With wall values 0 and 100 and a value of 60 at mid-height, t is 0.5, the line gives 50 and
    // the departure is 0.1. At the walls it comes out as 0. When the wall values are equal there
    // is nothing to divide by, and the values stay as they are.
    if (departure && span != 0.0) {
      const double t =
          (c.heights[j] - c.heights.front()) / (c.heights[rows - 1] - c.heights.front());
      value = (value - (wall0 + t * span)) / span;
    }
    // The quantity runs along x and the height up y, so the curve stands as the clearance does.
    s.x.push_back(value);
    s.y.push_back(c.heights[j] * scale);
  }
  return s;
}

// Profiles across the clearance of `table` at the profile stations. With
// `departure`, each profile less the straight line between its two wall
// values (the drag flow a Newtonian melt would have between the walls), in
// units of the difference of the wall values.
Figure Profiles(const CaseProfiles& c, const Heights& h,
                const std::vector<std::vector<double>>& table, const std::string& stem,
                const std::string& quantity, const std::string& axis, bool markers,
                const SourceUnits& u, char sep, bool departure = false) {
  Figure f;
  f.name = CasePrefix(c.number) + stem;
  f.title = CaseName(c.number) + ": " + quantity + " across the clearance";
  f.x.label = axis;
  f.y.label = h.label;
  // Stations the case does not have are skipped without moving the others' colours, since a colour
  // follows from the position in kProfileStations and not from the number of curves drawn.
  for (std::size_t k = 0; k < kProfileStations.size(); ++k) {
    const auto i = static_cast<std::size_t>(kProfileStations[k] - 1);
    if (i >= c.x.size() || table.size() < 2) {
      continue;
    }
    Series s = ProfileAt(c, table, i, h.scale, departure);
    if (s.x.empty()) {
      continue;
    }
    s.name = StationName(c, i, u, sep);
    // The entry and exit tags go by the position in kProfileStations, so that list must begin with
    // the land's first station and end with its last.
    if (k == 0) {
      s.name += " (entry)";
    } else if (k + 1 == kProfileStations.size()) {
      s.name += " (exit)";
    }
    // Dark to light along the land; the light end of the map stays readable on white.
    s.colour = Viridis(0.85 * static_cast<double>(k) / (kProfileStations.size() - 1));
    s.markers = markers;
    f.series.push_back(std::move(s));
  }
  // The quantity axis is padded; the height axis ends exactly at the walls.
  FitAxes(f, true, false);
  f.legend = EmptiestCorner(f);
  f.decimalSeparator = sep;
  return f;
}

// The helical model's two velocity components across the clearance at the
// land's entry, middle and exit: u (across the land) solid, w (along the
// flight) dashed, a colour per station.
Figure VelocityComponents(const CaseProfiles& c, const Heights& h, const SourceUnits& u, char sep) {
  Figure f;
  f.name = CasePrefix(c.number) + "velocity_components";
  f.title = CaseName(c.number) + ": velocity across the land (u) and along the flight (w)";
  f.x.label = Unit("Velocity", u.velocity);
  f.y.label = h.label;
  // Station numbers count from 1, so 21 is the middle of 41; the index below is one less.
  constexpr std::array<int, 3> kStations = {1, 21, 41};
  for (std::size_t k = 0; k < kStations.size(); ++k) {
    const auto i = static_cast<std::size_t>(kStations[k] - 1);
    if (i >= c.x.size()) {
      continue;
    }
    const std::string where = StationName(c, i, u, sep) + (k == 0                      ? " (entry)"
                                                           : k + 1 == kStations.size() ? " (exit)"
                                                                                       : "");
    // The three stations get 0, 0.425 and 0.85 of the colour map, as in Profiles, so that entry
    // and exit have the same colours in both figures.
    const Rgb colour = Viridis(0.85 * static_cast<double>(k) / (kStations.size() - 1));
    for (const bool along : {false, true}) {
      // An empty or too short table comes back as an empty series, so a missing component is left
      // out while the other is still drawn.
      Series s = ProfileAt(c, along ? c.alongVelocity : c.velocity, i, h.scale, false);
      if (s.x.empty()) {
        continue;
      }
      s.name = std::string(along ? "w, " : "u, ") + where;
      s.colour = colour;
      s.style = along ? LineStyle::Dashed : LineStyle::Solid;
      f.series.push_back(std::move(s));
    }
  }
  FitAxes(f, true, false);
  f.legend = EmptiestCorner(f);
  f.decimalSeparator = sep;
  f.notes.push_back(
      "u across the land, driven by V sin(helix angle) and the land's pressure difference; w "
      "along the flight, by V cos(helix angle) and the down-channel gradient");
  return f;
}

// ---- Warnings on the figures ------------------------------------------------

// The figures of a run that a warning can concern.
enum FigureKind : unsigned {
  // One bit per kind, so that a warning can name several figures with one mask. KindOf gives a
  // figure exactly one of them, and kEveryFigure has all bits set and so matches any.
  kPressureFigure = 1u << 0,
  kAlongLandFigure = 1u << 1,
  kFieldFigure = 1u << 2,
  kTemperatureProfilesFigure = 1u << 3,
  kVelocityProfilesFigure = 1u << 4,
  kShearRateProfilesFigure = 1u << 5,
  kEveryFigure = ~0u,
};

// Which figures a warning concerns, by its code and place: a zigzag of the
// temperature at a node shows in the temperatures, a zigzag of the pressure
// gradient (node 0) in the pressure; back flow in the velocities, the
// pressure and the heat it carries; a temperature beyond its bounds or the
// melt's limit in the temperatures. A code not known here concerns every
// figure of its case.
unsigned FiguresOfWarning(const CaseWarning& w) {
  if (w.code == "oscillation") {
    return w.node > 0 ? kAlongLandFigure | kFieldFigure | kTemperatureProfilesFigure
                      : kPressureFigure;
  }
  if (w.code == "back_flow") {
    return kPressureFigure | kFieldFigure | kTemperatureProfilesFigure | kVelocityProfilesFigure;
  }
  if (w.code == "temperature_bounds" || w.code == "max_melt_temp") {
    return kAlongLandFigure | kFieldFigure | kTemperatureProfilesFigure;
  }
  return kEveryFigure;
}

// The kind is read back from the figure's name, so the stems here and in the functions that build
// the figures must change together. A name that matches nothing here is taken as the shear rate
// profiles.
unsigned KindOf(const Figure& f) {
  const auto endsWith = [&](const std::string& stem) {
    return f.name.size() >= stem.size() &&
           f.name.compare(f.name.size() - stem.size(), stem.size(), stem) == 0;
  };
  if (f.name == "pressure") {
    return kPressureFigure;
  }
  if (f.name == "temperature_along_land") {
    return kAlongLandFigure;
  }
  if (endsWith("temperature_field")) {
    return kFieldFigure;
  }
  if (endsWith("temperature_profiles")) {
    return kTemperatureProfilesFigure;
  }
  // The velocity components share the bit of the velocity profiles, so a warning about velocities
  // shows on both.
  if (endsWith("velocity_profiles") || endsWith("velocity_components")) {
    return kVelocityProfilesFigure;
  }
  return kShearRateProfilesFigure;
}

// The half-way points around entry `k` of increasing `v`, within its ends.
std::pair<double, double> CellAround(const std::vector<double>& v, std::size_t k) {
  // For values 0, 1 and 3 the entry at index 1 gets 0.5 to 2. The first and last entries get half
  // a cell, 0 to 0.5 and 2 to 3, because the region must not reach past the land or the walls. `k`
  // must be a valid index.
  const double lo = k > 0 ? 0.5 * (v[k - 1] + v[k]) : v[k];
  const double hi = k + 1 < v.size() ? 0.5 * (v[k] + v[k + 1]) : v[k];
  return {lo, hi};
}

// The heights a warning at `node` (1-based) concerns, from the lower edge of
// the lowest cell to the upper edge of the highest: its own cell, and for a
// zigzag, which spreads to the nodes next to the worst one, theirs too.
std::pair<double, double> RowsAround(const std::vector<double>& heights, int node, bool spread) {
  // With heights 0, 0.25, 0.5, 0.75 and 1, node 2 alone covers 0.125 to 0.375; with `spread` the
  // rows 1 to 3 count and it covers 0 to 0.625. The limits to 1 and `last` keep a zigzag next to a
  // wall inside the clearance. `node` itself must be a valid node.
  const int last = static_cast<int>(heights.size());
  const int lo = std::max(1, node - (spread ? 1 : 0));
  const int hi = std::min(last, node + (spread ? 1 : 0));
  return {CellAround(heights, static_cast<std::size_t>(lo - 1)).first,
          CellAround(heights, static_cast<std::size_t>(hi - 1)).second};
}

// A figure has room for a few notes of a few lines: the warnings beyond
// kMaxWarningNotes are counted in a last note, a message is cut after
// kMaxNoteMessageBytes (at a character's start) and ends in "...".
constexpr std::size_t kMaxWarningNotes = 8;
constexpr std::size_t kMaxNoteMessageBytes = 300;

std::string NoteMessage(const std::string& message) {
  if (message.size() <= kMaxNoteMessageBytes) {
    return message;
  }
  // In UTF-8 the later bytes of a character have the form 10xxxxxx. If the byte at the cut is one
  // of these, the cut moves back to the character's first byte and the whole character is dropped:
  // one that fills bytes 299 and 300 makes the text end after 299 bytes. The dots come on top of
  // the limit.
  std::size_t end = kMaxNoteMessageBytes;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) {
    --end;
  }
  return message.substr(0, end) + "...";
}

// Draws the warnings of case `c` on `f`, a figure of that case or of both
// cases (`shared`): a warning with a place as a hatched region, its message
// in a note; one without as a note.
void MarkWarnings(Figure& f, const CaseProfiles& c, const Heights& h, const SourceUnits& u,
                  bool shared) {
  const unsigned kind = KindOf(f);
  std::size_t noted = 0;
  std::size_t unnoted = 0;
  // On a figure of both cases each note has to say whose warning it is, for example "Case 1, "; a
  // figure of one case has that in its title.
  const std::string who = shared ? CaseName(c.number).substr(0, 6) + ", " : "";
  std::vector<double> heights;
  // Scaled as the figure's own heights are, so that the regions land on the same y values.
  for (const double height : c.heights) {
    heights.push_back(height * h.scale);
  }
  // Takes a station number counted from 1 that must exist; it is called only where hasStation
  // holds.
  const auto xText = [&](int station) {
    return NumberLabel(c.x[static_cast<std::size_t>(station - 1)], 2, f.decimalSeparator) + " " +
           UnitText(u.length);
  };
  for (const CaseWarning& w : c.warnings) {
    if ((FiguresOfWarning(w) & kind) == 0u) {
      continue;
    }
    // A station or node of 0, or one beyond the case's own, counts as no place, which also keeps
    // the indexing below in range.
    const bool hasStation = w.station >= 1 && static_cast<std::size_t>(w.station) <= c.x.size();
    const bool hasNode = w.node >= 1 && static_cast<std::size_t>(w.node) <= heights.size();
    // A zigzag persists from where it starts to the land exit.
    const bool zigzag = w.code == "oscillation";
    // Tells the two sorts of figure apart. On these, x is the position along the land and a
    // station gives the region its place; on the profiles x is the quantity and y the height, so
    // only a node can place it.
    const bool alongLand = (kind & (kPressureFigure | kAlongLandFigure | kFieldFigure)) != 0u;
    std::optional<MarkedRegion> region;
    if (alongLand && hasStation) {
      auto [x0, x1] = CellAround(c.x, static_cast<std::size_t>(w.station - 1));
      std::string note = who + w.code;
      if (zigzag) {
        x1 = c.x.back();
        note += " from x = " + xText(w.station);
      }
      // Full height of the axes to begin with; the steps below narrow it where the figure allows
      // more precision.
      region = MarkedRegion{x0, x1, f.y.min, f.y.max, note};
      // On a figure of both cases, around the case's own curves there, so
      // that the other case's stay clear.
      if (shared) {
        std::vector<double> ys;
        for (const Series& series : f.series) {
          // Matches by the start of the series name, which the figures of both cases begin with
          // "Case 1" or "Case 2".
          if (series.name.rfind(CaseName(c.number).substr(0, 6), 0) != 0) {
            continue;
          }
          for (std::size_t k = 0; k < series.x.size(); ++k) {
            if (series.x[k] >= x0 && series.x[k] <= x1) {
              ys.push_back(series.y[k]);
            }
          }
        }
        // The band covers the curves' values plus 3 percent of the axis on either side, cut at the
        // axis ends. On an axis from 0 to 100, values of 40 to 50 give 37 to 53. If no point lies
        // in the stretch, the region keeps the full height.
        if (!ys.empty()) {
          const auto [lo, hi] = MinMax(ys);
          const double pad = 0.03 * (f.y.max - f.y.min);
          region->y0 = std::max(f.y.min, lo - pad);
          region->y1 = std::min(f.y.max, hi + pad);
        }
      }
      // On the field, the rows of its node.
      if (kind == kFieldFigure && hasNode) {
        // Without a node the region on the field stays at full height.
        std::tie(region->y0, region->y1) = RowsAround(heights, w.node, zigzag);
      }
    } else if (!alongLand && hasNode) {
      // A profile figure shows several stations at once, so the band runs over the whole quantity
      // axis at the node's heights, and the station is only named in the note.
      const auto [y0, y1] = RowsAround(heights, w.node, zigzag);
      std::string note = w.code + " at these heights";
      if (hasStation) {
        note += (zigzag ? " from x = " : " at x = ") + xText(w.station);
      }
      region = MarkedRegion{f.x.min, f.x.max, y0, y1, note};
    }
    std::string note;
    // A warning with part of a place that this figure cannot show, such as a node without a
    // station on the pressure figure, gets neither a region nor a note here. Only one with no
    // place at all becomes a plain warning note.
    if (region) {
      f.regions.push_back(*region);
      note = "Hatched: " + who + w.code + ": " + UnitText(NoteMessage(w.message));
    } else if (!hasStation && !hasNode) {
      note = "Warning, " + who + w.code + ": " + UnitText(NoteMessage(w.message));
    }
    if (note.empty()) {
      continue;
    }
    // The limit holds for the notes, not the regions, which are all added above. It counts per
    // call, so a figure of both cases can carry eight notes for each. Eleven notes for one case
    // become eight and a line saying that 3 more are not written.
    if (noted < kMaxWarningNotes) {
      f.notes.push_back(std::move(note));
      ++noted;
    } else {
      ++unnoted;
    }
  }
  if (unnoted > 0) {
    f.notes.push_back(who + std::to_string(unnoted) +
                      (unnoted == 1 ? " more warning" : " more warnings") + " not written here");
  }
}

}  // namespace

std::string NumberLabel(double value, int decimals, char separator) {
  return FloatText(value, FloatKind::Fixed, 18, decimals, separator);
}

// Builds the source straight from solver results, with values at every node. Neither method nor
// units are set here, so they keep the defaults of RunFigureSource.
RunFigureSource SourceFromCases(const std::vector<CaseResult>& cases,
                                std::optional<double> clearance, ClearanceModel model) {
  RunFigureSource source;
  source.clearance = clearance;
  for (const CaseResult& r : cases) {
    CaseProfiles c;
    c.number = r.adiabatic ? 1 : 2;
    c.converged = r.converged;
    c.leakageFlow = r.leakageFlow;
    c.marches = r.marches;
    // A case that did not converge keeps its number, flow and marches but gets no profiles, so its
    // unfinished numbers cannot be drawn.
    if (r.converged) {
      c.x = Stations(r.stationX);
      c.pressure = Stations(r.stationPressure);
      c.mixingCup = Stations(r.mixingCupTemp);
      c.heights = EveryNodeHeights(kMaxNodes);
      c.temperature = Rows(r.temperature);
      c.velocity = Rows(r.velocity);
      c.shearRate = Rows(r.shearRate);
      // Left empty for the circumferential model, which makes RunFigures leave out the velocity
      // components figure.
      if (model != ClearanceModel::Circumferential) {
        c.alongVelocity = Rows(r.alongVelocity);
      }
      c.warnings = r.warnings;
    }
    source.cases.push_back(std::move(c));
  }
  return source;
}

// This source has temperatures at the reported heights and no velocity or shear rate tables, so
// RunFigures draws only the pressure and temperature figures from it.
RunFigureSource SourceFromResultsFile(const ResultsFileContents& contents) {
  RunFigureSource source;
  source.method = contents.method;  // empty when the file names no method
  source.clearance = contents.values.clearance;
  // Makes the figures mark the single points of the temperature profiles and say in the legend
  // that the highest is one of the reported heights.
  source.everyNode = false;
  // Row k of the temperature table belongs to kReportedHeights[k], so this order, from the flight
  // to the barrel, must match that list.
  const StationColumn temperatures[] = {StationColumn::TempFlight, StationColumn::Temp25,
                                        StationColumn::Temp50, StationColumn::Temp75,
                                        StationColumn::TempBarrel};
  for (const ReportedCase& r : contents.cases) {
    CaseProfiles c;
    c.number = r.adiabatic ? 1 : 2;
    c.converged = true;  // only converged cases are written
    c.leakageFlow = r.leakageFlow.value;
    c.heights.assign(kReportedHeights.begin(), kReportedHeights.end());
    c.temperature.resize(std::size(temperatures));
    // The file lists all heights of one station together, while the table wants all stations of
    // one height, so each station adds one value to the end of every row.
    for (const ReportedStation& s : r.stations) {
      c.x.push_back(s[StationColumn::X].value);
      c.pressure.push_back(s[StationColumn::Pressure].value);
      c.mixingCup.push_back(s[StationColumn::MixingCup].value);
      for (std::size_t k = 0; k < std::size(temperatures); ++k) {
        c.temperature[k].push_back(s[temperatures[k]].value);
      }
    }
    source.cases.push_back(std::move(c));
  }
  return source;
}

RunFigureSource SourceFromRunJson(const RunJson& run) {
  RunFigureSource source;
  source.method = run.method;
  // The first case's units stand for the whole run. A run without cases keeps the default units.
  if (!run.cases.empty()) {
    const RunJsonUnits& u = run.cases.front().units;
    source.units = {u.length, u.pressure, u.temperature, u.velocity, u.shearRate};
  }
  // Has to come after the units are set, because the clearance is asked for in the length unit of
  // the figures.
  source.clearance = RunJsonClearance(run, source.units.length);
  for (const RunJsonCase& j : run.cases) {
    CaseProfiles c;
    c.number = j.number;
    c.converged = j.converged;
    c.leakageFlow = j.leakageFlow.value_or(0.0);
    c.marches = j.marches;
    if (c.converged) {
      c.x = j.x;
      c.pressure = j.pressure;
      c.mixingCup = j.mixingCup;
      c.temperature = j.temperature;
      c.velocity = j.velocity;
      c.shearRate = j.shearRate;
      c.alongVelocity = j.alongVelocity;
      // The JSON's rows are taken as evenly spaced from wall to wall, however many there are.
      c.heights = EveryNodeHeights(c.temperature.size());
      if (j.warnings) {
        c.warnings = *j.warnings;
      }
    }
    source.cases.push_back(std::move(c));
  }
  return source;
}

RunFigureSource SourceFromJson(const nlohmann::json& json) {
  // Callers see one error type for a source that cannot be used. Other exceptions pass through
  // unchanged.
  try {
    return SourceFromRunJson(ReadParsedRunJson(json));
  } catch (const RunJsonError& e) {
    throw FigureSourceError(e.what());
  }
}

std::vector<Figure> RunFigures(const RunFigureSource& source, char separator) {
  // These point into source.cases, which must not change while the figures are built.
  std::vector<const CaseProfiles*> converged;
  for (const CaseProfiles& c : source.cases) {
    if (c.converged && !c.x.empty()) {
      converged.push_back(&c);
    }
  }
  std::vector<Figure> figures;
  // Without a converged case the result is empty, not an error. It also ensures that the figures
  // below have data to fit their axes to.
  if (converged.empty()) {
    return figures;
  }
  const Heights h = HeightAxis(source);
  const SourceUnits& u = source.units;
  // These two have to be added first and in this order, as the marking below reaches them as
  // figures[0] and figures[1].
  figures.push_back(Pressure(converged, u, separator));
  figures.push_back(TemperatureAlongLand(converged, source.everyNode, u, separator));
  for (const CaseProfiles* c : converged) {
    MarkWarnings(figures[0], *c, h, u, true);
    MarkWarnings(figures[1], *c, h, u, true);
  }
  // Indices rather than pointers, because `figures` can move its elements as it grows.
  std::vector<std::size_t> fields;
  for (const CaseProfiles* c : converged) {
    const std::size_t first = figures.size();
    fields.push_back(first);
    figures.push_back(TemperatureField(*c, h, u, separator));
    figures.push_back(Profiles(*c, h, c->temperature, "temperature_profiles", "temperature",
                               Unit("Temperature", u.temperature), !source.everyNode, u,
                               separator));
    if (!c->velocity.empty()) {
      figures.push_back(
          Profiles(*c, h, c->velocity, "velocity_profiles", "velocity less the linear drag flow",
                   "Departure from drag flow (u - u_drag) / V", false, u, separator, true));
      // Explains the axis label of the velocity profiles. It is added before the case's warnings,
      // so it stands above them.
      figures.back().notes.push_back(
          "u_drag: the straight line between the velocities at the flight and at the barrel; "
          "V: their difference");
    }
    if (!c->shearRate.empty()) {
      figures.push_back(Profiles(*c, h, c->shearRate, "shear_rate_profiles", "shear rate",
                                 Unit("Shear rate", u.shearRate), false, u, separator));
    }
    // Both components need the same number of rows, as they are drawn over the same heights.
    if (!c->velocity.empty() && c->alongVelocity.size() == c->velocity.size()) {
      figures.push_back(VelocityComponents(*c, h, u, separator));
    }
    // Marks only the figures added for this case, once each has its final axis ranges.
    for (std::size_t k = first; k < figures.size(); ++k) {
      MarkWarnings(figures[k], *c, h, u, false);
    }
  }
  // One colour scale for the run: the same colour is the same temperature in
  // both cases' fields.
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  // Fields of 200 to 240 and 195 to 230 both end up with 195 to 240. With a single field this
  // gives back its own range.
  for (const std::size_t k : fields) {
    lo = std::min(lo, figures[k].field->min);
    hi = std::max(hi, figures[k].field->max);
  }
  for (const std::size_t k : fields) {
    figures[k].field->min = lo;
    figures[k].field->max = hi;
    if (fields.size() > 1) {
      figures[k].notes.push_back("The colour scale is the same for both cases.");
    }
  }
  if (!source.method.empty()) {
    // Put at the front, so that the method is the first note, above the explanations and warnings.
    for (Figure& f : figures) {
      f.notes.insert(f.notes.begin(), "Method: " + source.method);
    }
  }
  return figures;
}

namespace {

// Applies the same test as RunFigures, converged and with stations, and returns the first match or
// nullptr. The pointer is into `source` and lives no longer than it.
const CaseProfiles* ConvergedCase(const RunFigureSource& source, int number) {
  for (const CaseProfiles& c : source.cases) {
    if (c.number == number && c.converged && !c.x.empty()) {
      return &c;
    }
  }
  return nullptr;
}

// Compares the unit names as text, so two spellings of one unit count as different.
bool SameUnits(const SourceUnits& a, const SourceUnits& b) {
  return a.length == b.length && a.pressure == b.pressure && a.temperature == b.temperature &&
         a.velocity == b.velocity && a.shearRate == b.shearRate;
}

}  // namespace

// Lays several runs over each other in shared figures, where a run's colour is the same
// throughout. It draws no colour fields and marks no warnings. Figures without any curve are left
// out.
std::vector<Figure> ComparisonFigures(const std::vector<LabelledSource>& runs, char separator) {
  std::vector<Figure> figures;
  if (runs.empty()) {
    return figures;
  }
  const SourceUnits& u = runs.front().source.units;
  bool lengths = true;
  for (const LabelledSource& run : runs) {
    // The values are drawn as they stand, without conversion, so curves in different units on one
    // axis would mislead. The first run sets the units, and the first run that differs ends the
    // call.
    if (!SameUnits(run.source.units, u)) {
      throw FigureSourceError(run.label + " is in other units than " + runs.front().label + " (" +
                              run.source.units.length + ", " + run.source.units.pressure + ", " +
                              run.source.units.temperature + " against " + u.length + ", " +
                              u.pressure + ", " + u.temperature +
                              "): draw runs in one unit system");
    }
    // A single run without a positive clearance puts every run on relative heights, since lengths
    // and fractions cannot share an axis.
    lengths = lengths && run.source.clearance && *run.source.clearance > 0.0;
  }
  // The colours start again after the last one, so with more runs than colours two runs share one
  // and only the legend tells them apart.
  const auto colour = [](std::size_t k) { return kRunColours[k % kRunColours.size()]; };
  const auto caseText = [](int number) { return ", case " + std::to_string(number); };
  const std::string runsText = std::to_string(runs.size()) + " runs";

  // The notes every figure carries: the methods, the cases left out.
  std::vector<std::string> notes;
  std::string methods;
  bool oneMethod = true;
  for (const LabelledSource& run : runs) {
    oneMethod = oneMethod && run.source.method == runs.front().source.method;
    methods += (methods.empty() ? "" : "; ") + run.label + " " +
               (run.source.method.empty() ? std::string("not named") : run.source.method);
  }
  // One short note when all runs name the same method, otherwise a list by run. If no run names
  // one, the list says "not named" for each.
  if (oneMethod && !runs.front().source.method.empty()) {
    notes.push_back("Method: " + runs.front().source.method);
  } else {
    notes.push_back("Methods: " + methods);
  }
  for (const LabelledSource& run : runs) {
    for (const int number : {1, 2}) {
      if (ConvergedCase(run.source, number) == nullptr) {
        notes.push_back(run.label + ": " + CaseName(number) + " did not converge: not drawn");
      }
    }
  }
  // Completes a figure and adds it to the result, or drops it when no run had data for it, as
  // there would be nothing to fit the axes to. It copies `notes`, which must therefore be complete
  // before the first call.
  const auto finish = [&](Figure f, bool padX, bool padY) {
    if (f.series.empty()) {
      return;
    }
    FitAxes(f, padX, padY);
    f.legend = EmptiestCorner(f);
    f.decimalSeparator = separator;
    f.notes = notes;
    figures.push_back(std::move(f));
  };

  Figure pressure;
  pressure.name = "pressure";
  pressure.title = "Pressure along the land, " + runsText;
  pressure.x.label = AlongTheLand(u);
  pressure.y.label = Unit("Pressure relative to the land entry", u.pressure);
  Figure along;
  along.name = "temperature_along_land";
  along.title =
      "Mixing-cup (solid, dashed) and highest (dotted, dash-dot) temperature, " + runsText;
  along.x.label = AlongTheLand(u);
  along.y.label = Unit("Temperature", u.temperature);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    for (const int number : {1, 2}) {
      const CaseProfiles* c = ConvergedCase(runs[k].source, number);
      if (c == nullptr) {
        continue;
      }
      const std::string name = runs[k].label + caseText(number);
      // The colour tells the run and the line style the case, so both can be read from a curve
      // where the runs cross.
      pressure.series.push_back({name, c->x, c->pressure, colour(k), CaseStyle(number)});
      std::vector<double> highest(c->x.size(), -HUGE_VAL);
      for (const std::vector<double>& row : c->temperature) {
        for (std::size_t i = 0; i < highest.size() && i < row.size(); ++i) {
          highest[i] = std::max(highest[i], row[i]);
        }
      }
      along.series.push_back({name + " mixing-cup", c->x, c->mixingCup, colour(k),
                              number == 1 ? LineStyle::Solid : LineStyle::Dashed});
      along.series.push_back({name + " highest", c->x, highest, colour(k),
                              number == 1 ? LineStyle::Dotted : LineStyle::DashDot});
    }
  }
  finish(std::move(pressure), false, true);
  finish(std::move(along), false, true);

  // The profiles at the entry, the middle and the exit of the land.
  constexpr std::array<std::pair<int, LineStyle>, 3> kStations = {
      {{kProfileStations.front(), LineStyle::Solid},
       {kProfileStations[kProfileStations.size() / 2], LineStyle::Dashed},
       {kProfileStations.back(), LineStyle::Dotted}}};
  // The label must agree with the scale chosen for each run below; both depend on `lengths`.
  const std::string heightLabel =
      lengths ? "Height above the flight surface (" + UnitText(u.length) + ")"
              : "Height across the clearance (0 flight surface, 1 barrel)";
  // Describes one kind of profile figure. The pointer to member picks which table of a case to
  // draw, so one loop serves all three quantities.
  struct Quantity {
    const char* stem;
    const char* title;
    std::string axis;
    bool departure;
    std::vector<std::vector<double>> CaseProfiles::*table;
  };
  const Quantity quantities[] = {
      {"temperature_profiles", "temperature", Unit("Temperature", u.temperature), false,
       &CaseProfiles::temperature},
      {"velocity_profiles", "velocity less the linear drag flow",
       "Departure from drag flow (u - u_drag) / V", true, &CaseProfiles::velocity},
      {"shear_rate_profiles", "shear rate", Unit("Shear rate", u.shearRate), false,
       &CaseProfiles::shearRate},
  };
  // Up to six figures, three for each case. Keeping the cases apart leaves colour for the run and
  // line style for the station.
  for (const int number : {1, 2}) {
    for (const Quantity& q : quantities) {
      Figure f;
      f.name = CasePrefix(number) + q.stem;
      f.title = CaseName(number) + ": " + q.title +
                " across the clearance at the land entry "
                "(solid), middle (dashed) and exit (dotted), " +
                runsText;
      f.x.label = q.axis;
      f.y.label = heightLabel;
      for (std::size_t k = 0; k < runs.size(); ++k) {
        const CaseProfiles* c = ConvergedCase(runs[k].source, number);
        // Runs read from a results file have no velocity or shear rate table, so they are missing
        // from those figures while the other runs are still drawn.
        if (c == nullptr || (c->*q.table).empty()) {
          continue;
        }
        // Each run is scaled by its own clearance, so runs with different clearances end at
        // different heights on the shared axis.
        const double scale = lengths ? *runs[k].source.clearance : 1.0;
        for (const auto& [station, style] : kStations) {
          const auto i = static_cast<std::size_t>(station - 1);
          Series s = ProfileAt(*c, c->*q.table, i, scale, q.departure);
          if (s.x.empty()) {
            continue;
          }
          s.name = runs[k].label + ", " + StationName(*c, i, u, separator);
          s.colour = colour(k);
          s.style = style;
          // Points are marked only for runs known at the reported heights, where the lines between
          // them are no more than connections.
          s.markers = !runs[k].source.everyNode;
          f.series.push_back(std::move(s));
        }
      }
      finish(std::move(f), true, false);
    }
  }
  return figures;
}

// Lists every file name the figures of a run can have, whether or not a given run yields them: 2
// shared and 5 for each case make 12 stems, and so 24 names. The stems repeat the names given by
// the functions above and must be kept the same by hand.
std::vector<std::string> RunFigureFileNames() {
  std::vector<std::string> stems = {"pressure", "temperature_along_land"};
  for (const int number : {1, 2}) {
    for (const char* stem : {"temperature_field", "temperature_profiles", "velocity_profiles",
                             "shear_rate_profiles", "velocity_components"}) {
      stems.push_back(CasePrefix(number) + stem);
    }
  }
  std::vector<std::string> names;
  for (const std::string& stem : stems) {
    names.push_back(stem + ".png");
    names.push_back(stem + ".pdf");
  }
  return names;
}

}  // namespace flightleak::figures
