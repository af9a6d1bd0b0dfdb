// The figures of `flightleak screw` as a user draws them: --plots after the
// run, `plot` of its JSON the same files, and the screw JSONs `plot`
// refuses.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace flightleak::testing_files;

// No display of any kind (kNoDisplay), in the C locale.
const std::string kNoDisplayC = kNoDisplay + std::string("LC_ALL=C");

const std::vector<std::string> kScrewFigures = {"leakage_share", "screw_characteristic",
                                                "wear_loss", "wear_temperature"};

// A worn 60 mm screw against a die, the land by the circumferential model
// (which every method solves), in SI units.
const std::vector<std::string> kZone = {"screw",
                                        "--barrel-diameter",
                                        "60mm",
                                        "--flight-width",
                                        "6mm",
                                        "--channel-depth",
                                        "3mm",
                                        "--zone-length",
                                        "480mm",
                                        "--screw-speed",
                                        "80",
                                        "--die-constant",
                                        "0.08",
                                        "--model",
                                        "circumferential",
                                        "--clearance",
                                        "0.1mm",
                                        "0.2mm",
                                        "0.3mm",
                                        "--characteristic",
                                        "3",
                                        "--max-loss",
                                        "5%",
                                        "--units",
                                        "si",
                                        "--jobs",
                                        "2"};

class ScrewPlotCli : public CliTest {
 protected:
  ScrewPlotCli() : CliTest("flightleak-screw-plot-cli") {}

  void ExpectFigureFiles(const fs::path& folder) const {
    std::vector<std::string> expected;
    for (const std::string& name : kScrewFigures) {
      expected.push_back(name + ".pdf");
      expected.push_back(name + ".png");
    }
    ASSERT_EQ(FolderEntries(folder), expected);
    for (const std::string& name : kScrewFigures) {
      EXPECT_EQ(PngSize(folder / (name + ".png")), std::make_pair(1600, 1000)) << name;
      EXPECT_EQ(ReadFile(folder / (name + ".pdf")).substr(0, 5), "%PDF-") << name;
    }
  }
};

TEST_F(ScrewPlotCli, PlotsAfterTheRunAndFromItsJson) {
  REQUIRE_FIGURES_MODULE();
  const CliRun run = Run(With(kZone, {"--plots", "figures", "--json", "screw.json"}), kNoDisplayC);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Figures written to figures (8 files)"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  ExpectFigureFiles(work_ / "figures");

  const CliRun plot = Run({"plot", "screw.json", "--plots", "again"}, kNoDisplayC);
  ASSERT_EQ(plot.status, 0) << plot.err;
  ExpectFigureFiles(work_ / "again");

  // With the JSON on standard output, nothing else goes there.
  const CliRun piped = Run(With(kZone, {"--plots", "piped", "--json", "-"}), kNoDisplayC);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const nlohmann::json pipedJson = nlohmann::json::parse(piped.out, nullptr, false);
  EXPECT_EQ(pipedJson.value("command", ""), "screw") << piped.out;
  ExpectFigureFiles(work_ / "piped");
}

TEST_F(ScrewPlotCli, RefusedFiguresAndFiles) {
  REQUIRE_FIGURES_MODULE();
  const CliRun run = Run(With(kZone, {"--json", "screw.json"}), kNoDisplayC);
  ASSERT_EQ(run.status, 0) << run.err;
  nlohmann::json broken = nlohmann::json::parse(ReadFile(work_ / "screw.json"));
  broken.erase("clearances");
  WriteFile(work_ / "broken.json", broken.dump());
  broken = nlohmann::json::parse(ReadFile(work_ / "screw.json"));
  broken["schema_version"] = 99;
  WriteFile(work_ / "future.json", broken.dump());
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"plot", "broken.json", "--plots", "r1"}, 2, "has no 'clearances'"},
      {{"plot", "future.json", "--plots", "r2"}, 2, "schema version 99"},
      {{"plot", "screw.json", "screw.json", "--plots", "r3"}, 2, "draws figures of its own"},
      {{"plot", "screw.json", "--plots", "r4", "--x", "clearance"}, 2, "--x and --family"},
      {With(kZone, {"--plots", ""}), 1, "the figures folder is empty"},
      {With(kZone, {"--figure-size", "page"}), 1, "--figure-size requires --plots"},
  };
  for (const Case& c : cases) {
    const CliRun refused = Run(c.arguments, kNoDisplayC);
    EXPECT_EQ(refused.status, c.status) << c.message << "\n" << refused.err;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
  }
  for (const char* folder : {"r1", "r2", "r3", "r4"}) {
    EXPECT_FALSE(fs::exists(work_ / folder)) << folder;
  }
}

// The screw's outputs are checked as the single run's are, before the zone
// is calculated (nothing printed, nothing written, every file as it was):
// two that name one file, a figure among them, are a usage error (1); an
// output that cannot be written where it is asked for, the figures' folder a
// file or a pipe where a figure goes, an output failure (3).
TEST_F(ScrewPlotCli, OutputsAreCheckedBeforeTheZoneIsCalculated) {
  WriteFile(work_ / "existing.txt", "not a folder\n");
  WriteFile(work_ / "in.toml", "# an input\n");
  fs::create_directory(work_ / "figs");
  WriteFile(work_ / "figs" / "wear_loss.png", "an old figure\n");
  fs::create_directory(work_ / "piped");
  ASSERT_EQ(::mkfifo((work_ / "piped" / "leakage_share.pdf").c_str(), 0600), 0);
  fs::create_directory(work_ / "adir");
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } cases[] = {
      {{"--plots", "existing.txt"},
       3,
       "flightleak screw: --plots: existing.txt is not a folder (it is a regular file)\n"},
      {{"--plots", "piped"}, 3, "--plots: piped/leakage_share.pdf"},
      {{"--json", "adir", "--plots", "figs"}, 3, "--json: adir"},
      {{"--json", "figs/wear_loss.png", "--plots", "figs"},
       1,
       "--json and --plots (wear_loss.png) name the same file"},
      {{"--csv", "./figs//leakage_share.pdf", "--plots", "figs/"},
       1,
       "--csv and --plots (leakage_share.pdf) name the same file"},
      {{"--json", "o.json", "--csv", "./o.json"}, 1, "--json and --csv name the same file"},
      {{"--json", "-", "--csv", "-"}, 1, "--json and --csv cannot both go to standard output"},
      {{"--inputs", "in.toml", "--csv", "in.toml"},
       1,
       "an output cannot replace the command's input"},
  };
  const std::vector<std::string> entries = FolderEntries(work_);
  for (const auto& c : cases) {
    const std::string shown = c.arguments[0] + " " + c.arguments[1];
    const CliRun run = Run(With(kZone, c.arguments), kNoDisplayC);
    EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(FolderEntries(work_), entries) << shown;
    EXPECT_EQ(FolderEntries(work_ / "figs"), std::vector<std::string>{"wear_loss.png"}) << shown;
    EXPECT_EQ(ReadFile(work_ / "figs" / "wear_loss.png"), "an old figure\n") << shown;
    EXPECT_EQ(ReadFile(work_ / "existing.txt"), "not a folder\n") << shown;
    EXPECT_EQ(ReadFile(work_ / "in.toml"), "# an input\n") << shown;
  }
}

// The normal path through the same checks: an existing folder with an old
// figure and a file of another name, the JSON and CSV beside it; the old
// figure is drawn anew, the other file stays.
TEST_F(ScrewPlotCli, FiguresReplaceTheirOldFilesAndLeaveOthers) {
  REQUIRE_FIGURES_MODULE();
  fs::create_directory(work_ / "figures");
  WriteFile(work_ / "figures" / "wear_loss.png", "an old figure\n");
  WriteFile(work_ / "figures" / "notes.txt", "mine\n");
  const CliRun run =
      Run(With(kZone, {"--plots", "figures", "--json", "figures/screw.json", "--csv", "screw.csv"}),
          kNoDisplayC);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(work_ / "figures" / "notes.txt"), "mine\n");
  EXPECT_EQ(PngSize(work_ / "figures" / "wear_loss.png"), std::make_pair(1600, 1000));
  EXPECT_EQ(nlohmann::json::parse(ReadFile(work_ / "figures" / "screw.json")).value("command", ""),
            "screw");
  EXPECT_EQ(ReadFile(work_ / "screw.csv").substr(0, 9), "clearance");
  fs::remove(work_ / "figures" / "notes.txt");
  fs::remove(work_ / "figures" / "screw.json");
  ExpectFigureFiles(work_ / "figures");
}

}  // namespace
