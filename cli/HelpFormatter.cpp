/*
 * Lays out the help of the commands in lines of at most 79 columns where words allow.
 * UseHelpFormatter installs the formatter in an app, and CLI11 then calls the make_ methods while
 * it builds the help. They take their texts from the app or option and pass running text through
 * WrappedText, which measures in code points, not bytes.
 */
#include "cli/HelpFormatter.h"

#include <memory>
#include <set>

namespace flightleak::cli {

namespace {

// Where the description of an option begins (help2man takes a line indented
// by 20 or more as the description of the option above it), and how wide the
// help is.
constexpr char kDescriptionIndent[] = "                    ";
constexpr std::size_t kHelpWidth = 79;

// Code points of a UTF-8 text.
std::size_t Width(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: the two bytes C3 A9 of
  // "é" count as one.
  std::size_t count = 0;
  for (const char ch : text) {
    count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

std::string JoinedNames(const std::set<CLI::Option*>& options) {
  std::string names;
  for (const CLI::Option* other : options) {
    names += (names.empty() ? "" : ", ") + other->get_name();
  }
  return names;
}

}  // namespace

void UseHelpFormatter(CLI::App& app) {
  app.formatter(std::make_shared<HelpFormatter>());
}

std::string WrappedText(std::string_view text, std::string_view indent, std::size_t width) {
  std::string out;
  std::string line;
  std::size_t lineWidth = 0;
  // The width includes the indent: 79 less 20 leaves 59 for an option's description. The test
  // keeps the unsigned subtraction from wrapping around when the indent is as wide as the line.
  const std::size_t room = width > Width(indent) ? width - Width(indent) : 1;
  const auto flush = [&] {
    out += std::string(indent) + line + "\n";
    line.clear();
    lineWidth = 0;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    if (text[at] == '\n') {  // a line end of the text ends the line
      flush();
      ++at;
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string_view word = text.substr(at, end - at);
    const std::size_t wordWidth = Width(word);
    // The 1 is the joining space: with a room of 59, a line of 50 takes a word of 8 but not of 9.
    // A word wider than the room gets a line of its own, uncut.
    if (lineWidth > 0 && lineWidth + 1 + wordWidth > room) {
      flush();
    }
    if (lineWidth > 0) {
      line += ' ';
      ++lineWidth;
    }
    line += word;
    lineWidth += wordWidth;
    at = end;
  }
  // An empty text still gives one line, while a text that ends in a line end gets no extra one.
  if (lineWidth > 0 || out.empty()) {
    flush();
  }
  return out;
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool positional) const {
  std::string heading = "  ";
  if (positional) {
    heading += option->get_name(true, false);
  } else {
    std::string names;
    for (const std::string& name : option->get_snames()) {
      names += (names.empty() ? "-" : ", -") + name;
    }
    for (const std::string& name : option->get_lnames()) {
      names += (names.empty() ? "--" : ", --") + name;
    }
    heading += names;
  }
  if (option->get_type_size() != 0) {
    const std::string type = option->get_type_name();
    // A positional argument whose type name equals its own name would otherwise show the same word
    // twice.
    if (!type.empty() && !(positional && type == option->get_name(true, false))) {
      heading += " " + type;
    }
    if (!option->get_default_str().empty()) {
      heading += " (default " + option->get_default_str() + ")";
    }
    if (option->get_required()) {
      heading += " (required)";
    }
  }
  std::string description = option->get_description();
  if (const std::set<CLI::Option*> needs = option->get_needs(); !needs.empty()) {
    description += "; only with " + JoinedNames(needs);
  }
  if (const std::set<CLI::Option*> excludes = option->get_excludes(); !excludes.empty()) {
    description += "; not with " + JoinedNames(excludes);
  }
  return heading + "\n" + WrappedText(description, kDescriptionIndent, kHelpWidth);
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string description = app->get_description();
  if (description.empty()) {
    return std::string();
  }
  return WrappedText(description, "", kHelpWidth) + "\n";
}

// Each line of the footer: a paragraph wrapped; an entry of a list ("  study
// many operating points ...") wrapped under its text; any other indented line
// (a command of the examples) as it is.
std::string HelpFormatter::make_footer(const CLI::App* app) const {
  const std::string footer = app->get_footer();
  if (footer.empty()) {
    return std::string();
  }
  std::string out;
  std::size_t at = 0;
  // The `<=` lets a footer that ends in a line end give one last empty line.
  while (at <= footer.size()) {
    const std::size_t end = std::min(footer.find('\n', at), footer.size());
    const std::string_view line = std::string_view(footer).substr(at, end - at);
    if (line.empty()) {
      out += "\n";
    } else if (line.front() != ' ') {
      out += WrappedText(line, "", kHelpWidth);
    } else {
      // In "  study  many points" the name starts at 2, the gap at 7 and the text at 9. Without a
      // gap of two spaces, `text` is npos and the line is kept.
      const std::size_t name = line.find_first_not_of(' ');
      const std::size_t gap = line.find("  ", name);
      const std::size_t text =
          gap == std::string_view::npos ? gap : line.find_first_not_of(' ', gap);
      if (text == std::string_view::npos) {
        out += std::string(line) + "\n";
      } else {
        const std::string wrapped =
            WrappedText(line.substr(text), std::string(text, ' '), kHelpWidth);
        // The first wrapped line starts with `text` spaces; they are cut off and the entry's own
        // start, of the same length, takes their place.
        out += std::string(line.substr(0, text)) + wrapped.substr(text);
      }
    }
    at = end + 1;
  }
  return out;
}

}  // namespace flightleak::cli
