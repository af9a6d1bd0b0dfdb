// The screw command's layer: the request from the table of inputs, and the
// JSON, CSV and table of a result, the JSON read back by its reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/InputReading.h"
#include "screw/ScrewJsonReader.h"
#include "screw/ScrewOutput.h"
#include "screw/ScrewRequest.h"
#include "screw/ScrewRun.h"

namespace flightleak {
namespace {

// Checks the path of a screw calculation from typed texts to printed output. NewtonianRequest
// builds a request of texts, and Prepared has PrepareScrew read it and then swaps in a closed-form
// land, so the tests can run RunScrew on a simple known case. The results go through the JSON,
// table and CSV writers, and the JSON is also read back and compared with the result it came from.
// The refusal tests call PrepareScrew directly, because Prepared expects an empty refusal.
ScrewRequestOptions NewtonianRequest() {
  ScrewRequestOptions o;
  const auto set = [&](const char* key, const char* text) {
    const int k = InputOfKey(key);
    o.land.typed[static_cast<std::size_t>(k)] = true;
    o.land.inputTexts[static_cast<std::size_t>(k)] = text;
  };
  set("barrel_diameter", "60 mm");
  set("screw_speed", "60");
  set("flight_width", "0.6");
  set("a0", "2.302585092994046");
  // With a0 = ln 10 and the other coefficients zero, the viscosity is the constant
  // exp(2.302585...) = 10. Prepared passes the same 10.0 to NewtonianLand, so the two must change
  // together.
  for (const char* key : {"a1", "a11", "a2", "a22", "a12"}) set(key, "0");
  o.screwTexts[static_cast<std::size_t>(ScrewInputOfKey("channel_depth"))] = "3mm";
  o.screwTexts[static_cast<std::size_t>(ScrewInputOfKey("zone_length"))] = "48";
  o.screwTexts[static_cast<std::size_t>(ScrewInputOfKey("max_loss"))] = "3%";
  o.clearanceTexts = {"0.1 mm", "0.2mm", "0.4mm"};
  o.model = ClearanceModel::Circumferential;
  o.flatPlate = true;
  o.characteristicPoints = 3;
  return o;
}

// The request read, with the Newtonian closed form as its land.
PreparedScrew Prepared(ScrewRequestOptions o = NewtonianRequest()) {
  PreparedScrew p = PrepareScrew(o);
  // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
  EXPECT_EQ(p.refusal, "");
  p.options.land = screw::NewtonianLand(p.inputs.land, 10.0);
  return p;
}

TEST(ScrewRequest, ReadsTheTableWithUnitsAndDefaults) {
  const PreparedScrew p = Prepared();
  // Lengths arrive in cm: "60 mm" becomes 6.0 and "3mm" becomes 0.3, with or without the space,
  // while the bare "48" stays 48.0.
  EXPECT_EQ(p.inputs.land.barrelDiameter, 6.0);
  EXPECT_EQ(p.inputs.channelDepth, 0.3);
  EXPECT_EQ(p.inputs.zoneLength, 48.0);
  EXPECT_EQ(p.inputs.maxLoss, 0.03);
  // The request leaves this input untouched, so the expected value is parsed from the table's own
  // default text and follows any change to it.
  EXPECT_EQ(p.inputs.pressureRise,
            *ParseNumberText(kScrewInputs[ScrewInputOfKey("pressure_rise")].defaultText));
  EXPECT_EQ(p.inputs.flights, 1.0);
  ASSERT_EQ(p.inputs.clearances.size(), 3u);
  EXPECT_EQ(p.inputs.clearances[1], 0.02);
  EXPECT_EQ(p.options.calculation.model, ClearanceModel::Circumferential);
  EXPECT_TRUE(p.options.flatPlate);
}

TEST(ScrewRequest, RefusalsSayWhy) {
  ScrewRequestOptions o = NewtonianRequest();
  o.clearanceTexts = {"0.1 kg"};
  EXPECT_NE(PrepareScrew(o).refusal.find("--clearance"), std::string::npos);
  // Each case starts from a fresh request, so the refusal can come only from the one text changed.
  o = NewtonianRequest();
  o.screwTexts[static_cast<std::size_t>(ScrewInputOfKey("flights"))] = "0";
  EXPECT_NE(PrepareScrew(o).refusal.find("--flights"), std::string::npos);
  o = NewtonianRequest();
  o.naming = InputNaming::Keyword;
  o.screwTexts[static_cast<std::size_t>(ScrewInputOfKey("eccentricity"))] = "-1";
  // rfind with position 0 matches only at the start, so with keyword naming the message must open
  // with the bare key, not an option name.
  EXPECT_EQ(PrepareScrew(o).refusal.rfind("eccentricity", 0), 0u) << PrepareScrew(o).refusal;
  o = NewtonianRequest();
  o.land.material = "no-such-material";
  EXPECT_NE(PrepareScrew(o).refusal.find("--material"), std::string::npos);
}

TEST(ScrewOutput, JsonReadsBackToTheSameResultInEveryUnitSystem) {
  for (const char* units : {"report", "si", "us"}) {
    SCOPED_TRACE(units);
    ScrewRequestOptions o = NewtonianRequest();
    o.land.unitsName = units;
    const PreparedScrew p = Prepared(o);
    const screw::ScrewResult r = RunScrew(p, 2);
    ASSERT_TRUE(r.completed());
    const nlohmann::json json = ScrewResultJson(p, r);
    EXPECT_EQ(json["clearances"].size(), 3u);
    const ScrewReport back = ReadScrewJsonText(json.dump());
    EXPECT_EQ(back.prepared.units, p.units);
    EXPECT_NEAR(back.prepared.inputs.channelDepth, 0.3, 1e-12);
    EXPECT_NEAR(back.prepared.inputs.land.barrelDiameter, 6.0, 1e-12);
    EXPECT_EQ(back.prepared.inputs.maxLoss, 0.03);
    ASSERT_EQ(back.result.clearances.size(), 3u);
    EXPECT_EQ(back.result.maxLossIndex, r.maxLossIndex);
    for (std::size_t i = 0; i < 3; ++i) {
      for (const ScrewColumn& column : ScrewColumns()) {
        const double want = column.value(r.clearances[i]);
        // The tolerance is absolute near zero and relative for large values: 1e-12 for 0, about
        // 1e-9 for 1000.
        EXPECT_NEAR(column.value(back.result.clearances[i]), want, 1e-12 * (1.0 + std::fabs(want)))
            << column.key;
      }
      ASSERT_EQ(back.result.clearances[i].characteristic.size(), 3u);
      EXPECT_NEAR(back.result.clearances[i].characteristic[2].pressureRise,
                  r.clearances[i].characteristic[2].pressureRise, 1e-9);
    }
    EXPECT_EQ(back.result.channelOutput, r.channelOutput);
  }
  // Well-formed JSON of another command and text that is not JSON must both raise the same
  // exception type.
  EXPECT_THROW(ReadScrewJsonText("{\"command\": \"run\"}"), ScrewJsonError);
  EXPECT_THROW(ReadScrewJsonText("not json"), ScrewJsonError);
}

TEST(ScrewOutput, TableAndCsvMarkTheLossToMark) {
  const PreparedScrew p = Prepared();
  const screw::ScrewResult r = RunScrew(p, 1);
  // An index of 1 or more means a clearance is marked and it is not the first, so the CSV must
  // hold both a true and a false row.
  ASSERT_GE(r.maxLossIndex, 1);
  const std::string table = ScrewTableText(p, r);
  EXPECT_NE(table.find(MaxLossSummary(p, r)), std::string::npos);
  EXPECT_NE(table.find("\n*"), std::string::npos);
  EXPECT_NE(table.find("Screw characteristic"), std::string::npos);
  const std::string csv = ScrewCsvText(p, r);
  // Comparing the position with 0 pins the leading columns and their order, while later columns
  // stay free to change.
  EXPECT_EQ(csv.substr(0, csv.find('\n')).find("clearance_cm,output,output_mass,loss,"), 0u) << csv;
  EXPECT_NE(csv.find(",true,completed\n"), std::string::npos);
  EXPECT_NE(csv.find(",false,completed\n"), std::string::npos);
}

}  // namespace
}  // namespace flightleak
