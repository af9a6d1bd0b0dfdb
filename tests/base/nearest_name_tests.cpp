// The guess behind "did you mean ...?" of the command line and the Python
// module.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/NearestName.h"

namespace flightleak {
namespace {

TEST(NearestName, NamesTheOneNearNameOrNone) {
  const std::vector<std::string> keywords = {"clearance", "screw_speed", "melt_temp", "barrel_temp",
                                             "a1",        "a11",         "a12"};
  const struct {
    const char* typed;
    std::optional<std::string> meant;
  } cases[] = {
      {"clearence", "clearance"},      // one substitution
      {"claerance", "clearance"},      // a swap of neighbours counts one
      {"clearnce", "clearance"},       // one deletion
      {"screw_sped", "screw_speed"},   // one insertion
      {"melt_tmp", "melt_temp"},       // nearer to melt_temp than to barrel_temp
      {"scerw_spede", "screw_speed"},  // two edits in a long name
      {"clearance", "clearance"},      // a known name is its own nearest
      {"a13", std::nullopt},           // a11 and a12 equally near
      {"a3", std::nullopt},            // one edit is not less than half of 2 characters
      {"xyzzy", std::nullopt},         // nothing near
      {"bar", "barrel_temp"},          // the only name that begins with it
      {"ba", std::nullopt},            // too short to begin a name
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NearestName(c.typed, keywords), c.meant) << c.typed;
  }
}

TEST(NearestName, ComparesOptionsWithoutTheirDashesAndValue) {
  const std::vector<std::string> options = {"--clearance", "--screw-speed", "--jobs"};
  EXPECT_EQ(NearestName("--clearence=0.1", options), "--clearance");
  EXPECT_EQ(NearestName("-jbos", options), "--jobs");
  EXPECT_EQ(NearestName("--", options), std::nullopt);
}

}  // namespace
}  // namespace flightleak
