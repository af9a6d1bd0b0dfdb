// `flightleak screw` as a user runs it: the check values of a Newtonian zone,
// the JSON and CSV in the units asked for, the rebuild hint, the inputs file
// with the screw's keys, the help from the table, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "TestFiles.h"
#include "base/Inputs.h"

namespace {

namespace fs = std::filesystem;
using namespace flightleak::testing_files;
using nlohmann::json;

// Fixture for the runs below. Tests that read JSON go through RunJson; those that check the exit
// status, plain text or stderr call Run themselves and must put "screw" first.
class ScrewCli : public CliTest {
 protected:
  ScrewCli() : CliTest("flightleak-screw-cli") {}

  // Takes the arguments by value, so it can frame them with the subcommand and "--json -" without
  // touching the caller's list. The appended option also ends a value list such as "--clearance
  // 0.01 0.02". The status check is an EXPECT because ASSERT cannot be used in a function that
  // returns a value; after a failed run, output that is not JSON makes json::parse throw, which
  // fails the test too.
  json RunJson(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "screw");
    arguments.insert(arguments.end(), {"--json", "-"});
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return json::parse(run.out);
  }
};

// The zone of the check values: a 6 cm barrel at 60 rpm, the channel 0.3 cm
// deep, the flight 0.6 cm wide, 48 cm long.
const std::vector<std::string> kZone = {"--barrel-diameter", "6",   "--screw-speed",  "60",
                                        "--channel-depth",   "0.3", "--flight-width", "0.6",
                                        "--zone-length",     "48"};

// That zone with a Newtonian melt of 10 gf.s/cm2.
const std::vector<std::string> kNewtonianZone =
    With(With(With(kZone, {"--pressure-rise", "100"}), NewtonianMelt("2.302585092994046")),
         {"--flat-plate", "--characteristic", "0", "--no-restoring-speed"});

TEST_F(ScrewCli, NewtonianZoneReachesTheCheckValues) {
  const json out = RunJson(With(kNewtonianZone, {"--clearance", "0.012"}));
  ASSERT_EQ(out["clearances"].size(), 1u);
  const json& c = out["clearances"][0];
  EXPECT_EQ(c["outcome"], "completed");
  // The tolerances are relative, one part in 1e5. The next check takes its tolerance from the
  // positive magnitude, since the expected difference is negative and EXPECT_NEAR needs a bound
  // that is not.
  EXPECT_NEAR(c["leakage_flow"].get<double>(), 0.0350259, 1e-5 * 0.0350259);
  EXPECT_NEAR(c["land_pressure_difference"].get<double>(), -30.0590, 1e-5 * 30.0590);
  EXPECT_NEAR(c["output"].get<double>(), 12.49543, 1e-5 * 12.49543);
  // With a single clearance the run is its own reference, so the loss is exactly zero.
  EXPECT_EQ(c["loss"].get<double>(), 0.0);
  // No --model was passed, so this also pins the default.
  EXPECT_EQ(out["model"], "helical");
}

// The model the circumferential land would have said, its JSON in SI units
// the same numbers as in the program's.
TEST_F(ScrewCli, JsonInOtherUnitsAndTheCsv) {
  // The first clearance, 0.01, is the reference for the second. RunJson adds the subcommand, so
  // the list leaves it out and the CSV run below has to add it.
  const std::vector<std::string> zone =
      With(kZone, {"--model", "circumferential", "--clearance", "0.01", "0.02", "--characteristic",
                   "3", "--jobs", "2"});
  const json report = RunJson(zone);
  const json si = RunJson(With(zone, {"--units", "si"}));
  ASSERT_EQ(report["clearances"].size(), 2u);
  EXPECT_EQ(si["unit_system"], "si");
  EXPECT_EQ(si["units"]["clearance"], "mm");
  for (std::size_t i = 0; i < 2; ++i) {
    const json& r = report["clearances"][i];
    const json& s = si["clearances"][i];
    // Centimetres to millimetres: 0.01 becomes 0.1.
    EXPECT_NEAR(s["clearance"].get<double>(), 10.0 * r["clearance"].get<double>(), 1e-12);
    EXPECT_EQ(si["units"]["land_pressure_difference"], "bar");
    // 1 kgf/cm2 is 0.980665 bar.
    EXPECT_NEAR(s["land_pressure_difference"].get<double>(),
                0.980665 * r["land_pressure_difference"].get<double>(), 1e-9);
    // Output and loss are compared exactly: the choice of units must leave them untouched, not
    // merely close.
    EXPECT_EQ(s["output"], r["output"]);
    EXPECT_EQ(s["loss"], r["loss"]);
    EXPECT_EQ(r["characteristic"].size(), 3u);
  }
  // The worn clearance loses output and leaks more; the new one is the
  // reference.
  EXPECT_GT(report["clearances"][1]["loss"].get<double>(), 0.0);
  EXPECT_GT(report["clearances"][1]["leakage_flow"].get<double>(),
            report["clearances"][0]["leakage_flow"].get<double>());
  // 60 is the screw speed in kZone, so the worn clearance must ask for more than the zone already
  // runs at.
  EXPECT_GT(report["clearances"][1]["restoring_speed"].get<double>(), 60.0);

  const CliRun csv = Run(With(With({"screw"}, zone), {"--units", "si", "--csv", "-"}));
  ASSERT_EQ(csv.status, 0) << csv.err;
  // rfind with position 0 can match only at the start, so this tests the header's prefix: the
  // clearance column carries its unit, the output column none.
  EXPECT_EQ(csv.out.rfind("clearance_mm,output,", 0), 0u) << csv.out;
  EXPECT_NE(csv.out.find("land_pressure_difference_"), std::string::npos);
  // One header and one row per clearance, each ended by a newline; the three characteristic points
  // add no rows.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3);
}

TEST_F(ScrewCli, MaxLossMarksTheClearanceAndSaysWhere) {
  // The limit's value must stay last in this list, because the lenient run below replaces it
  // through back().
  const std::vector<std::string> zone =
      With(With({"screw"}, kZone),
           {"--model", "circumferential", "--characteristic", "0", "--no-restoring-speed",
            "--clearance", "0.005", "0.02", "0.04", "--max-loss", "5%"});
  const CliRun table = Run(zone);
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("The output loss passes 5% at a clearance of 0.02 cm"),
            std::string::npos)
      << table.out;
  const CliRun asJson = Run(With(zone, {"--json", "-"}));
  const nlohmann::json out = nlohmann::json::parse(asJson.out);
  // The reported clearance is one of those asked for, the first past the limit, not a point
  // interpolated between 0.005 and 0.02.
  EXPECT_EQ(out["max_loss_clearance"].get<double>(), 0.02);
  EXPECT_FALSE(out["clearances"][0]["past_max_loss"].get<bool>());
  EXPECT_TRUE(out["clearances"][1]["past_max_loss"].get<bool>());
  // With the JSON on stdout the sentence goes to stderr, so stdout still parses.
  EXPECT_NE(asJson.err.find("passes 5%"), std::string::npos) << asJson.err;
  // A limit not reached is said too.
  std::vector<std::string> lenient = zone;
  // A limit may be a plain fraction as well as a percentage: 0.9 is reported back as 90%.
  lenient.back() = "0.9";
  const CliRun within = Run(lenient);
  EXPECT_NE(within.out.find("stays within 90%"), std::string::npos) << within.out;
}

TEST_F(ScrewCli, InputsFileHoldsTheScrewsKeys) {
  // Mixes quoted values that carry a unit with bare numbers in the program's own units. The runs
  // name the file without a directory, so it has to lie in work_.
  WriteFile(work_ / "zone.toml",
            "barrel_diameter = \"60 mm\"\nscrew_speed = 60\nflight_width = 0.6\n"
            "channel_depth = \"3 mm\"\nzone_length = 48\npressure_rise = \"98.0665 bar\"\n"
            "max_loss = \"10%\"\nclearance = 0.012\n");
  const json file = RunJson({"--inputs", "zone.toml", "--model", "circumferential",
                             "--characteristic", "0", "--no-restoring-speed"});
  EXPECT_EQ(file["screw"]["channel_depth"]["value"].get<double>(), 0.3);
  // 98.0665 bar divided by 0.980665 gives 100, with room for rounding in the conversion.
  EXPECT_NEAR(file["screw"]["pressure_rise"]["value"].get<double>(), 100.0, 1e-12);
  EXPECT_EQ(file["screw"]["max_loss"]["value"].get<double>(), 0.1);
  EXPECT_EQ(file["clearances"][0]["clearance"].get<double>(), 0.012);
  // The command line's values win over the file's.
  const json typed =
      RunJson({"--inputs", "zone.toml", "--model", "circumferential", "--characteristic", "0",
               "--no-restoring-speed", "--channel-depth", "0.4"});
  EXPECT_EQ(typed["screw"]["channel_depth"]["value"].get<double>(), 0.4);
  // The typed depth must reach the calculation, not only the echoed inputs.
  EXPECT_NE(typed["clearances"][0]["output"], file["clearances"][0]["output"]);
  WriteFile(work_ / "bad.toml", "channel_dept = 0.3\n");
  const CliRun bad = Run({"screw", "--inputs", "bad.toml"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown key 'channel_dept'"), std::string::npos) << bad.err;
  // The misspelt key lacks the final h, so only a message that offers the right key can satisfy
  // this search.
  EXPECT_NE(bad.err.find("channel_depth"), std::string::npos) << bad.err;
}

TEST_F(ScrewCli, RefusalsNameTheirReason) {
  // The words are a piece of the expected stderr, not the whole message.
  struct Case {
    std::vector<std::string> arguments;
    const char* words;
  };
  // Each row spoils one input. The pairs of clearances have a good first value, so a check of the
  // first alone would miss them; "-5%" and "-1" must be read as values although they begin with a
  // dash.
  const Case cases[] = {
      {{"--channel-depth", "0"}, "--channel-depth: '0': must be above zero"},
      {{"--channel-depth", "3 kg"}, "--channel-depth"},
      {{"--flights", "2.5"}, "whole number"},
      {{"--eccentricity", "1.2"}, "eccentricity"},
      {{"--clearance", "0.01", "abc"}, "--clearance"},
      {{"--clearance", "0.01", "0.7"}, "less than the channel depth"},
      {{"--max-loss", "ten"}, "--max-loss"},
      {{"--max-loss", "-5%"}, "must not be negative"},
      {{"--method", "standard", "--die-constant", "-1"}, "--die-constant"},
  };
  for (const Case& c : cases) {
    const CliRun run = Run(With({"screw", "--model", "circumferential"}, c.arguments));
    EXPECT_EQ(run.status, 2) << c.words << ": " << run.err;
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
  }
  // A bad value exits with 2, as above; an unknown model or an option the subcommand does not have
  // exits with 1.
  const CliRun unknown = Run({"screw", "--model", "radial"});
  EXPECT_EQ(unknown.status, 1);
  // --back-pressure is the zone's, not an input here.
  const CliRun back = Run({"screw", "--back-pressure", "10"});
  EXPECT_EQ(back.status, 1);
}

TEST_F(ScrewCli, HelpListsTheScrewsInputsFromTheTable) {
  const CliRun help = Run({"screw", "--help"});
  ASSERT_EQ(help.status, 0);
  // Walking the table itself means a row added to it is checked here without an edit.
  for (const flightleak::ScrewInputRow& inputRow : flightleak::kScrewInputs) {
    EXPECT_NE(help.out.find("--" + std::string(inputRow.option)), std::string::npos)
        << inputRow.option;
  }
  for (const char* option : {"--clearance", "--melt-temp", "--flat-plate", "--model", "--case",
                             "--json", "--csv", "--units"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // Help must agree with the refusal of this option in the test above.
  EXPECT_EQ(help.out.find("--back-pressure"), std::string::npos);
  const CliRun top = Run({"--help"});
  EXPECT_NE(top.out.find("screw"), std::string::npos);
}

}  // namespace

namespace {

// A single run's --eccentricity, in either model: a Newtonian isothermal
// melt's pressure flow grows by 1 + 1.5 e^2, its drag flow not at all; the
// mean is per cm of flight length, as the run's own per-flight-length leakage.
TEST_F(ScrewCli, RunEccentricityGrowsTheNewtonianPressureFlow) {
  for (const std::string model : {"circumferential", "helical"}) {
    SCOPED_TRACE(model);
    // Runs the program without the subcommand and returns two leakages per flight length: the mean
    // over the circumference, then the case's own figure. The eccentricity is passed as text
    // because the message must repeat it as typed.
    const auto mean = [&](const std::string& back, const std::string& e) {
      const CliRun run = Run(With(With({"--no-report", "--model", model}, NewtonianMelt("0")),
                                  {"--back-pressure", back, "--eccentricity", e, "--json", "-"}));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.err.find("averaged over the circumference (eccentricity " + e + ")"),
                std::string::npos)
          << run.err;
      const json out = json::parse(run.out);
      EXPECT_EQ(out["eccentricity"]["value"].get<double>(), std::stod(e));
      return std::array<double, 2>{out["eccentricity"]["leakage_flow"][0].get<double>(),
                                   out["cases"][0]["leakage_flow_per_flight_length"].get<double>()};
    };
    // Without back pressure only drag flow is left, so the four runs separate the two flows, each
    // centred and at 0.5.
    const auto drag0 = mean("0", "0");
    const auto drag = mean("0", "0.5");
    const auto pressed0 = mean("50", "0");
    const auto pressed = mean("50", "0.5");
    // At zero eccentricity the mean must fall back to the case's own leakage.
    EXPECT_NEAR(drag0[0], drag0[1], 1e-12);
    EXPECT_NEAR(drag[0], drag0[0], 1e-9 * drag0[0]);
    // Back pressure lowers the leakage, so drag minus pressed leaves the pressure flow alone. Its
    // growth is 1 + 1.5 * 0.5^2 = 1.375.
    EXPECT_NEAR((drag[0] - pressed[0]) / (drag0[0] - pressed0[0]), 1.375, 1e-7);
  }
  const CliRun bad = Run({"--no-report", "--eccentricity", "1.5"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--eccentricity '1.5'"), std::string::npos) << bad.err;
}

}  // namespace
