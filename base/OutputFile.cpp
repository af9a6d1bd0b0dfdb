/*
 * Checks, compares, locks and writes output files through POSIX calls. WriteWholeOutputFile takes
 * one complete text: it checks the path, holds an OutputFileLock, and then either renames a
 * finished temporary over the file or writes in place. AppendedOutputFile keeps one descriptor
 * from Open to Close, with CutTo and Write in between, and for a regular file that descriptor
 * carries the lock. The clash checks compare files by the identity IdentityOf finds, not by
 * spelling. Free functions report failure as returned text, while the two classes throw
 * OutputFileError.
 */
#include "base/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

namespace flightleak {

namespace {

namespace fs = std::filesystem;

std::string Failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Writes every byte; 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // A write may take only part of the text; the loop goes on with what is left.
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The components of `path` without empty ones and ".", in order.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  // The `<=` lets an empty path or one ending in "/" yield a last empty part, which is then
  // dropped. "a//b/./c" gives a, b, c, while ".." is kept as a component.
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string part = path.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  return parts;
}

// Where a path leads: the device and inode of the file, or of its deepest
// existing folder with the components that do not exist yet.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string missing;  // "" for an existing file
  bool characterDevice = false;
};

// Tries the file itself first, then the target of a link that leads to nothing yet, and last the
// deepest existing folder. `depth` counts the links followed and ends a loop of links after 16.
std::optional<Identity> IdentityOf(const std::string& path, int depth = 0) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    return Identity{info.st_dev, info.st_ino, {}, S_ISCHR(info.st_mode)};
  }
  // A link to a file not made yet names the file its target names.
  if (depth < 16 && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    if (!error) {
      // A relative target counts from the folder of the link, not from the working directory.
      const fs::path resolved =
          target.is_absolute() ? target : fs::path(path).parent_path() / target;
      return IdentityOf(resolved.string(), depth + 1);
    }
  }
  const bool absolute = !path.empty() && path.front() == '/';
  const std::vector<std::string> parts = Components(path);
  // Drops one trailing component at a time until a folder exists. For "out/x/a.csv" with only
  // "out" present, it tries "out/x/", then "out/", and returns the identity of "out" with
  // `missing` "x/a.csv".
  for (std::size_t kept = parts.size(); kept-- > 0;) {
    std::string folder = absolute ? "/" : "";
    for (std::size_t k = 0; k < kept; ++k) {
      folder += parts[k] + "/";
    }
    // No component is left of a relative path, so it starts in the working directory.
    if (folder.empty()) {
      folder = ".";
    }
    if (::stat(folder.c_str(), &info) == 0) {
      std::string missing;
      for (std::size_t k = kept; k < parts.size(); ++k) {
        missing += (missing.empty() ? "" : "/") + parts[k];
      }
      return Identity{info.st_dev, info.st_ino, missing, false};
    }
  }
  // Reached for an empty path, for example, which has no component to drop.
  return std::nullopt;
}

std::string NotAnOutput(const std::string& path, mode_t mode) {
  return path + " is neither a regular file nor a character device (it is " + FileKindText(mode) +
         ")";
}

// Takes the exclusive lock of the regular file `path` open on `fd`; when it
// cannot, closes `fd` and throws OutputFileError, with inUse() when another
// opening holds the lock.
void LockOrClose(int fd, const std::string& path) {
  // Start and length stay 0, which locks the whole file however far it grows. F_OFD_SETLK does not
  // wait, and the lock belongs to this opening, so a second opening in the same process is refused
  // as well.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
    return;
  }
  // Saved before close, which may overwrite errno; the other failure paths here do the same.
  const int error = errno;
  ::close(fd);
  if (error == EAGAIN || error == EACCES) {
    throw OutputFileError(path + " is in use by another run", true);
  }
  throw OutputFileError(Failure("could not lock " + path, error));
}

// Writes through the existing file without creating one. The kind is checked again on the open
// descriptor, because the path may name something else by now.
std::string WriteInPlace(const std::string& path, std::string_view text) {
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
    return NotAnOutput(path, info.st_mode);
  }
  // Non-blocking mode was only for the opening. Left on, a slow terminal could make WriteAll fail
  // with EAGAIN.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0)) {
    const int error = errno;
    ::close(fd);
    return Failure("could not prepare " + path, error);
  }
  if (const int error = WriteAll(fd, text); error != 0) {
    ::close(fd);
    return Failure("could not write " + path, error);
  }
  if (::close(fd) != 0) {
    return Failure("could not close " + path, errno);
  }
  return {};
}

std::string ReplaceAtomically(const std::string& path, const std::optional<mode_t>& oldMode,
                              std::string_view text) {
  const fs::path p(path);
  // The temporary must be in the same folder, since rename cannot move a file across file systems.
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  const std::string pattern = (folder / ".flightleak-XXXXXX").string();
  // mkostemp writes the chosen name over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return Failure("could not create a temporary file beside " + path, errno);
  }
  const std::string temporary(name.data());
  // Removes the temporary on each failure after its creation. The caller closes the descriptor
  // first and passes the saved errno.
  const auto fail = [&](const std::string& what, int error) {
    ::unlink(temporary.c_str());
    return Failure(what, error);
  };
  // mkostemp makes the file readable and writable by its owner only. fchmod ignores the umask, so
  // NewFileMode has to take it off beforehand.
  if (::fchmod(fd, oldMode.value_or(NewFileMode())) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("could not set the mode of " + temporary, error);
  }
  if (const int error = WriteAll(fd, text); error != 0) {
    ::close(fd);
    return fail("could not write " + temporary, error);
  }
  // The content must reach the disk before the rename; otherwise a crash could leave the new name
  // on an incomplete file.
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

mode_t NewFileMode() {
  // The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
  // gives mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

const char* FileKindText(mode_t mode) {
  if (S_ISREG(mode)) {
    return "a regular file";
  }
  if (S_ISDIR(mode)) {
    return "a folder";
  }
  if (S_ISFIFO(mode)) {
    return "a pipe";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  return "not a file";
}

std::optional<std::string> OutputPathProblem(const std::string& path) {
  if (path.empty()) {
    return std::string("the file name is empty");
  }
  for (const std::string& part : Components(path)) {
    if (part.size() > kMaxFileNameBytes) {
      return path + ": a name in it is longer than " + std::to_string(kMaxFileNameBytes) + " bytes";
    }
  }
  struct stat info {};
  // A failed stat is no problem here: the file may not be made yet, and the opening reports other
  // causes.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
    return NotAnOutput(path, info.st_mode);
  }
  return std::nullopt;
}

bool IsCharacterDevice(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool NamesSameOutput(const std::string& first, const std::string& second) {
  const std::optional<Identity> a = IdentityOf(first);
  const std::optional<Identity> b = IdentityOf(second);
  // Paths whose identity cannot be found count as different.
  if (!a || !b || (a->characterDevice && b->characterDevice)) {
    return false;
  }
  // `missing` separates two new files in one folder, which share the folder's device and inode.
  return a->device == b->device && a->inode == b->inode && a->missing == b->missing;
}

std::optional<std::string> OutputClash(const std::vector<NamedOutput>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      const NamedOutput& a = outputs[i];
      const NamedOutput& b = outputs[j];
      if (a.path == "-" && b.path == "-") {
        return a.option + " and " + b.option + " cannot both go to standard output";
      }
      if (a.path != "-" && b.path != "-" && NamesSameOutput(a.path, b.path)) {
        return a.option + " and " + b.option + " name the same file " + b.path +
               ": give each output a file of its own";
      }
    }
  }
  return std::nullopt;
}

OutputFileLock::OutputFileLock(const std::string& path) {
  // O_NONBLOCK: a pipe put in place of the file meanwhile cannot hang the
  // opening. A file that cannot be opened for writing is no one's output.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // Nothing to lock: `fd_` stays -1 and the destructor does nothing.
  if (fd < 0) {
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return;
  }
  LockOrClose(fd, path);
  // Set only once the lock is held. When LockOrClose throws, it has already closed the descriptor,
  // and the destructor of a half-built object does not run.
  fd_ = fd;
}

OutputFileLock::~OutputFileLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::optional<std::string> InputClash(const std::vector<NamedOutput>& inputs,
                                      const std::vector<NamedOutput>& outputs) {
  for (const NamedOutput& input : inputs) {
    struct stat info {};
    // An input that is not an existing regular file has no content an output could replace.
    if (input.path == "-" || ::stat(input.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    for (const NamedOutput& output : outputs) {
      if (output.path != "-" && NamesSameOutput(input.path, output.path)) {
        return output.option + " names the file of " + input.option + ", " + input.path +
               ": an output cannot replace the command's input, give it a file of its own";
      }
    }
  }
  return std::nullopt;
}

std::string WriteWholeOutputFile(const std::string& path, std::string_view text) {
  if (const std::optional<std::string> problem = OutputPathProblem(path)) {
    return *problem;
  }
  // An optional lets the constructor run inside the try block while the lock lives on until the
  // function returns, past the rename.
  std::optional<OutputFileLock> lock;
  try {
    lock.emplace(path);
  } catch (const OutputFileError& e) {
    return e.what();
  }
  struct stat link {};
  // lstat, not stat, so that a link is seen as a link and not as its target.
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno != ENOENT) {
      return Failure("could not examine " + path, errno);
    }
    return ReplaceAtomically(path, std::nullopt, text);
  }
  if (S_ISREG(link.st_mode)) {
    // The mask keeps the permission bits and drops the file type bits.
    return ReplaceAtomically(path, link.st_mode & 07777, text);
  }
  struct stat target {};
  if (S_ISLNK(link.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    // The link stays; the file it leads to is replaced.
    std::error_code error;
    // Renaming over `path` would replace the link itself. The resolved path also puts the
    // temporary in the target's own folder.
    const fs::path resolved = fs::canonical(path, error);
    if (error) {
      return "could not follow the link " + path + ": " + error.message();
    }
    return ReplaceAtomically(resolved.string(), target.st_mode & 07777, text);
  }
  return WriteInPlace(path, text);
}

bool StandardOutputWritten() {
  // The C++ stream goes first, since its flush may pass bytes into the C buffer that fflush then
  // empties. ferror also catches a failure from an earlier write.
  std::cout.flush();
  const bool stream = static_cast<bool>(std::cout);
  const bool c = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  return stream && c;
}

// Closes without reporting an error; call Close to learn whether closing failed.
AppendedOutputFile::~AppendedOutputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void AppendedOutputFile::Open(const std::string& path, bool create) {
  path_ = path;
  if (const std::optional<std::string> problem = OutputPathProblem(path)) {
    throw OutputFileError(*problem);
  }
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const auto openWith = [&](int more) {
    int opened = -1;
    do {
      opened = ::open(path.c_str(), flags | more, 0666);
    } while (opened < 0 && errno == EINTR);
    return opened;
  };
  // O_EXCL first, to know whether this opening made the file.
  int fd = create ? openWith(O_CREAT | O_EXCL) : openWith(0);
  created_ = create && fd >= 0;
  if (create && fd < 0 && errno == EEXIST) {
    // O_EXCL refuses a link as well, even one that leads to nothing, so this second opening
    // without it follows the link.
    fd = openWith(O_CREAT);  // an existing file, or a link to a file not made yet
  }
  if (fd < 0) {
    throw OutputFileError(Failure("could not open " + path, errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    throw OutputFileError(Failure("could not examine " + path, error));
  }
  if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
    ::close(fd);
    throw OutputFileError(NotAnOutput(path, info.st_mode));
  }
  if (S_ISREG(info.st_mode)) {
    LockOrClose(fd, path);
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    throw OutputFileError(Failure("could not prepare " + path, error));
  }
  // Stored only after every check has passed; each failure above closes its own descriptor.
  fd_ = fd;
  device_ = S_ISCHR(info.st_mode);
}

void AppendedOutputFile::CutTo(std::uint64_t bytes) {
  if (device_) {
    return;
  }
  // ftruncate does not move the file position, and the file is opened at its start without
  // O_APPEND. Without the seek, the next Write would overwrite the bytes that were kept.
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0) {
    throw OutputFileError(Failure("could not cut " + path_, errno));
  }
}

void AppendedOutputFile::Write(std::string_view bytes) {
  // On failure, part of `bytes` may already be in the file.
  if (const int error = WriteAll(fd_, bytes); error != 0) {
    throw OutputFileError(Failure("could not write " + path_, error));
  }
}

void AppendedOutputFile::Close() {
  const int fd = fd_;
  // Cleared before closing, so that neither the destructor nor a second Close closes the same
  // number again, even after a throw.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) {
    throw OutputFileError(Failure("could not close " + path_, errno));
  }
}

}  // namespace flightleak
