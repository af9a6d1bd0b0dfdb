// The figures of a screw run as data: which figures, in the run's units,
// with the method's accuracy as a band, the die's line, the leakage's share
// per pressure rise, the clearances that did not complete, and a screw JSON
// told from a run's and drawn as the run in memory is. No Qt here; the land
// is the Newtonian closed form, so that a zone solves at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "figures/ResultsKind.h"
#include "figures/ScrewFigures.h"
#include "figures/StudyFigures.h"
#include "screw/ScrewJsonReader.h"
#include "screw/ScrewOutput.h"
#include "screw/ScrewRequest.h"
#include "solver/Method.h"

namespace {

using namespace flightleak;
using namespace flightleak::figures;

struct Zone {
  PreparedScrew prepared;
  screw::ScrewResult result;
};

// The default zone at 0.01, 0.02 and 0.03 cm, its land a Newtonian melt of
// 10 gf.s/cm2; `die` a die constant, 0 for the default pressure rise.
Zone Solved(const std::string& units, const std::string& method = "accurate",
            const std::string& die = "0") {
  ScrewRequestOptions options;
  options.land.unitsName = units;
  options.land.method = *MethodFromName(method);
  if (method != "accurate") {
    options.model = ClearanceModel::Circumferential;
  }
  options.clearanceValues = {0.01, 0.02, 0.03};
  options.screwTexts[static_cast<std::size_t>(ScrewInputOfKey("die_constant"))] = die;
  options.screwTexts[static_cast<std::size_t>(ScrewInputOfKey("max_loss"))] = "2%";
  options.characteristicPoints = 3;
  Zone zone;
  zone.prepared = PrepareScrew(options);
  EXPECT_EQ(zone.prepared.refusal, "");
  screw::ScrewOptions solve = zone.prepared.options;
  solve.land = screw::NewtonianLand(zone.prepared.inputs.land, 10.0);
  zone.result = screw::SolveScrew(zone.prepared.inputs, solve);
  EXPECT_TRUE(zone.result.completed());
  return zone;
}

const Figure& Named(const std::vector<Figure>& figures, const std::string& name) {
  const auto at =
      std::find_if(figures.begin(), figures.end(), [&](const Figure& f) { return f.name == name; });
  if (at == figures.end()) {
    throw std::runtime_error("no figure " + name);
  }
  return *at;
}

const Series& SeriesNamed(const Figure& f, const std::string& start) {
  for (const Series& s : f.series) {
    if (s.name.rfind(start, 0) == 0) {
      return s;
    }
  }
  throw std::runtime_error(f.name + " has no series " + start);
}

bool NoteHas(const Figure& f, const std::string& words) {
  return std::any_of(f.notes.begin(), f.notes.end(),
                     [&](const std::string& n) { return n.find(words) != std::string::npos; });
}

TEST(ScrewFigures, WearCurvesInTheRunsUnitsWithTheMethodsBand) {
  const Zone z = Solved("si");
  const std::vector<Figure> figures = ScrewFigures(z.prepared, z.result);
  std::vector<std::string> names;
  for (const Figure& f : figures) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"wear_loss", "wear_temperature",
                                             "screw_characteristic", "leakage_share"}));
  std::vector<std::string> files = ScrewFigureFileNames();
  for (const std::string& name : names) {
    EXPECT_NE(std::find(files.begin(), files.end(), name + ".png"), files.end()) << name;
  }

  const Figure& loss = Named(figures, "wear_loss");
  EXPECT_EQ(loss.x.label, "Clearance (mm)");
  const Series& curve = SeriesNamed(loss, "Output loss");
  ASSERT_EQ(curve.x.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(curve.x[i], 0.1 * static_cast<double>(i + 1), 1e-12);
    EXPECT_DOUBLE_EQ(curve.y[i], 100.0 * z.result.clearances[i].loss);
  }
  EXPECT_EQ(curve.y[0], 0.0);
  EXPECT_GT(curve.y[2], curve.y[1]);
  // The loss to mark as a line, inside the axes; the summary in a note.
  EXPECT_EQ(SeriesNamed(loss, "Loss to mark").y, (std::vector<double>{2.0, 2.0}));
  EXPECT_LT(loss.y.min, 0.0);
  EXPECT_GT(loss.y.max, curve.y[2]);
  EXPECT_TRUE(NoteHas(loss, "The output loss passes 2%"));
  EXPECT_TRUE(NoteHas(loss, "Bands: the accurate method's tolerances"));
  // The band holds the curve: none at the reference (its loss is 0 by
  // definition), wider for the others than the loss's last digits.
  ASSERT_EQ(loss.bands.size(), 1u);
  const Band& band = loss.bands[0];
  ASSERT_EQ(band.x, curve.x);
  EXPECT_EQ(band.lower[0], band.upper[0]);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_LT(band.lower[i], curve.y[i]);
    EXPECT_GT(band.upper[i], curve.y[i]);
    EXPECT_LT(band.upper[i] - band.lower[i], 0.1 * curve.y[i]);
  }

  const Figure& temperature = Named(figures, "wear_temperature");
  EXPECT_EQ(temperature.y.label, "Temperature (\u2103)");
  EXPECT_EQ(temperature.bands.size(), 2u);
  const Series& melt = SeriesNamed(temperature, "Melt temperature");
  EXPECT_EQ(melt.y[0], z.prepared.inputs.land.meltTemp);
  EXPECT_EQ(SeriesNamed(temperature, "Barrel temperature").y[1], z.prepared.inputs.land.barrelTemp);
  const Series& highest = SeriesNamed(temperature, "Highest");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_LT(temperature.bands[0].lower[i], highest.y[i]);
    EXPECT_GT(temperature.bands[0].upper[i], highest.y[i]);
  }
}

TEST(ScrewFigures, AMethodWithoutStatedToleranceHasNoBand) {
  const Zone z = Solved("report", "standard");
  for (const Figure& f : ScrewFigures(z.prepared, z.result)) {
    EXPECT_TRUE(f.bands.empty()) << f.name;
  }
  const std::vector<Figure> figures = ScrewFigures(z.prepared, z.result);
  const Figure& loss = Named(figures, "wear_loss");
  EXPECT_TRUE(NoteHas(loss, "The standard method holds its land to no stated tolerance"));
  EXPECT_FALSE(ScrewAccuracyOf(z.prepared, z.result, 1));
}

TEST(ScrewFigures, CharacteristicAsNewAndWornAgainstTheDie) {
  const Zone z = Solved("report", "accurate", "0.05");
  const std::vector<Figure> figures = ScrewFigures(z.prepared, z.result);
  const Figure& f = Named(figures, "screw_characteristic");
  EXPECT_EQ(f.x.label, "Pressure rise over the zone (kgf/cm\u00b2)");
  EXPECT_EQ(f.y.label, "Output (cm\u00b3/s)");
  const Series& reference = SeriesNamed(f, "Clearance 0.01 cm (as new)");
  EXPECT_EQ(reference.style, LineStyle::Solid);
  EXPECT_EQ(SeriesNamed(f, "Clearance 0.03 cm").style, LineStyle::Dashed);
  // Output falls with the pressure rise, and with wear at every pressure.
  const Series& worn = SeriesNamed(f, "Clearance 0.03 cm");
  ASSERT_EQ(reference.y.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    if (k > 0) {
      EXPECT_LT(reference.y[k], reference.y[k - 1]);
    }
  }
  EXPECT_LT(worn.y.front(), reference.y.front());
  // The operating points lie on the die's line, which starts at 0.
  const Series& die = SeriesNamed(f, "Die:");
  EXPECT_EQ(die.x.front(), 0.0);
  EXPECT_EQ(die.y.front(), 0.0);
  EXPECT_NEAR(die.y.back() / die.x.back(), 0.05, 1e-12);
  const Series& operating = SeriesNamed(f, "Operating points");
  ASSERT_EQ(operating.x.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(operating.y[i], 0.05 * operating.x[i], 1e-5 * operating.y[i]);
  }
  EXPECT_FALSE(operating.line);
}

TEST(ScrewFigures, LeakageSharePerPressureRise) {
  const Zone z = Solved("us");
  const std::vector<Figure> figures = ScrewFigures(z.prepared, z.result);
  const Figure& f = Named(figures, "leakage_share");
  EXPECT_EQ(f.x.label, "Clearance (in)");
  // The characteristic's three pressure rises, 0 to twice the given one.
  ASSERT_EQ(f.series.size(), 3u);
  EXPECT_EQ(f.series[0].name, "Pressure rise 0 psi");
  const double psi = OutputUnitOf(Quantity::Pressure, UnitSystem::US).Apply(100.0);
  EXPECT_NE(f.series[1].name.find(SensibleNumber(psi, '.')), std::string::npos) << f.series[1].name;
  for (std::size_t i = 0; i < 3; ++i) {
    // The middle family is the operating point: the rows' share.
    EXPECT_DOUBLE_EQ(f.series[1].y[i], 100.0 * z.result.clearances[i].leakageShare);
    // More pressure, more leakage.
    EXPECT_GT(f.series[2].y[i], f.series[1].y[i]);
    EXPECT_GT(f.series[1].y[i], f.series[0].y[i]);
  }
}

TEST(ScrewFigures, AClearanceNotCalculatedIsACrossAndNone) {
  Zone z = Solved("report");
  z.result.clearances[2].zone.outcome = CaseOutcome::NotConverged;
  const std::vector<Figure> figures = ScrewFigures(z.prepared, z.result);
  const Figure& loss = Named(figures, "wear_loss");
  EXPECT_EQ(SeriesNamed(loss, "Output loss").x.size(), 2u);
  const Series& cross = SeriesNamed(loss, "Did not complete");
  EXPECT_EQ(cross.marker, Marker::Cross);
  EXPECT_EQ(cross.x, std::vector<double>{0.03});
  EXPECT_TRUE(NoteHas(loss, "1 clearance did not complete (crosses): 0.03 cm"));
  EXPECT_GE(0.03, loss.x.min);
  EXPECT_LE(0.03, loss.x.max);
  for (screw::ClearanceResult& c : z.result.clearances) {
    c.zone.outcome = CaseOutcome::Interrupted;
  }
  EXPECT_TRUE(ScrewFigures(z.prepared, z.result).empty());
}

TEST(ScrewFigures, AScrewJsonIsToldFromARunsAndDrawnAsTheRun) {
  const Zone z = Solved("si");
  const nlohmann::json json = ScrewResultJson(z.prepared, z.result);
  const std::string text = json.dump(2);
  EXPECT_EQ(ResultsKindOf(text).kind, ResultsKind::ScrewJson);
  nlohmann::json other = json;
  other["command"] = 5;
  EXPECT_EQ(ResultsKindOf(other.dump()).kind, ResultsKind::RunJson);
  // Text that does not parse is left to the run's reader and its message.
  EXPECT_EQ(ResultsKindOf(text.substr(0, text.size() / 2)).kind, ResultsKind::RunJson);
  EXPECT_EQ(ResultsKindOf("{\"cases\": []}").kind, ResultsKind::RunJson);

  const ScrewReport read = ReadScrewJsonText(text);
  const std::vector<Figure> drawn = ScrewFigures(z.prepared, z.result);
  const std::vector<Figure> again = ScrewFigures(read.prepared, read.result);
  ASSERT_EQ(again.size(), drawn.size());
  for (std::size_t n = 0; n < drawn.size(); ++n) {
    EXPECT_EQ(again[n].x.label, drawn[n].x.label);
    EXPECT_EQ(again[n].notes, drawn[n].notes);
    ASSERT_EQ(again[n].series.size(), drawn[n].series.size()) << drawn[n].name;
    ASSERT_EQ(again[n].bands.size(), drawn[n].bands.size()) << drawn[n].name;
    for (std::size_t s = 0; s < drawn[n].series.size(); ++s) {
      ASSERT_EQ(again[n].series[s].y.size(), drawn[n].series[s].y.size());
      for (std::size_t k = 0; k < drawn[n].series[s].y.size(); ++k) {
        EXPECT_NEAR(again[n].series[s].y[k], drawn[n].series[s].y[k],
                    1e-9 * std::max(1.0, std::abs(drawn[n].series[s].y[k])))
            << drawn[n].name << " " << drawn[n].series[s].name;
      }
    }
  }
}

}  // namespace
