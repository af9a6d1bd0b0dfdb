// Where and how the command line writes the JSON of a run.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace flightleak::cli {

// The text of a JSON document, ending with a newline. Texts that are not valid
// UTF-8 (a file name in Shift-JIS or Latin-1, say) carry U+FFFD in place of
// each invalid byte sequence, so that writing never fails on them.
std::string JsonText(const nlohmann::json& json);

// Writes `text` to `path`; "-" is standard output. A file goes through
// WriteWholeOutputFile (base/OutputFile.h): replaced at once through a
// temporary file renamed over it, a character device written in place, a
// pipe, a socket or a folder refused without blocking. Returns "" on
// success, otherwise what failed.
std::string WriteJsonText(const std::string& path, const std::string& text);

}  // namespace flightleak::cli
