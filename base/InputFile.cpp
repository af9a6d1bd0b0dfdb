/*
 * Reads a regular file whole into a string, up to a limit in bytes, and reports failures as
 * InputFileError with a message for the user. The checks run on the opened descriptor, not on the
 * path, so they concern the very file that is then read. The size is tested twice: early from
 * fstat, and again while reading.
 */
#include "base/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/OutputFile.h"

namespace flightleak {

namespace {

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// A larger unit is used only when it divides evenly, so the text is exact: 65536 gives "64 KiB",
// but 1536 stays "1536 bytes".
std::string ByteCountText(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024;
  if (bytes >= kKiB * kKiB && bytes % (kKiB * kKiB) == 0) {
    return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
  }
  if (bytes >= kKiB && bytes % kKiB == 0) {
    return std::to_string(bytes / kKiB) + " KiB";
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string ReadInputFile(const std::filesystem::path& path, std::size_t maxBytes,
                          std::string_view what) {
  const std::string named = what.empty() ? path.string() : std::string(what) + " " + path.string();
  // Takes the error number as an argument, so errno is copied before the message is built, which
  // could change it.
  const auto failure = [&](int error) {
    return InputFileError("cannot read " + named + ": " + std::strerror(error));
  };
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    throw failure(errno);
  }
  const Descriptor file(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    throw failure(errno);
  }
  if (!S_ISREG(status.st_mode)) {
    throw InputFileError("cannot read " + named + ": is not a regular file (it is " +
                         FileKindText(status.st_mode) + ")");
  }
  const auto tooLarge = [&] {
    return InputFileError(named + " is larger than " + ByteCountText(maxBytes) +
                          ", more than such a file can hold");
  };
  // Refuses a file known to be too large before any of it is read; the loop below still enforces
  // the limit when this size is out of date.
  if (status.st_size > 0 && static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
    throw tooLarge();
  }
  // The size may change while reading (or be 0 for files of /proc): read up
  // to one byte beyond the limit, never more.
  std::string text;
  char buffer[65536];
  while (true) {
    // The text never exceeds maxBytes here, so room is at least 1 and a read of 0 bytes can only
    // mean the end of the file. With a limit of 100 and 100 bytes read, room is 1: one more byte
    // makes 101 and is refused.
    const std::size_t room = maxBytes + 1 - text.size();
    const ssize_t got = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw failure(errno);
    }
    if (got == 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > maxBytes) {
      throw tooLarge();
    }
  }
  return text;
}

}  // namespace flightleak
