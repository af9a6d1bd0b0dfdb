// A user's text as a message shows it: cut when long, with what cannot be
// seen made visible.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace flightleak {

inline constexpr std::size_t kShownTextLength = 60;  // characters

// `text` for a message. Characters that look like a space or show as nothing
// (a control character, U+00A0 and the other no-break and zero-width spaces,
// U+FEFF) are written as <U+00A0>; a byte that is not part of valid UTF-8 as
// <0xFF>. A text of more than `limit` characters is cut after `limit` of them
// and ends with "..." and the number of bytes left out. Ordinary text, spaces
// included, is unchanged.
std::string ShownText(std::string_view text, std::size_t limit = kShownTextLength);

// ShownText in single quotation marks.
std::string QuotedText(std::string_view text, std::size_t limit = kShownTextLength);

// A file name as it may be printed on one line of a terminal, whole and
// unambiguous, to be copied back: control bytes become \n, \r, \t or \xHH
// and a backslash becomes \\; every other byte is kept.
std::string PrintableFileName(std::string_view name);

}  // namespace flightleak
