// Output files of every command: one way to check, compare, open and write
// them, so that no output blocks, replaces another output of the same
// command, or is left half written.
//
// An output is a regular file (existing or to be created) or a character
// device (/dev/null, a terminal); "-" (standard output) is handled by the
// callers. A pipe, a socket, a folder or a block device is refused with the
// path and what it is. Opening never blocks (O_NONBLOCK until the kind is
// known), so a named pipe without a reader cannot hang a command.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace flightleak {

// The longest name of one path component that file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// An output that could not be opened, locked, written or closed. The
// message names the file and the system's reason. `inUse` is set when
// another process holds the file's lock.
class OutputFileError : public std::runtime_error {
 public:
  explicit OutputFileError(const std::string& message, bool inUse = false)
      : std::runtime_error(message), inUse_(inUse) {}
  bool inUse() const { return inUse_; }

 private:
  bool inUse_;
};

// "a folder", "a pipe", "a socket", "a block device", ... for a file's mode.
const char* FileKindText(mode_t mode);

// Why `path` cannot be an output, or nothing when it can: an empty name, a
// path component longer than kMaxFileNameBytes, an existing file that is
// neither a regular file nor a character device (a link is followed). A
// path whose folder does not exist passes: opening it says why it fails.
std::optional<std::string> OutputPathProblem(const std::string& path);

// True when `path` names an existing character device (a link is followed).
bool IsCharacterDevice(const std::string& path);

// True when `first` and `second` name one file: the same device and inode
// for an existing file (under any spelling, through symbolic or hard
// links), or the same existing folder and the same remaining components
// (lexically normalised) for a file not made yet. Two names of one
// character device never clash: every program shares /dev/null.
bool NamesSameOutput(const std::string& first, const std::string& second);

// One output of a command: the option that names it, for messages, and its
// path. "-" is standard output.
struct NamedOutput {
  std::string option;  // "--csv", "-o", "--plots (pressure.png)"
  std::string path;
};

// The message for the first two outputs that name one file ("--csv and
// --jsonl name the same file o.csv"), two outputs on standard output
// included; nothing when every output has a file of its own.
std::optional<std::string> OutputClash(const std::vector<NamedOutput>& outputs);

// The message for the first output that names a file the command reads
// ("--json names the file of --inputs, in.toml: ..."): an output never
// replaces its own command's input. Only inputs that are existing regular
// files count (a material's name is no file); "-" is never one.
std::optional<std::string> InputClash(const std::vector<NamedOutput>& inputs,
                                      const std::vector<NamedOutput>& outputs);

// The mode of a file this program makes: 0666 less the process's umask.
mode_t NewFileMode();

// The lock every writer of a regular file takes before it changes the file:
// an exclusive open file description lock (F_OFD_SETLK) on the file as it
// is, the lock AppendedOutputFile and the results file hold while they
// write. Held from construction to destruction; nothing is locked for a
// file not made yet or a character device. Throws OutputFileError with
// inUse() ("is in use by another run") when another opening holds it.
class OutputFileLock {
 public:
  explicit OutputFileLock(const std::string& path);
  ~OutputFileLock();
  OutputFileLock(const OutputFileLock&) = delete;
  OutputFileLock& operator=(const OutputFileLock&) = delete;

 private:
  int fd_ = -1;
};

// Writes `text` as the whole content of `path`, under its OutputFileLock
// (a file another run holds is refused and left alone). A regular file (or a path
// not yet existing) is replaced atomically: the text goes to a temporary
// file in the same folder (mode of the old file, else 0666 less the umask),
// which is synced and renamed over `path`; the temporary is removed on any
// failure. A symbolic link to a regular file keeps the link and replaces its
// target. A character device is written in place. Anything else is refused.
// Returns the error text (naming the path), empty on success.
std::string WriteWholeOutputFile(const std::string& path, std::string_view text);

// Flushes standard output (std::cout and the C stream) and tells whether
// everything written to it so far reached it (false on a full disk,
// /dev/full, a closed pipe).
bool StandardOutputWritten();

// An output written piece by piece (a study's CSV or JSON lines): opened
// without blocking, only a regular file or a character device, never
// truncated on opening. A regular file holds an exclusive lock (an open
// file description lock, F_OFD_SETLK) from opening until Close or the
// destructor, so that a second process opening it is refused with
// OutputFileError::inUse() ("is in use by another run"); a device is
// never locked.
class AppendedOutputFile {
 public:
  AppendedOutputFile() = default;
  ~AppendedOutputFile();
  AppendedOutputFile(const AppendedOutputFile&) = delete;
  AppendedOutputFile& operator=(const AppendedOutputFile&) = delete;

  // Opens `path` (created with mode 0666 less the umask when `create` and
  // missing). Throws OutputFileError.
  void Open(const std::string& path, bool create);
  bool isOpen() const { return fd_ >= 0; }
  bool isDevice() const { return device_; }
  // True when Open made the file (it did not exist before).
  bool created() const { return created_; }
  // Cuts a regular file to `bytes` and moves to its end; a device is left
  // alone. Throws OutputFileError.
  void CutTo(std::uint64_t bytes);
  // Writes all of `bytes`, retrying after EINTR. Throws OutputFileError.
  void Write(std::string_view bytes);
  // Closes, releasing the lock. Throws OutputFileError when closing fails.
  void Close();

 private:
  std::string path_;
  int fd_ = -1;
  bool device_ = false;
  bool created_ = false;
};

}  // namespace flightleak
