// The --help of every command, and so its manual page (help2man reads it):
// each option on a line of its own with its value and default, its
// description below it, indented and wrapped; an option with a fixed set of
// values names them as they are typed ("--units report|si|us"); what an
// option needs or excludes ends its description in words.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace flightleak::cli {

// Lets `app` print its help with the formatter below.
void UseHelpFormatter(CLI::App& app);

// `text` wrapped into lines of at most `width` characters (code points) at
// its spaces, each line after `indent`; a word longer than a line stands
// alone on its line. Every line ends in '\n'.
std::string WrappedText(std::string_view text, std::string_view indent, std::size_t width);

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* option, bool positional) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_footer(const CLI::App* app) const override;
};

}  // namespace flightleak::cli
