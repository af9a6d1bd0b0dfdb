// The options the single run and the study share: the inputs, the
// material, the output units, the degradation limit, the march limit and the
// refinement. Each has its name, type name, description and default text here
// only; the single run takes one text per input, the study a list, and each
// binds the values to its own variables.
#pragma once

#include <CLI/CLI.hpp>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/InputReading.h"
#include "base/NearestName.h"

namespace flightleak::cli {

// Input k (0-based, reading order of kInputFields) as "--barrel-diameter"
// and its description: the caption with its unit, or for a coefficient its
// term of the viscosity model.
std::string InputOptionName(std::size_t k);
std::string InputOptionDescription(std::size_t k);

// Why `text` is not a number under the decimal `separator` (the number
// rule of ParseNumberText, then an optional unit): it is empty, it would be
// one with the other separator (the number settings, LC_NUMERIC, decide),
// or it breaks the rule.
std::string NotANumberReason(std::string_view text, char separator);

// Lets `option` take one of `choices` only, and names them as its type
// ("report|si|us", with " ..." for an option of several values), which the
// help shows and OptionChoices reads back.
CLI::Option* SetChoices(CLI::Option* option, const std::vector<std::string>& choices);

// The values an option takes, as SetChoices gave them; none for an option
// whose type is a placeholder ("FILE|NAME", "N").
std::vector<std::string> OptionChoices(const CLI::Option& option);

// The inputs, one text each, shown with their defaults written with
// `separator` (the single run).
std::array<CLI::Option*, kInputCount> AddInputOptions(CLI::App& app,
                                                      std::array<std::string, kInputCount>& texts,
                                                      char separator);

// The inputs, one or more values or ranges A:B:N each, shown with
// their defaults as written in the program (the study).
std::array<CLI::Option*, kInputCount> AddInputListOptions(
    CLI::App& app, std::array<std::vector<std::string>, kInputCount>& texts);

// --material FILE|NAME.
CLI::Option* AddMaterialOption(CLI::App& app, std::string& path);

// --inputs FILE: an inputs file (TOML) for the inputs not given.
CLI::Option* AddInputsFileOption(CLI::App& app, std::string& path);

// --units report|si|us, default report; `outputs` names what the units apply
// to ("what is printed and the JSON").
CLI::Option* AddUnitsOption(CLI::App& app, std::string& name, const std::string& outputs);

// --max-melt-temp TEMP: a text, degC unless it carries a unit.
CLI::Option* AddMaxMeltTempOption(CLI::App& app, std::string& text);

// The whole-number rule of every count and limit on the command line
// (--max-marches, --jobs): the number rule of the inputs (ParseNumberText)
// without a fraction or an exponent: leading and trailing spaces, an optional
// sign, decimal digits. Nothing for any other text or a value outside
// low..high.
std::optional<int> ReadWholeNumberText(std::string_view text, int low, int high);

// --max-marches N, default the standard method's limit: as a whole number
// that the parser checks against kMinMarchLimit..kMaxMarchLimit by
// ReadWholeNumberText (the single run, a usage error), or as a text the
// caller checks with it (the study).
CLI::Option* AddMaxMarchesOption(CLI::App& app, int& limit);
CLI::Option* AddMaxMarchesOption(CLI::App& app, std::string& text);

// --refine; `result` says what the estimate adds to the output.
CLI::Option* AddRefineFlag(CLI::App& app, bool& refine, const std::string& result);

// --method: one name for the single run, several for the study ("standard",
// "accurate"); read them with MethodFromName.
CLI::Option* AddMethodOption(CLI::App& app, std::vector<std::string>& names, bool several);

// --model: one name for the single run, several for the study
// ("circumferential", "helical"); read them with ModelFromName.
CLI::Option* AddModelOption(CLI::App& app, std::vector<std::string>& names, bool several);

// Every long name ("--clearance") of the options of `app`, --help included.
std::vector<std::string> LongOptionNames(const CLI::App& app);

// Ends a failed parse of `app`: CLI11's message, and for an argument that was
// not taken, a line "did you mean --clearance?" naming the nearest option of
// `app`, or, when no such argument looks like an option, the nearest of
// `subcommands` to the first. Returns the exit status: 0 for --help and --version, 1 for a
// usage error.
int ParseFailureStatus(CLI::App& app, const CLI::ParseError& error,
                       std::span<const std::string> subcommands = {});

// --figure-size column|page|screen, default screen: the size of the figures
// drawn (figures::FigureSizeFromName reads the name).
CLI::Option* AddFigureSizeOption(CLI::App& app, std::string& name);

}  // namespace flightleak::cli
