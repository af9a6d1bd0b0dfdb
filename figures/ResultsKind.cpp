#include "figures/ResultsKind.h"

#include <nlohmann/json.hpp>

#include "base/TextStart.h"

namespace flightleak::figures {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// The first line that is neither blank nor a '#' comment, without its line
// end; empty when there is none.
std::string_view FirstContentLine(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first != std::string_view::npos && line[first] != '#') {
      line.remove_prefix(first);
      while (!line.empty() && kBlanks.find(line.back()) != std::string_view::npos) {
        line.remove_suffix(1);
      }
      return line;
    }
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return {};
}

// A header of a fit table: a column named as `flightleak fit` names its
// temperature, shear rate or viscosity columns.
bool IsFitHeader(std::string_view line) {
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t comma = line.find(',', start);
    std::string_view field =
        line.substr(start, comma == std::string_view::npos ? comma : comma - start);
    const std::size_t first = field.find_first_not_of(' ');
    field.remove_prefix(first == std::string_view::npos ? field.size() : first);
    for (const std::string_view prefix : {"temperature_", "shear_rate_", "viscosity_"}) {
      if (field.starts_with(prefix)) {
        return true;
      }
    }
    if (comma == std::string_view::npos) {
      break;
    }
    start = comma + 1;
  }
  return false;
}

}  // namespace

ResultsText ResultsKindOf(std::string_view bytes) {
  ResultsText out;
  out.text = WithoutUtf8Bom(bytes);
  const std::string_view text = out.text;
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return out;  // empty: the results file reader says so
  }
  const std::string_view rest = text.substr(first);
  if (rest.front() == '{') {
    out.kind = ResultsKind::RunJson;
    const nlohmann::json json = nlohmann::json::parse(rest, nullptr, false);
    if (json.is_object()) {
      const auto command = json.find("command");
      if (command != json.end() && command->is_string() && *command == "screw") {
        out.kind = ResultsKind::ScrewJson;
      }
    }
  } else if (rest.front() == '[') {
    // A JSON array holds a value after its bracket; a results file begins
    // with the heading "[ Input Data ]".
    const std::size_t next = rest.find_first_not_of(kBlanks, 1);
    if (next != std::string_view::npos &&
        std::string_view("{[]\"-0123456789tfn").find(rest[next]) != std::string_view::npos) {
      out.kind = ResultsKind::OtherJson;
    }
  } else if (text.starts_with("point,")) {
    out.kind = ResultsKind::StudyCsv;
  } else if (IsFitHeader(FirstContentLine(text))) {
    out.kind = ResultsKind::FitCsv;
  }
  return out;
}

std::string NotDrawableReason(ResultsKind kind) {
  switch (kind) {
    case ResultsKind::OtherJson:
      return "the JSON is not an object: a run's JSON is one object with its \"cases\"";
    case ResultsKind::FitCsv:
      return "a table of viscosity measurements (for flightleak fit), not a result to draw";
    default:
      return {};
  }
}

}  // namespace flightleak::figures
