#include "cli/JsonOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

namespace flightleak::cli {

namespace {

namespace fs = std::filesystem;

std::string Failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Writes every byte; 0 or the errno of the failed write.
int WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return 0;
}

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string leaf;  // the last name when the file does not exist yet
  bool characterDevice = false;
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    return FileIdentity{info.st_dev, info.st_ino, {}, S_ISCHR(info.st_mode)};
  }
  const fs::path p(path);
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  if (::stat(folder.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino, p.filename().string(), false};
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string WriteInPlace(const std::string& path, const std::string& text) {
  // O_NONBLOCK: opening a pipe must never wait for a reader.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return Failure("could not open " + path, errno);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return Failure("could not examine " + path, error);
  }
  if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
    ::close(fd);
    return path + " is neither a regular file nor a character device";
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0)) {
    const int error = errno;
    ::close(fd);
    return Failure("could not prepare " + path, error);
  }
  const int error = WriteAll(fd, text);
  if (error != 0) {
    ::close(fd);
    return Failure("could not write " + path, error);
  }
  if (::close(fd) != 0) {
    return Failure("could not close " + path, errno);
  }
  return {};
}

std::string ReplaceAtomically(const std::string& path, const std::optional<mode_t>& oldMode,
                              const std::string& text) {
  const fs::path p(path);
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::string pattern = (folder / ".flightleak-json-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return Failure("could not create a temporary file beside " + path, errno);
  }
  const std::string temporary(name.data());
  const auto fail = [&](const std::string& what, int error) {
    ::unlink(temporary.c_str());
    return Failure(what, error);
  };
  if (::fchmod(fd, oldMode.value_or(NewFileMode())) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("could not set the mode of " + temporary, error);
  }
  if (const int error = WriteAll(fd, text); error != 0) {
    ::close(fd);
    return fail("could not write " + temporary, error);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("could not write " + temporary, error);
  }
  if (::close(fd) != 0) {
    return fail("could not close " + temporary, errno);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail("could not rename " + temporary + " to " + path, errno);
  }
  return {};
}

}  // namespace

std::string JsonText(const nlohmann::json& json) {
  return json.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool NamesSameFile(const std::string& first, const std::string& second) {
  const std::optional<FileIdentity> a = IdentityOf(first);
  const std::optional<FileIdentity> b = IdentityOf(second);
  if (!a || !b) {
    return false;
  }
  if (a->characterDevice && b->characterDevice) {
    return false;
  }
  return a->device == b->device && a->inode == b->inode && a->leaf == b->leaf;
}

std::string WriteJsonText(const std::string& path, const std::string& text) {
  if (path == "-") {
    std::cout.flush();
    if (const int error = WriteAll(STDOUT_FILENO, text); error != 0) {
      return Failure("could not write the JSON to standard output", error);
    }
    return {};
  }
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0) {
    if (S_ISREG(link.st_mode)) {
      return ReplaceAtomically(path, link.st_mode & 07777, text);
    }
    return WriteInPlace(path, text);
  }
  if (errno != ENOENT) {
    return Failure("could not examine " + path, errno);
  }
  return ReplaceAtomically(path, std::nullopt, text);
}

}  // namespace flightleak::cli
