/*
 * Turns JSON into text and delivers it to a file or to standard output, where it writes to the
 * descriptor directly and so can name the error that stopped it.
 */
#include "cli/JsonOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "base/OutputFile.h"

namespace flightleak::cli {

std::string JsonText(const nlohmann::json& json) {
  return json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string WriteJsonText(const std::string& path, const std::string& text) {
  if (path != "-") {
    return WriteWholeOutputFile(path, text);
  }
  // Text still buffered in std::cout must go out first, or it would appear after the JSON.
  std::cout.flush();
  std::string_view left = text;
  while (!left.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, left.data(), left.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::string("could not write the JSON to standard output: ") + std::strerror(errno);
    }
    // One write may take only part of the text; the rest goes in the next round.
    left.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace flightleak::cli
