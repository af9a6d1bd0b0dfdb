// The TOML texts the program reads (material files, inputs files): the guard
// that bounds their nesting before the TOML library sees them, the parse that
// names the place of a syntax error, and the place of a value.
#pragma once

#include <toml++/toml.h>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace flightleak {

// The deepest nesting of tables, dotted keys and arrays that TOML text can
// make, or more, counted in one pass without parsing it. The pass reads
// TOML's four kinds of strings as the TOML library does (escapes, a
// multi-line string closed by up to five quotes), skips comments, and counts
// a dot only where a key is read (not in a number or a date). A table header
// counts each of its dots twice, for the array of tables a part may name.
// The TOML library recurses as deep as the text nests, and both its parser
// and its tables' destructors overflow the stack on text nested thousands of
// levels deep: the program's TOML files are refused beyond kMaxTomlNesting
// before they are parsed.
std::size_t TomlNestingBound(std::string_view text);
inline constexpr std::size_t kMaxTomlNesting = 16;

class TomlTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses TOML text named `origin` in messages. Throws TomlTextError with
// "origin: tables, dotted keys or arrays nest more than 16 levels deep; " +
// `nestingNote` when TomlNestingBound is above kMaxTomlNesting, or with
// "origin:line: why" for a syntax error or for a float that underflowed
// (written with digits but read as 0, like 1e-400, or below the normal
// doubles: an input that would silently lose its value).
toml::table ParseTomlText(std::string_view text, std::string_view origin,
                          std::string_view nestingNote);

// "origin:line" of a value.
std::string TomlWhere(std::string_view origin, const toml::node& node);

}  // namespace flightleak
