/*
 * Builds options on a CLI11 app and holds the text rules that go with them. The Add functions bind
 * an option to a variable of the caller, which has to outlive the parse, and return the option for
 * further setup. The defaults set here are text for the help; they do not fill the variable when
 * the option is absent. SetChoices writes the accepted words into the type name and OptionChoices
 * splits them out again, so both must keep one format. After a failed parse, ParseFailureStatus
 * looks for a name near an argument that was not taken.
 */
#include "cli/CommonOptions.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "solver/Calculation.h"
#include "solver/Method.h"

namespace flightleak::cli {

namespace {

// The type names of an input: one value (that may carry a unit), or a list
// of values and ranges.
constexpr char kInputTextType[] = "VALUE";
// The capitals and colons keep OptionChoices from taking this for a list of accepted words.
constexpr char kInputListType[] = "VALUE|A:B:N ...";

}  // namespace

// The index is not checked, so k must be below kInputCount; the same holds for
// InputOptionDescription.
std::string InputOptionName(std::size_t k) {
  return std::string("--") + kInputs[k].option;
}

std::string InputOptionDescription(std::size_t k) {
  const InputRow& field = kInputs[k];
  // The captions of the process inputs carry their units; a coefficient says
  // what it weighs in the viscosity model.
  if (!field.editable) {
    return std::string("viscosity coefficient ") + field.caption + ", " + field.meaning;
  }
  // An input without a further explanation has an empty meaning, not a null one, since its first
  // character is read here; the caption then stands without a colon.
  return *field.meaning == 0 ? std::string(field.caption)
                             : std::string(field.caption) + ": " + field.meaning;
}

// Tries the text again with the decimal separators exchanged, to tell a wrong separator from text
// that is no number at all. It expects text that has already failed to read as a number.
std::string NotANumberReason(std::string_view text, char separator) {
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    return "no number given";
  }
  const char other = separator == '.' ? ',' : '.';
  std::string swapped(text);
  // With '.' as separator, "0,2 mm" becomes "0.2 mm". The unit stays in this copy because the
  // message offers it as the text to write.
  std::replace(swapped.begin(), swapped.end(), other, separator);
  // The number alone, without a unit after it.
  const std::size_t end = swapped.find_first_not_of("0123456789+-.,eE ");
  // For "0.2 mm" the cut falls at the 'm' and leaves "0.2 " with its space. When nothing follows
  // the number, end is npos and substr keeps the whole text.
  const std::string number = swapped.substr(0, end);
  const std::string rule = "a number is digits with an optional sign, '" +
                           std::string(1, separator) +
                           "' as decimal separator and an exponent, then an optional unit";
  // Both tests are needed: "5 xyz" has a readable number in front but no wrong separator, so the
  // settings are not to blame and the general rule is given instead.
  if (std::string(text).find(other) != std::string::npos && ParseNumberText(number, separator)) {
    return std::string("not a number here: the number settings (LC_NUMERIC) take '") + separator +
           "' as decimal separator, not '" + other + "' (write " + swapped + ")";
  }
  return "not a number: " + rule;
}

CLI::Option* SetChoices(CLI::Option* option, const std::vector<std::string>& choices) {
  std::string typeName;
  for (const std::string& choice : choices) {
    typeName += (typeName.empty() ? "" : "|") + choice;
  }
  // The maximum is read now, so a caller that wants a single value must call expected(1) before
  // SetChoices, or the help shows " ..." after the choices.
  if (option->get_expected_max() > 1) {
    typeName += " ...";
  }
  // No description: the choices are the type name, not a note after it.
  return option->check(CLI::IsMember(choices).description(""))->type_name(typeName);
}

// Works on the type name alone, so a later type_name call on the option, or a check whose
// description CLI11 adds to the type name, changes what is found here.
std::vector<std::string> OptionChoices(const CLI::Option& option) {
  std::string typeName = option.get_type_name();
  if (typeName.ends_with(" ...")) {
    typeName.resize(typeName.size() - 4);
  }
  std::vector<std::string> choices;
  std::size_t at = 0;
  // For "report|si|us" (12 characters) the pieces end at 6, 9 and 12, and at = 13 then stops the
  // loop. An empty type name still enters once, gives an empty piece and returns no choices.
  while (at <= typeName.size()) {
    const std::size_t end = std::min(typeName.find('|', at), typeName.size());
    const std::string choice = typeName.substr(at, end - at);
    if (choice.empty() ||
        choice.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
      return {};  // a placeholder such as FILE|NAME, not the values themselves
    }
    choices.push_back(choice);
    at = end + 1;
  }
  return choices;
}

std::array<CLI::Option*, kInputCount> AddInputOptions(CLI::App& app,
                                                      std::array<std::string, kInputCount>& texts,
                                                      char separator) {
  std::array<CLI::Option*, kInputCount> options{};
  for (std::size_t k = 0; k < kInputCount; ++k) {
    // The value is kept as text so that it can carry a unit, and an input that was not given
    // leaves its text untouched. The returned array has the index order of kInputs.
    options[k] = app.add_option(InputOptionName(k), texts[k], InputOptionDescription(k))
                     ->default_str(DefaultText(kInputs[k], separator))
                     ->type_name(kInputTextType);
  }
  return options;
}

std::array<CLI::Option*, kInputCount> AddInputListOptions(
    CLI::App& app, std::array<std::vector<std::string>, kInputCount>& texts) {
  std::array<CLI::Option*, kInputCount> options{};
  for (std::size_t k = 0; k < kInputCount; ++k) {
    // Each option takes at least one and up to 1048576 values, so a list can follow the option
    // name directly, separated by spaces.
    options[k] = app.add_option(InputOptionName(k), texts[k], InputOptionDescription(k))
                     ->default_str(DefaultText(kInputs[k]))
                     ->type_name(kInputListType)
                     ->expected(1, 1 << 20);
  }
  return options;
}

CLI::Option* AddMaterialOption(CLI::App& app, std::string& path) {
  return app
      .add_option("--material", path,
                  "material file (TOML) or the name of a material that comes with the program, "
                  "e.g. default: its density, specific heat, conductivity and six coefficients "
                  "for every input not given")
      ->type_name("FILE|NAME");
}

CLI::Option* AddInputsFileOption(CLI::App& app, std::string& path) {
  // Only the path is stored here. The order of precedence that the help promises has to be carried
  // out by the code that reads the file.
  return app
      .add_option(
          "--inputs", path,
          "inputs file (TOML): a key per input, named as its option with underscores "
          "(clearance = \"0.2 mm\", screw_speed = 60), a number in the unit of its "
          "description or a text with its unit; options on the command line win over it, and it "
          "wins over --material")
      ->type_name("FILE");
}

CLI::Option* AddUnitsOption(CLI::App& app, std::string& name, const std::string& outputs) {
  // The outputs text lands between "units of " and a colon, so it should be a phrase that reads on
  // from there.
  return SetChoices(
             app.add_option(
                 "--units", name,
                 "units of " + outputs +
                     ": report (those of the results file), si (mm, bar, degC, Pa.s, W/(m.K), "
                     "kJ/(kg.K), kg/m3) or us (in, psi, degF, lbf.s/in2); input values may "
                     "carry their own unit either way"),
             {"report", "si", "us"})
      ->default_str("report");
}

CLI::Option* AddMaxMeltTempOption(CLI::App& app, std::string& text) {
  return app
      .add_option("--max-melt-temp", text,
                  "degradation limit of the melt (\u2103 unless a unit is given): a case whose "
                  "melt gets hotter is flagged with the max_melt_temp warning")
      ->type_name("TEMP");
}

std::optional<int> ReadWholeNumberText(std::string_view text, int low, int high) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  text.remove_prefix(first);
  // For " +12 " the prefix step leaves "+12 ", whose last non-space is at 2, so 4 - 1 - 2 = 1
  // character goes. The early return above guarantees that there is a non-space to find.
  text.remove_suffix(text.size() - 1 - text.find_last_not_of(' '));
  // std::from_chars takes a minus sign but no plus, so the plus is removed by hand. Without the
  // check for a following minus, "+-3" would then read as -3.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') {
      return std::nullopt;  // "+-3"
    }
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses leftovers, such as the ".5" of "12.5", and ec catches numbers too large
  // for int. A lone "+" is empty by now and fails as well.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

namespace {

// A template because the limit is bound either as an int or as a text, while the help stays the
// same for both.
template <class Value>
CLI::Option* AddMaxMarches(CLI::App& app, Value& value) {
  return app
      .add_option("--max-marches", value,
                  "most marches along the land for one case (" + std::to_string(kMinMarchLimit) +
                      " to " + std::to_string(kMaxMarchLimit) +
                      "); the default is the standard method's limit, more lets a slow "
                      "leakage-flow iteration continue")
      ->default_str(std::to_string(kFlowIterationLimit))
      ->type_name("N");
}

}  // namespace

CLI::Option* AddMaxMarchesOption(CLI::App& app, int& limit) {
  // Read by the one rule, then handed to CLI11 as the plain number.
  return AddMaxMarches(app, limit)
      ->transform(CLI::Validator(
          [](std::string& text) -> std::string {
            const std::optional<int> value =
                ReadWholeNumberText(text, kMinMarchLimit, kMaxMarchLimit);
            if (!value) {
              return "a whole number from " + std::to_string(kMinMarchLimit) + " to " +
                     std::to_string(kMaxMarchLimit) + ", not '" + text + "'";
            }
            text = std::to_string(*value);
            // To CLI11 an empty string means the value is accepted; other text is the error
            // message.
            return std::string();
          },
          "", "whole number"));
}

CLI::Option* AddMaxMarchesOption(CLI::App& app, std::string& text) {
  return AddMaxMarches(app, text);
}

CLI::Option* AddRefineFlag(CLI::App& app, bool& refine, const std::string& result) {
  // The result text is joined on after "separately, ", so it must continue that sentence.
  return app.add_flag("--refine", refine,
                      "also estimate the accuracy of both cases: solve them again with the search "
                      "tolerances tightened 1e4-fold, refining along the land (20x40, 20x80, "
                      "20x160) and across the clearance (20x160, 40x160, 80x160) separately, " +
                          result);
}

CLI::Option* AddMethodOption(CLI::App& app, std::vector<std::string>& names, bool several) {
  const std::string what =
      several ? "the methods each point is calculated with, in this order: " : "the method: ";
  const std::string after = several
                                ? "; with any but standard alone, a method column names each row's"
                                : "; the results file has the same format either way, "
                                  "but for one line after the inputs that names any method "
                                  "but the standard one";
  // The help text and the accepted names are built in the same loop from Methods(), so a method
  // added there appears in both.
  std::string choices;
  std::vector<std::string> known;
  const std::span<const CaseMethod* const> methods = Methods();
  for (std::size_t k = 0; k < methods.size(); ++k) {
    const MethodTraits& t = methods[k]->Traits();
    if (k > 0) {
      // Gives "a, b or c": the last name is joined by " or ", those between by a comma.
      choices += k + 1 == methods.size() ? " or " : ", ";
    }
    choices += std::string(t.name) + " (" + std::string(t.help) + ")";
    known.emplace_back(t.name);
  }
  CLI::Option* option = app.add_option("--method", names, what + choices + after);
  // CLI11 lets an option bound to a vector take many values. This limits it to one and has to come
  // before SetChoices, which reads the maximum.
  if (!several) {
    option->expected(1)->default_str(MethodName(kDefaultMethod));
  }
  return SetChoices(option, known);
}

CLI::Option* AddModelOption(CLI::App& app, std::vector<std::string>& names, bool several) {
  const std::string what =
      several ? "the clearance models each point is calculated with, in this order: "
              : "the clearance model: ";
  const std::string after =
      several ? "; with any but circumferential alone, a model column names each row's"
              : "; a results file of any but the circumferential model names it in a line "
                "after the inputs";
  std::string choices;
  std::vector<std::string> known;
  const std::span<const ClearanceModel> models = ClearanceModelList();
  for (std::size_t k = 0; k < models.size(); ++k) {
    if (k > 0) {
      choices += k + 1 == models.size() ? " or " : ", ";
    }
    choices += std::string(ModelName(models[k])) + " (" + ModelHelp(models[k]) + ")";
    known.emplace_back(ModelName(models[k]));
  }
  // The methods that solve each model, from their traits.
  std::string solvedBy;
  for (const ClearanceModel model : models) {
    std::string methods;
    for (const CaseMethod* m : Methods()) {
      const std::span<const ClearanceModel> solved = m->Traits().models;
      if (std::find(solved.begin(), solved.end(), model) != solved.end()) {
        methods += (methods.empty() ? "" : ", ") + std::string(m->Traits().name);
      }
    }
    solvedBy += std::string(solvedBy.empty() ? "" : "; ") + ModelName(model) + " by " +
                (methods.empty() ? std::string("no method yet") : methods);
  }
  CLI::Option* option =
      app.add_option("--model", names, what + choices + " (solved: " + solvedBy + ")" + after);
  if (!several) {
    option->expected(1)->default_str(ModelName(ClearanceModel::Circumferential));
  }
  return SetChoices(option, known);
}

// CLI11 holds long names without their dashes; they are put back so that the names compare
// directly with what was typed. Options with only a short name add nothing.
std::vector<std::string> LongOptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
  }
  return names;
}

int ParseFailureStatus(CLI::App& app, const CLI::ParseError& error,
                       std::span<const std::string> subcommands) {
  // app.exit prints the message or the help and returns CLI11's own code, which differs by kind of
  // error; every nonzero code becomes 1.
  const int status = app.exit(error) == 0 ? 0 : 1;
  // Whatever the parser stopped at (an unexpected argument, or a required
  // option missing because it was mistyped), the arguments it did not take
  // are known by now: the first that looks like an option, else the first.
  const std::vector<std::string> extras = app.remaining();
  // Help and version requests end here, as do errors that left no argument over, such as a refused
  // value, since there is then nothing to compare.
  if (status == 0 || extras.empty()) {
    return status;
  }
  // A lone "-" does not count as an option, hence the size test.
  const auto option = std::find_if(extras.begin(), extras.end(), [](const std::string& text) {
    return text.size() > 1 && text.front() == '-';
  });
  std::optional<std::string> meant;
  if (option != extras.end()) {
    const std::vector<std::string> names = LongOptionNames(app);
    meant = NearestName(*option, names);
  } else {
    meant = NearestName(extras.front(), subcommands);
  }
  if (meant) {
    // The hint goes to the error stream after CLI11's message and leaves the status as it is.
    std::cerr << "did you mean " << *meant << "?\n";
  }
  return status;
}

CLI::Option* AddFigureSizeOption(CLI::App& app, std::string& name) {
  // "screen" is only the default shown in the help, so the caller's variable must already hold it
  // for the case that the option is not given.
  return SetChoices(app.add_option("--figure-size", name,
                                   "size of the figures: column (8.5 cm wide, 8 pt text) or page "
                                   "(17 cm wide, 9 pt text), as PDF pages of that size and PNG "
                                   "at 300 dpi, or screen (PNG of 1600 x 1000 pixels)"),
                    {"column", "page", "screen"})
      ->default_str("screen");
}

}  // namespace flightleak::cli
