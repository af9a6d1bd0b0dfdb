#include "figures/RunFigures.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "report/NumberText.h"

namespace flightleak::figures {

namespace {

constexpr char kDegC[] = "\u2103";

std::vector<double> Stations(const StationVector& v) {
  return std::vector<double>(v.data.begin(), v.data.end());
}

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

std::vector<double> EveryNodeHeights(std::size_t nodes) {
  std::vector<double> heights;
  for (std::size_t j = 0; j < nodes; ++j) {
    heights.push_back(nodes > 1 ? static_cast<double>(j) / static_cast<double>(nodes - 1) : 0.0);
  }
  return heights;
}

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

struct Heights {
  double scale = 1.0;  // cm per unit of relative height, 1 when unknown
  std::string label;
};

Heights HeightAxis(const RunFigureSource& source) {
  if (source.clearance && *source.clearance > 0.0) {
    return {*source.clearance, "Height above the flight surface (cm)"};
  }
  return {1.0, "Height across the clearance (0 flight surface, 1 barrel)"};
}

Figure Pressure(const std::vector<const CaseProfiles*>& cases, char sep) {
  Figure f;
  f.name = "pressure";
  f.title = "Pressure along the land";
  f.x.label = "Position along the land x (cm)";
  f.y.label = "Pressure (kgf/cm2)";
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
                            char sep) {
  Figure f;
  f.name = "temperature_along_land";
  f.title = "Mixing-cup and highest temperature along the land";
  f.x.label = "Position along the land x (cm)";
  f.y.label = std::string("Temperature (") + kDegC + ")";
  for (const CaseProfiles* c : cases) {
    std::vector<double> highest(c->x.size(), -HUGE_VAL);
    for (const std::vector<double>& row : c->temperature) {
      for (std::size_t i = 0; i < highest.size() && i < row.size(); ++i) {
        highest[i] = std::max(highest[i], row[i]);
      }
    }
    const std::string caseLabel = c->number == 1 ? "Case 1" : "Case 2";
    f.series.push_back(
        {caseLabel + " mixing-cup", c->x, c->mixingCup, CaseColour(c->number), LineStyle::Solid});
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

Figure TemperatureField(const CaseProfiles& c, const Heights& h, char sep) {
  Figure f;
  f.name = CasePrefix(c.number) + "temperature_field";
  f.title = CaseName(c.number) + ": temperature in the clearance";
  f.x.label = "Position along the land x (cm)";
  f.y.label = h.label;
  ColourField field;
  field.x = c.x;
  for (const double height : c.heights) {
    field.y.push_back(height * h.scale);
  }
  for (const std::vector<double>& row : c.temperature) {
    field.values.insert(field.values.end(), row.begin(), row.end());
  }
  field.label = std::string("Temperature (") + kDegC + ")";
  std::tie(field.min, field.max) = MinMax(field.values);
  std::tie(f.x.min, f.x.max) = MinMax(field.x);
  std::tie(f.y.min, f.y.max) = MinMax(field.y);
  f.field = std::move(field);
  f.decimalSeparator = sep;
  return f;
}

// Profiles across the clearance of `table` at the profile stations.
Figure Profiles(const CaseProfiles& c, const Heights& h,
                const std::vector<std::vector<double>>& table, const std::string& stem,
                const std::string& quantity, const std::string& axis, bool markers, char sep) {
  Figure f;
  f.name = CasePrefix(c.number) + stem;
  f.title = CaseName(c.number) + ": " + quantity + " across the clearance";
  f.x.label = axis;
  f.y.label = h.label;
  for (std::size_t k = 0; k < kProfileStations.size(); ++k) {
    const auto i = static_cast<std::size_t>(kProfileStations[k] - 1);
    if (i >= c.x.size()) {
      continue;
    }
    Series s;
    s.name = "x = " + NumberLabel(c.x[i], 2, sep) + " cm";
    if (k == 0) {
      s.name += " (entry)";
    } else if (k + 1 == kProfileStations.size()) {
      s.name += " (exit)";
    }
    for (std::size_t j = 0; j < table.size() && j < c.heights.size(); ++j) {
      s.x.push_back(table[j][i]);
      s.y.push_back(c.heights[j] * h.scale);
    }
    // Dark to light along the land; the light end of the map stays readable on white.
    s.colour = Viridis(0.85 * static_cast<double>(k) / (kProfileStations.size() - 1));
    s.markers = markers;
    f.series.push_back(std::move(s));
  }
  FitAxes(f, true, false);
  f.legend = EmptiestCorner(f);
  f.decimalSeparator = sep;
  return f;
}

}  // namespace

std::string NumberLabel(double value, int decimals, char separator) {
  return FloatText(value, FloatKind::Fixed, 18, decimals, separator);
}

RunFigureSource SourceFromCases(const std::vector<CaseResult>& cases,
                                std::optional<double> clearance) {
  RunFigureSource source;
  source.clearance = clearance;
  for (const CaseResult& r : cases) {
    CaseProfiles c;
    c.number = r.adiabatic ? 1 : 2;
    c.converged = r.converged;
    c.leakageFlow = r.leakageFlow;
    c.marches = r.marches;
    if (r.converged) {
      c.x = Stations(r.stationX);
      c.pressure = Stations(r.stationPressure);
      c.mixingCup = Stations(r.mixingCupTemp);
      c.heights = EveryNodeHeights(kMaxNodes);
      c.temperature = Rows(r.temperature);
      c.velocity = Rows(r.velocity);
      c.shearRate = Rows(r.shearRate);
    }
    source.cases.push_back(std::move(c));
  }
  return source;
}

RunFigureSource SourceFromResultsFile(const ResultsFileContents& contents) {
  RunFigureSource source;
  source.clearance = contents.values.clearance;
  source.everyNode = false;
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

namespace {

// The value under the first of `keys` that `object` holds, or nullptr. The
// single-run JSON spells its keys in camelCase (schema 1) or snake_case
// (schema 2); this is the one place that knows both.
const nlohmann::json* Member(const nlohmann::json& object,
                             std::initializer_list<const char*> keys) {
  if (!object.is_object()) {
    return nullptr;
  }
  for (const char* key : keys) {
    const auto it = object.find(key);
    if (it != object.end()) {
      return &*it;
    }
  }
  return nullptr;
}

std::vector<double> NumberArray(const nlohmann::json& value, const std::string& what) {
  if (!value.is_array()) {
    throw FigureSourceError(what + " is not an array of numbers");
  }
  std::vector<double> out;
  for (const nlohmann::json& v : value) {
    if (!v.is_number()) {
      throw FigureSourceError(what + " holds something other than a number");
    }
    out.push_back(v.get<double>());
  }
  return out;
}

std::vector<std::vector<double>> NumberTable(const nlohmann::json& value, std::size_t stations,
                                             const std::string& what) {
  if (!value.is_array() || value.size() < 2) {
    throw FigureSourceError(what + " is not an array of node rows");
  }
  std::vector<std::vector<double>> rows;
  for (const nlohmann::json& row : value) {
    rows.push_back(NumberArray(row, what));
    if (rows.back().size() != stations) {
      throw FigureSourceError(what + " has rows of another length than x");
    }
  }
  return rows;
}

std::optional<double> ClearanceOf(const nlohmann::json& json) {
  const nlohmann::json* inputs = Member(json, {"inputs"});
  if (inputs == nullptr) {
    return std::nullopt;
  }
  const nlohmann::json* clearance = Member(*inputs, {"clearance_cm", "clearance"});
  if (clearance != nullptr && clearance->is_object()) {
    clearance = Member(*clearance, {"value"});
  }
  if (clearance != nullptr && clearance->is_number()) {
    return clearance->get<double>();
  }
  return std::nullopt;
}

}  // namespace

RunFigureSource SourceFromJson(const nlohmann::json& json) {
  const nlohmann::json* cases = Member(json, {"cases"});
  if (cases == nullptr || !cases->is_array()) {
    throw FigureSourceError("the JSON has no \"cases\" array: not a single-run result");
  }
  RunFigureSource source;
  source.clearance = ClearanceOf(json);
  int index = 0;
  for (const nlohmann::json& j : *cases) {
    ++index;
    CaseProfiles c;
    c.number = index;
    const nlohmann::json* number = Member(j, {"case"});
    if (number != nullptr && number->is_number_integer()) {
      c.number = number->get<int>();
    } else if (number != nullptr && number->is_string()) {
      c.number = number->get<std::string>().rfind("isothermal", 0) == 0 ? 2 : 1;
    }
    const std::string what = "case " + std::to_string(c.number) + ": ";
    const nlohmann::json* converged = Member(j, {"converged"});
    const nlohmann::json* outcome = Member(j, {"outcome"});
    c.converged = (converged != nullptr && converged->is_boolean() && converged->get<bool>()) ||
                  (outcome != nullptr && outcome->is_string() && *outcome == "completed");
    if (const nlohmann::json* flow = Member(j, {"leakage_flow", "leakageFlow"});
        flow != nullptr && flow->is_number()) {
      c.leakageFlow = flow->get<double>();
    }
    if (const nlohmann::json* marches = Member(j, {"marches"});
        marches != nullptr && marches->is_number_integer()) {
      c.marches = marches->get<int>();
    }
    if (c.converged) {
      const auto need = [&](std::initializer_list<const char*> keys) -> const nlohmann::json& {
        const nlohmann::json* v = Member(j, keys);
        if (v == nullptr) {
          throw FigureSourceError(what + "no \"" + std::string(*keys.begin()) + "\"");
        }
        return *v;
      };
      c.x = NumberArray(need({"x"}), what + "x");
      c.pressure = NumberArray(need({"pressure"}), what + "pressure");
      c.mixingCup = NumberArray(need({"mixing_cup_temperature", "mixingCupTemperature"}),
                                what + "mixing-cup temperature");
      if (c.x.size() < 2 || c.pressure.size() != c.x.size() || c.mixingCup.size() != c.x.size()) {
        throw FigureSourceError(what + "the station arrays differ in length");
      }
      c.temperature = NumberTable(need({"temperature"}), c.x.size(), what + "temperature");
      c.velocity = NumberTable(need({"velocity"}), c.x.size(), what + "velocity");
      c.shearRate = NumberTable(need({"shear_rate", "shearRate"}), c.x.size(), what + "shear rate");
      c.heights = EveryNodeHeights(c.temperature.size());
      if (c.velocity.size() != c.heights.size() || c.shearRate.size() != c.heights.size()) {
        throw FigureSourceError(what + "the node tables differ in size");
      }
    }
    source.cases.push_back(std::move(c));
  }
  return source;
}

std::vector<Figure> RunFigures(const RunFigureSource& source, char separator) {
  std::vector<const CaseProfiles*> converged;
  for (const CaseProfiles& c : source.cases) {
    if (c.converged && !c.x.empty()) {
      converged.push_back(&c);
    }
  }
  std::vector<Figure> figures;
  if (converged.empty()) {
    return figures;
  }
  const Heights h = HeightAxis(source);
  figures.push_back(Pressure(converged, separator));
  figures.push_back(TemperatureAlongLand(converged, source.everyNode, separator));
  const std::string degC = std::string("Temperature (") + kDegC + ")";
  for (const CaseProfiles* c : converged) {
    figures.push_back(TemperatureField(*c, h, separator));
    figures.push_back(Profiles(*c, h, c->temperature, "temperature_profiles", "temperature", degC,
                               !source.everyNode, separator));
    if (!c->velocity.empty()) {
      figures.push_back(Profiles(*c, h, c->velocity, "velocity_profiles", "velocity",
                                 "Velocity (cm/s)", false, separator));
    }
    if (!c->shearRate.empty()) {
      figures.push_back(Profiles(*c, h, c->shearRate, "shear_rate_profiles", "shear rate",
                                 "Shear rate (1/s)", false, separator));
    }
  }
  return figures;
}

std::vector<std::string> RunFigureFileNames() {
  std::vector<std::string> stems = {"pressure", "temperature_along_land"};
  for (const int number : {1, 2}) {
    for (const char* stem : {"temperature_field", "temperature_profiles", "velocity_profiles",
                             "shear_rate_profiles"}) {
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
