#include "materials/TomlText.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace flightleak {

namespace {

// The length of the TOML string that opens at text[pos] (a quote), or 0 when
// no well-formed string opens there. A basic string ("...", """...""")
// escapes with a backslash; a literal one ('...', '''...''') does not; a
// single-line string ends at its line; a multi-line one closes at the first
// run of three or more of its quotes, of which it takes at most five (one or
// two quotes of the text just before the closing three).
std::size_t StringLength(std::string_view text, std::size_t pos) {
  const char quote = text[pos];
  const bool basic = quote == '"';
  const bool multiLine = text.substr(pos, 3) == std::string(3, quote);
  if (!multiLine) {
    for (std::size_t k = pos + 1; k < text.size(); ++k) {
      const char c = text[k];
      if (c == quote) {
        return k + 1 - pos;
      }
      if (c == '\n') {
        return 0;
      }
      if (basic && c == '\\') {
        if (k + 1 >= text.size() || text[k + 1] == '\n') {
          return 0;
        }
        ++k;
      }
    }
    return 0;
  }
  for (std::size_t k = pos + 3; k < text.size(); ++k) {
    const char c = text[k];
    if (basic && c == '\\') {
      ++k;
    } else if (c == quote) {
      std::size_t run = 1;
      while (k + run < text.size() && text[k + run] == quote) {
        ++run;
      }
      if (run >= 3) {
        return k + std::min<std::size_t>(run, 5) - pos;
      }
      k += run - 1;
    }
  }
  return 0;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The key that the TOML library's parser has just read at `line` and
// `column` (1-based) of `text`, as the text writes it: of the keys on that
// line (before an '=' outside strings), the last that begins before that
// place, or the key of a table header; the blanks around it left out.
std::string KeyAsWritten(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t start = 0;
  for (std::size_t k = 1; k < line && start != std::string_view::npos; ++k) {
    start = text.find('\n', start);
    start = start == std::string_view::npos ? start : start + 1;
  }
  if (start == std::string_view::npos) {
    return {};
  }
  const std::string_view rest = text.substr(start, text.find('\n', start) - start);
  const std::size_t place = column > 0 ? column - 1 : 0;
  std::string_view found;
  std::vector<char> open;  // the brackets and braces open on the line
  std::size_t keyBegin = 0;
  bool inKey = true;
  for (std::size_t pos = 0; pos < rest.size() && rest[pos] != '#';) {
    const char c = rest[pos];
    const bool header = !open.empty() && open.front() == '[' && inKey;
    if (c == '"' || c == '\'') {
      const std::size_t length = StringLength(rest, pos);
      pos += length > 0 ? length : 1;
      continue;
    }
    const bool ends = inKey && (c == '=' || (header && c == ']'));
    if (ends && (keyBegin <= place || header)) {  // a header holds one key
      std::string_view key = rest.substr(keyBegin, pos - keyBegin);
      while (!key.empty() && (IsBlank(key.front()) || key.front() == '[')) {
        key.remove_prefix(1);
      }
      while (!key.empty() && IsBlank(key.back())) {
        key.remove_suffix(1);
      }
      found = key;
    }
    if (c == '=' || ends) {
      inKey = false;
    } else if (c == '{' || (c == '[' && inKey && pos == rest.find_first_not_of(" \t"))) {
      open.push_back(c);
      inKey = true;
      keyBegin = pos + 1;
    } else if (c == '[') {
      open.push_back(c);
    } else if (c == ']' || c == '}') {
      if (!open.empty()) {
        open.pop_back();
      }
    } else if (c == ',' && !open.empty() && open.back() == '{') {
      inKey = true;
      keyBegin = pos + 1;
    }
    ++pos;
  }
  return std::string(found);
}

// The TOML library's message of a key defined twice names the key from a
// buffer that garbles a quoted key ('"clclearance" '): the key is named as
// the text writes it.
std::string WithKeyAsWritten(std::string description, std::string_view text, std::size_t line,
                             std::size_t column) {
  std::size_t open = std::string::npos;
  if (const std::size_t at = description.find("cannot insert '"); at != std::string::npos) {
    open = at + std::string_view("cannot insert ").size();
  } else if (const std::size_t redefine = description.find("cannot redefine existing ");
             redefine != std::string::npos) {
    open = description.find(" '", redefine);
    open = open == std::string::npos ? open : open + 1;
  }
  if (open == std::string::npos) {
    return description;
  }
  std::size_t close = std::string::npos;
  for (const std::string_view suffix : {"' into existing inline table", "' as "}) {
    if (const std::size_t at = description.rfind(suffix); at != std::string::npos && at > open) {
      close = at;
      break;
    }
  }
  if (close == std::string::npos && description.size() > open + 1 && description.back() == '\'') {
    close = description.size() - 1;
  }
  const std::string key = KeyAsWritten(text, line, column);
  if (close == std::string::npos || key.empty()) {
    return description;
  }
  return description.substr(0, open + 1) + key + description.substr(close);
}

}  // namespace

std::size_t TomlNestingBound(std::string_view text) {
  // An open '[' or '{', with the key dots of the statement when it opened.
  struct Open {
    char bracket;
    std::size_t dots;
  };
  std::vector<Open> open;
  std::size_t deepest = 0;
  std::size_t headerDepth = 0;  // the nesting of the last table header
  std::size_t statementDeepest = 0;
  std::size_t dots = 0;     // key dots on the path of the statement
  bool keyPosition = true;  // a key is read here, not a value
  bool statementStart = true;
  bool inHeader = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '#') {
      pos = std::min(text.find('\n', pos), text.size());
      continue;
    }
    if (c == '"' || c == '\'') {
      const std::size_t length = StringLength(text, pos);
      // A quote that opens no well-formed string is read on as any other
      // character: what follows it is counted.
      pos += length > 0 ? length : 1;
      statementStart = false;
      continue;
    }
    ++pos;
    if (c == '\n') {
      if (open.empty()) {
        if (inHeader) {
          headerDepth = statementDeepest;
        }
        inHeader = false;
        statementStart = true;
        keyPosition = true;
        dots = 0;
        statementDeepest = 0;
      }
      continue;
    }
    if (IsBlank(c)) {
      continue;
    }
    if (c == '[' && statementStart) {
      inHeader = true;
    }
    statementStart = false;
    switch (c) {
      case '[':
        // In a header or where a key is read, a header's bracket; else an array.
        open.push_back({c, dots});
        keyPosition = inHeader || keyPosition;
        break;
      case '{':
        open.push_back({c, dots});
        keyPosition = true;
        break;
      case ']':
      case '}':
        if (!open.empty()) {
          dots = open.back().dots;
          open.pop_back();
        }
        keyPosition = true;
        break;
      case ',':
        if (!open.empty()) {
          dots = open.back().dots;
        }
        keyPosition = open.empty() || open.back().bracket == '{' || inHeader;
        break;
      case '=':
        keyPosition = false;
        break;
      case '.':
        if (keyPosition) {
          dots += inHeader ? 2 : 1;
        }
        break;
      default:
        break;
    }
    const std::size_t depth = (inHeader ? 0 : headerDepth) + open.size() + dots;
    statementDeepest = std::max(statementDeepest, depth);
    deepest = std::max(deepest, depth);
  }
  return deepest;
}

namespace {

// The text of the number that starts at `node`'s place: the line's bytes from
// its column (counted in characters, as the TOML library counts them) while
// they can belong to a number.
std::string_view NumberTextAt(std::string_view text, const toml::node& node) {
  const toml::source_position begin = node.source().begin;
  std::size_t at = 0;
  for (std::size_t line = 1; line < begin.line; ++line) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) {
      return {};
    }
    ++at;
  }
  for (std::size_t column = 1; column < begin.column && at < text.size(); ++column) {
    ++at;  // past the first byte of the character, then its continuation bytes
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
      ++at;
    }
  }
  std::size_t end = at;
  while (end < text.size() &&
         std::string_view("0123456789+-eE._").find(text[end]) != std::string_view::npos) {
    ++end;
  }
  return text.substr(at, end - at);
}

// Whether the float at `node` lost its value to underflow: written with a
// digit other than 0 before its exponent but read as 0, or read below the
// normal doubles.
bool Underflowed(std::string_view text, const toml::value<double>& node) {
  const double value = node.get();
  if (value != 0.0) {
    return std::isfinite(value) && !std::isnormal(value);
  }
  const std::string_view number = NumberTextAt(text, node);
  const std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
  return mantissa.find_first_of("123456789") != std::string_view::npos;
}

// Throws TomlTextError naming the first float at or below `node` that
// underflowed.
void RefuseUnderflows(std::string_view text, std::string_view origin, const toml::node& node,
                      std::string_view key) {
  if (const auto* f = node.as_floating_point()) {
    if (Underflowed(text, *f)) {
      throw TomlTextError(TomlWhere(origin, node) + ": " + std::string(key) +
                          ": the value is too small for a number (it would be read as 0 or "
                          "lose its digits)");
    }
  } else if (const auto* table = node.as_table()) {
    for (const auto& [name, child] : *table) {
      RefuseUnderflows(text, origin, child, name.str());
    }
  } else if (const auto* array = node.as_array()) {
    for (const toml::node& child : *array) {
      RefuseUnderflows(text, origin, child, key);
    }
  }
}

}  // namespace

toml::table ParseTomlText(std::string_view text, std::string_view origin,
                          std::string_view nestingNote) {
  if (TomlNestingBound(text) > kMaxTomlNesting) {
    throw TomlTextError(std::string(origin) + ": tables, dotted keys or arrays nest more than " +
                        std::to_string(kMaxTomlNesting) + " levels deep; " +
                        std::string(nestingNote));
  }
  try {
    toml::table root = toml::parse(text, origin);
    RefuseUnderflows(text, origin, root, "");
    return root;
  } catch (const toml::parse_error& error) {
    std::ostringstream out;
    const std::size_t line = error.source().begin.line;
    out << origin << ":" << line << ": "
        << WithKeyAsWritten(std::string(error.description()), text, line,
                            error.source().begin.column);
    throw TomlTextError(out.str());
  }
}

std::string TomlWhere(std::string_view origin, const toml::node& node) {
  std::ostringstream out;
  out << origin << ":" << node.source().begin.line;
  return out.str();
}

}  // namespace flightleak
