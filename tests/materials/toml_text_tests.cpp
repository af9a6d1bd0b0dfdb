// The nesting guard of the program's TOML files against the TOML library
// itself: random TOML, and deep and long forms of every kind behind every
// kind of string.
#include <gtest/gtest.h>

#include <toml++/toml.h>
#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "base/Inputs.h"
#include "materials/InputsFile.h"
#include "materials/Material.h"
#include "materials/TomlText.h"

using namespace flightleak;

namespace {

std::string Repeated(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t k = 0; k < times; ++k) {
    out += text;
  }
  return out;
}

// How deep a parsed value nests: an array or a table is one level more than
// the deepest value in it.
std::size_t Depth(const toml::node& node) {
  std::size_t deepest = 0;
  if (const toml::table* table = node.as_table()) {
    for (const auto& [key, child] : *table) {
      deepest = std::max(deepest, Depth(child) + 1);
    }
    return std::max<std::size_t>(deepest, 1);
  }
  if (const toml::array* array = node.as_array()) {
    for (const toml::node& child : *array) {
      deepest = std::max(deepest, Depth(child) + 1);
    }
    return std::max<std::size_t>(deepest, 1);
  }
  return 0;
}

std::size_t DocumentDepth(const toml::table& root) {
  std::size_t deepest = 0;
  for (const auto& [key, child] : root) {
    deepest = std::max(deepest, Depth(child));
  }
  return deepest;
}

// Random TOML, valid and not: keys bare, quoted and dotted, table headers and
// arrays of tables, values of every kind nested at random, strings of the
// four kinds holding quotes, dots, brackets, escapes and comment signs, and
// now and then a fragment that breaks the grammar.
class RandomToml {
 public:
  explicit RandomToml(unsigned seed) : random_(seed) {}

  std::string Document() {
    std::string out;
    const int statements = Pick(1, 8);
    for (int s = 0; s < statements; ++s) {
      const int kind = Pick(0, 9);
      if (kind == 0) {
        out += "[" + Key(Pick(1, 6)) + "]";
      } else if (kind == 1) {
        out += "[[" + Key(Pick(1, 6)) + "]]";
      } else if (kind == 2) {
        out += "# " + StringText();
      } else {
        out += Key(Pick(1, 8)) + Pick({" = ", "=", " =  "}) + Value(Pick(0, 10));
      }
      if (Pick(0, 6) == 0) {
        out += Noise();
      }
      out += Pick({"\n", "\n", "\r\n", "  # '''\n", "\n\n"});
    }
    return out;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string Pick(std::initializer_list<const char*> options) {
    return options.begin()[Pick(0, static_cast<int>(options.size()) - 1)];
  }

  std::string Key(int parts) {
    std::string out;
    for (int p = 0; p < parts; ++p) {
      if (p > 0) {
        out += Pick({".", ".", " . ", ". ", " ."});
      }
      switch (Pick(0, 5)) {
        case 0:
          out += "\"" + Pick({"a.b", "]", "k", "x'y", "\\\"q", "{"}) + std::string("\"");
          break;
        case 1:
          out += "'" + Pick({"a.b", "[", "k", "\"", "..."}) + std::string("'");
          break;
        case 2:
          out += Pick({"1", "2", "10", "007"});
          break;
        default:
          out += Pick({"a", "b", "key", "a_b", "x-y", "K9"});
          break;
      }
    }
    return out;
  }

  std::string StringText() {
    std::string out;
    const int pieces = Pick(0, 6);
    for (int k = 0; k < pieces; ++k) {
      out += Pick({"a", ".", "a.b.c", "[", "]", "{", "}", "#", "=", ",", " ", "\\\\", "\\\"", "\\n",
                   "'", "''", "\"", "\"\"", "\\u00e9"});
    }
    return out;
  }

  std::string String() {
    const std::string text = StringText();
    std::string clean;  // what a single-line string of its kind may hold
    switch (Pick(0, 3)) {
      case 0:  // basic: no bare quote, no lone backslash
        for (std::size_t k = 0; k < text.size(); ++k) {
          if (text[k] == '\\') {
            clean += text.substr(k, 2);
            ++k;
          } else if (text[k] != '"') {
            clean += text[k];
          }
        }
        return "\"" + clean + "\"";
      case 1:  // literal: no apostrophe
        for (const char c : text) {
          if (c != '\'') {
            clean += c;
          }
        }
        return "'" + clean + "'";
      case 2:  // multi-line basic, ended by up to two quotes more
        return "\"\"\"" + Pick({"", "\n", "\\\n  "}) + text + Pick({"", "\\\"", "\n"}) +
               Pick({"\"\"\"", "\"\"\"\"", "\"\"\"\"\""});
      default:  // multi-line literal, ended by up to two quotes more
        return "'''" + Pick({"", "\n"}) + text + Pick({"", "\n", "\"\"\""}) +
               Pick({"'''", "''''", "'''''"});
    }
  }

  std::string Value(int depth) {
    const int kind = depth <= 0 ? Pick(0, 3) : Pick(0, 7);
    switch (kind) {
      case 0:
        return Pick({"1", "-17", "1.5", "6.02e23", "-0.5e-3", "inf", "nan", "0x1f", "1_000.25"});
      case 1:
        return Pick({"true", "1979-05-27", "1979-05-27T07:32:00.999Z", "1979-05-27 07:32:00.5",
                     "07:32:00.25"});
      case 2:
      case 3:
        return String();
      case 4:
      case 5: {
        std::string out = "[";
        const int items = Pick(0, 3);
        for (int k = 0; k < items; ++k) {
          out += (k > 0 ? Pick({",", ", ", ",\n  ", " , # ]]\n"}) : "") + Value(depth - 1);
        }
        return out + Pick({"]", ",]", "\n]"});
      }
      default: {
        std::string out = "{";
        const int items = Pick(0, 3);
        for (int k = 0; k < items; ++k) {
          out += (k > 0 ? ", " : " ") + Key(Pick(1, 4)) + " = " + Value(depth - 1);
        }
        return out + " }";
      }
    }
  }

  std::string Noise() {
    return Pick({"'", "\"", "'''", "\"\"\"", "''''''", "\"\"\"\"\"\"", "\\", "[", "}", "]", ".",
                 "=", "{a.b.c.d = 1", "'''a''''", "\"\"\"a\"\"\"\"\""});
  }

  std::mt19937 random_;
};

}  // namespace

// Whatever the TOML library builds from a text, the guard counted at least
// as deep. The texts are small, so the library parses all of them safely.
TEST(TomlNesting, TheBoundHoldsForRandomToml) {
  RandomToml random(20270102);
  int parsed = 0;
  for (int document = 0; document < 6000; ++document) {
    const std::string text = random.Document();
    toml::table root;
    try {
      root = toml::parse(std::string_view(text), std::string_view("random.toml"));
    } catch (const toml::parse_error&) {
      continue;
    }
    ++parsed;
    EXPECT_LE(DocumentDepth(root), TomlNestingBound(text)) << text;
  }
  // The generator must give the library mostly valid TOML to compare with.
  EXPECT_GT(parsed, 2000);
}

// Nesting as deep as this overflows the stack in the TOML library, whatever
// string comes before it: each form is refused behind each opening.
TEST(TomlNesting, DeepFormsAreRefusedBehindAnyString) {
  constexpr std::size_t kLong = 200000;
  const std::string forms[] = {
      Repeated("a.", kLong) + "a = 1",
      Repeated("a . ", kLong) + "a = 1",
      Repeated("\"a\".", kLong) + "a = 1",
      Repeated("'a'.", kLong) + "a = 1",
      Repeated("1.", kLong) + "1 = 1",
      "[" + Repeated("a.", kLong) + "a]",
      "[[" + Repeated("a.", kLong) + "a]]",
      "k = " + Repeated("[", kLong) + Repeated("]", kLong),
      "k = " + Repeated("[\n", kLong) + Repeated("]", kLong),
      "k = " + Repeated("{a = ", kLong) + "1" + Repeated("}", kLong),
      "k = " + Repeated("{a.b = [", kLong / 2) + "1" + Repeated("]}", kLong / 2),
      "k = {" + Repeated("a.", kLong) + "a = 1}",
      "k = [{" + Repeated("a.", kLong) + "a = 1}]",
  };
  // Openings that end where the TOML library ends them: the dotted key or
  // bracket after them is read, not skipped as part of a string or comment.
  const std::string openings[] = {
      "",
      "x = {y='''a'''', ",
      "x = {y='''a''''', ",
      "x = {y=\"\"\"a\"\"\"\", ",
      "x = {y=\"\"\"a\"\"\"\"\", ",
      "x = {y=\"\"\"a\\\"\"\"\", ",
      "x = {y='''''', ",
      "x = {y=\"\\\\\", ",
      "x = {y='\\', ",
      "x = {y=\"#\", ",
      "x = '''\n'\"#\n''''\n",
      "x = \"\"\"\n'''\n\"\"\"\n",
      "x = 'a' # \"\n",
      "\"x\" = 1\n",
  };
  for (const std::string& opening : openings) {
    for (const std::string& form : forms) {
      const std::string text = opening + form + "\n";
      // Not parsed here: the TOML library would overflow the stack.
      EXPECT_GT(TomlNestingBound(text), kMaxTomlNesting)
          << opening << " then " << form.substr(0, 40);
    }
  }
  // Through the readers of both kinds of file.
  const std::string crash = "x = {y='''a'''', " + Repeated("a.", kLong) + "a = 1}\n";
  EXPECT_THROW((void)ParseMaterial(crash, "crash.toml"), MaterialFileError);
  EXPECT_THROW((void)ParseInputsFile(crash, "crash.toml"), InputsFileError);
}

// Strings and comments full of dots and brackets, numbers and dates in long
// arrays, and many keys side by side do not count as nesting.
TEST(TomlNesting, WhatDoesNotNestIsNotCounted) {
  const struct {
    std::string text;
    std::size_t bound;
  } cases[] = {
      {"a = 1\nb = 2.5\n", 0},
      {"a.b = 1\n", 1},
      {"a = [" + Repeated("1.5, 1979-05-27T07:32:00.25, ", 100) + "]\n", 1},
      {"a = [\n" + Repeated("  2.5,  # a.b.c [ {\n", 100) + "]\n", 1},
      {"a = {" + Repeated("b.c = 1, ", 100) + "d = 2}\n", 2},
      {"s = '''" + Repeated("x.[{", 100) + "''''\nt = 1\n", 0},
      {"s = \"\"\"" + Repeated("\\\".{[", 100) + "\"\"\"\"\"\n", 0},
      {"[viscosity]\na0 = 1.5\n[window]\ntemperature_C = [150.5, 250.5]\n", 2},
      {"[[a.b]]\nc.d = 1\n", 5},
      {"# " + Repeated("a.[{", 100) + "\nx = 1\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TomlNestingBound(c.text), c.bound) << c.text;
  }
}

// A key given twice is named as the file writes it: the TOML library's own
// message garbles a quoted key ("clclearance").
TEST(TomlText, AKeyGivenTwiceIsNamedAsWritten) {
  const struct {
    std::string text;
    std::string named;  // in the message
  } cases[] = {
      {"clearance = 0.01\nclearance = 0.02\n", "existing floating-point 'clearance'"},
      {"clearance = 0.01\n\"clearance\" = 0.02\n", "existing floating-point '\"clearance\"'"},
      {"clearance = 0.01\n  'clearance'  = 1 # again\n", "existing floating-point ''clearance''"},
      {"\"a.b\" = 1\n\"a.b\" = 2\n", "existing integer '\"a.b\"'"},
      {"x = {a = 1, \"a\" = 2}\n", "existing integer '\"a\"'"},
      {"x = {\"y\" = 1, b = {c = 2, \"c\" = 3}}\n", "existing integer '\"c\"'"},
      {"[viscosity]\na0 = 1\n[ \"viscosity\" ]\n", "existing table '\"viscosity\"'"},
      {"[[a]]\n[ \"a\" ]\n", "existing array '\"a\"' as table"},
      {"a = {b = 1}\n[a . \"c\"]\n", "cannot insert 'a . \"c\"' into existing inline table"},
  };
  for (const auto& c : cases) {
    try {
      (void)ParseTomlText(c.text, "twice.toml", "");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const TomlTextError& error) {
      EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos)
          << error.what() << "\nfor: " << c.text;
    }
  }
  // Through the readers of both kinds of file.
  EXPECT_THROW((void)ParseInputsFile("clearance = 1\n\"clearance\" = 2\n", "i.toml"),
               InputsFileError);
  try {
    (void)ParseInputsFile("clearance = 1\n\"clearance\" = 2\n", "i.toml");
  } catch (const InputsFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "i.toml:2: Error while parsing key-value pair: cannot redefine existing integer "
              "'\"clearance\"'");
  }
}

// A float that underflows would reach the calculation as 0 or as a
// subnormal number: refused at its place, in any table or array; an exact
// zero in any spelling, and small normal numbers, stay.
TEST(TomlText, FloatsThatUnderflowAreRefusedAtTheirPlace) {
  const struct {
    const char* text;
    const char* refusal;  // "" when the text is read
  } kCases[] = {
      {"back_pressure = 1e-400\n", "u.toml:1: back_pressure: the value is too small"},
      {"back_pressure = -2.5E-330\n", "u.toml:1: back_pressure: the value is too small"},
      {"density = 4e-320\n", "u.toml:1: density: the value is too small"},
      {"# caf\xc3\xa9\nclearance = 0.01 # \xc3\xa9\na0 = 1_0e-400\n",
       "u.toml:3: a0: the value is too small"},
      {"[viscosity]\nname = \"\xc3\xa9\xc3\xa9\"\na1 = 0.0\na2 = 3e-999\n",
       "u.toml:4: a2: the value is too small"},
      {"range = [1.0, 1e-400]\n", "u.toml:1: range: the value is too small"},
      {"t = {x = \"\xc3\xa9\", y = 1e-400}\n", "u.toml:1: y: the value is too small"},
      {"back_pressure = 0.0\n", ""},
      {"back_pressure = -0e-400\n", ""},
      {"back_pressure = 0.000e5\n", ""},
      {"back_pressure = 1e-300\n", ""},
      {"back_pressure = 2.2250738585072014e-308\n", ""},  // the smallest normal double
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    if (c.refusal[0] == '\0') {
      EXPECT_NO_THROW((void)ParseTomlText(c.text, "u.toml", ""));
      continue;
    }
    try {
      (void)ParseTomlText(c.text, "u.toml", "");
      ADD_FAILURE() << "read";
    } catch (const TomlTextError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.refusal, 0), 0u) << error.what();
    }
  }
  // Through both kinds of file.
  EXPECT_THROW((void)ParseInputsFile("back_pressure = 1e-400\n", "i.toml"), InputsFileError);
  try {
    (void)ParseMaterial("name = \"m\"\ndensity = 1e-400\n", "m.toml");
    ADD_FAILURE() << "read";
  } catch (const MaterialFileError& error) {
    EXPECT_NE(std::string(error.what()).find("m.toml:2: density: the value is too small"),
              std::string::npos)
        << error.what();
  }
}

// An inputs file names the clearance model by its name; any other value is
// refused at its place, a name near one with the one meant.
TEST(InputsFile, TheModelKeyTakesAModelsName) {
  EXPECT_FALSE(ParseInputsFileContents("clearance = 0.02\n", "i.toml").model.has_value());
  const InputsFileContents helical =
      ParseInputsFileContents("model = \"helical\"\nhelix_angle = 30\n", "i.toml");
  EXPECT_EQ(helical.model, ClearanceModel::Helical);
  EXPECT_EQ(helical.values[static_cast<std::size_t>(InputOfKey("helix_angle"))], 30.0);
  EXPECT_EQ(ParseInputsFileContents("model = \"circumferential\"\n", "i.toml").model,
            ClearanceModel::Circumferential);
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"model = \"helcal\"\n",
       "i.toml:1: model: no model is called 'helcal'; the models are 'circumferential' and "
       "'helical'; did you mean 'helical'?"},
      {"model = \"spiral\"\n",
       "i.toml:1: model: no model is called 'spiral'; the models are 'circumferential' and "
       "'helical'"},
      {"model = 2\n", "i.toml:1: model: must be a text, 'circumferential' or 'helical'"},
      {"helix_angle = 0\n",
       "i.toml:1: helix_angle: the helix angle of the flight is 0 deg: "
       "a helix angle must be above 0 and at most 90 deg"},
      {"mode = \"helical\"\n", "; the keys are: barrel_diameter, "},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.text);
    try {
      (void)ParseInputsFileContents(row.text, "i.toml");
      ADD_FAILURE() << "accepted";
    } catch (const InputsFileError& error) {
      EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << error.what();
    }
  }
  try {
    (void)ParseInputsFile("mode = 1\n", "i.toml");
    ADD_FAILURE() << "accepted";
  } catch (const InputsFileError& error) {
    EXPECT_TRUE(std::string(error.what()).ends_with(", helix_angle, down_channel_gradient, model"))
        << error.what();
  }
}
