/*
 * Cuts CSV text in two separate steps: CsvLines yields views into the caller's text, which must
 * outlive them, and SplitCsvLine copies one line into fields with the quotes resolved.
 */
#include "base/CsvText.h"

namespace flightleak {

std::vector<std::string> SplitCsvLine(std::string_view line) {
  // Starts with one field and gains one per comma outside quotes, so "a,,b" gives "a", "" and "b".
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char ch = line[k];
    if (quoted) {
      if (ch == '"' && k + 1 < line.size() && line[k + 1] == '"') {
        fields.back() += '"';
        ++k;
      } else if (ch == '"') {
        quoted = false;
      } else {
        fields.back() += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  return fields;
}

std::vector<std::string_view> CsvLines(std::string_view text, bool skipEmpty) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!line.empty() || !skipEmpty) {
      lines.push_back(line);
    }
    if (end == std::string_view::npos) {
      break;
    }
    // For "a\n" this leaves nothing, so a final line end adds no empty line.
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace flightleak
