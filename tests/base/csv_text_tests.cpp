// The CSV splitter every CSV reader of the program uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CsvText.h"

namespace flightleak {
namespace {

TEST(CsvText, SplitsFieldsAndUnquotesThem) {
  const struct {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b,,c", {"a", "b", "", "c"}},
      {",", {"", ""}},
      {" a , b ", {" a ", " b "}},  // blanks are the reader's to trim
      {"\"oscillation;last_march\",1", {"oscillation;last_march", "1"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"\"", {""}},
      {"x\"y\",z", {"xy", "z"}},  // a quote inside a field opens a quoted part
      {"\"open,to the end", {"open,to the end"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCsvLine(c.line), c.fields) << c.line;
  }
}

TEST(CsvText, SplitsLinesAtEitherLineEnd) {
  const struct {
    const char* text;
    bool skipEmpty;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", false, {}},
      {"a\nb\n", false, {"a", "b"}},
      {"a\r\nb", false, {"a", "b"}},
      {"a\n\nb\r\n\r\n", false, {"a", "", "b", ""}},
      {"a\n\nb\r\n\r\n", true, {"a", "b"}},
      {"a\rb\n", false, {"a\rb"}},  // a carriage return alone ends no line
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvLines(c.text, c.skipEmpty), c.lines) << c.text;
  }
}

}  // namespace
}  // namespace flightleak
