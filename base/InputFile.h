// Input files read whole: a material file, a CSV of measured points. Each is
// opened so that nothing can block or exhaust memory: without blocking, from
// regular files only, and read up to a limit in bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace flightleak {

class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole content of the regular file `path`, of at most `maxBytes` bytes.
// The file is opened with O_NONBLOCK, so that a FIFO without a writer does not
// block the open, and checked with fstat after opening (a link is followed):
// a folder, FIFO, socket or device (/dev/zero) is refused. Throws
// InputFileError with a message that names `what` ("the material file"; may
// be empty) and the path, and says why: the system's reason (strerror) for an open or read
// that failed, "is not a regular file", or the limit that was exceeded.
std::string ReadInputFile(const std::filesystem::path& path, std::size_t maxBytes,
                          std::string_view what);

// "1 MiB", "64 KiB", "300 bytes": a size limit for messages.
std::string ByteCountText(std::size_t bytes);

}  // namespace flightleak
