// The start of a text file as every reader of the program sees it.
#pragma once

#include <string_view>

namespace flightleak {

// The UTF-8 byte-order mark (EF BB BF) that some editors and spreadsheet
// programs write at the start of a file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// `text` without a leading UTF-8 byte-order mark, which is not part of the
// text; anything else is left as it is.
inline std::string_view WithoutUtf8Bom(std::string_view text) {
  if (text.starts_with(kUtf8Bom)) {
    text.remove_prefix(kUtf8Bom.size());
  }
  return text;
}

}  // namespace flightleak
