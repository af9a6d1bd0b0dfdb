// The figures of `flightleak screw` as a user draws them: --plots after the
// run, `plot` of its JSON the same files, and the screw JSONs `plot`
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace flightleak::testing_files;

#ifdef FLIGHTLEAK_FIGURES_MODULE
#define REQUIRE_FIGURES_MODULE()
#else
#define REQUIRE_FIGURES_MODULE() GTEST_SKIP() << "built without the figures module"
#endif

// No display of any kind; Qt's libraries hold memory for good.
constexpr char kNoDisplay[] =
    "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ASAN_OPTIONS=detect_leaks=0 LC_ALL=C";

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

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST_F(ScrewPlotCli, PlotsAfterTheRunAndFromItsJson) {
  REQUIRE_FIGURES_MODULE();
  const CliRun run = Run(With(kZone, {"--plots", "figures", "--json", "screw.json"}), kNoDisplay);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Figures written to figures (8 files)"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  ExpectFigureFiles(work_ / "figures");

  const CliRun plot = Run({"plot", "screw.json", "--plots", "again"}, kNoDisplay);
  ASSERT_EQ(plot.status, 0) << plot.err;
  ExpectFigureFiles(work_ / "again");

  // With the JSON on standard output, nothing else goes there.
  const CliRun piped = Run(With(kZone, {"--plots", "piped", "--json", "-"}), kNoDisplay);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const nlohmann::json pipedJson = nlohmann::json::parse(piped.out, nullptr, false);
  EXPECT_EQ(pipedJson.value("command", ""), "screw") << piped.out;
  ExpectFigureFiles(work_ / "piped");
}

TEST_F(ScrewPlotCli, RefusedFiguresAndFiles) {
  REQUIRE_FIGURES_MODULE();
  const CliRun run = Run(With(kZone, {"--json", "screw.json"}), kNoDisplay);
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
    const CliRun refused = Run(c.arguments, kNoDisplay);
    EXPECT_EQ(refused.status, c.status) << c.message << "\n" << refused.err;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
  }
  for (const char* folder : {"r1", "r2", "r3", "r4"}) {
    EXPECT_FALSE(fs::exists(work_ / folder)) << folder;
  }
}

}  // namespace
