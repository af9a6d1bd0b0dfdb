// Where and how the command line writes the JSON of a run.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace flightleak::cli {

// The text of a JSON document, ending with a newline. Texts that are not valid
// UTF-8 (a file name in Shift-JIS or Latin-1, say) carry U+FFFD in place of
// each invalid byte sequence, so that writing never fails on them.
std::string JsonText(const nlohmann::json& json);

// True when the two paths name the same file: the same device and inode
// where the file exists, otherwise the same folder (device and inode) and
// the same last name. Two names of one character device (/dev/null, say) do
// not count, since writing one never spoils the other.
bool NamesSameFile(const std::string& first, const std::string& second);

// Writes `text` to `path`; "-" is standard output. A regular file, or a path
// that names nothing yet, is replaced at once: the text goes to a temporary
// file in the same folder that is then renamed over the path, so a reader
// sees the old JSON or the new one, never a part. A character device, or a
// symbolic link (whose target must be a regular file or a character device),
// is written in place. Anything else (a pipe, a socket, a folder) is refused
// without blocking. Returns "" on success, otherwise what failed.
std::string WriteJsonText(const std::string& path, const std::string& text);

}  // namespace flightleak::cli
