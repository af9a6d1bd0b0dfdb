/*
 * Writes figures as PNG and PDF files through a drawing module that is loaded at run time and then
 * shared by all later calls. DrawFigureFiles is the one path to the disk: it checks the targets,
 * loads the module, stages a temporary beside each target, has the module draw the whole list in
 * one call and then renames the temporaries into place. The folder and study functions only
 * prepare the list for it. Errors travel as text, where an empty string means success.
 */
#include "figures/FigureFiles.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "base/OutputFile.h"
#include "figures/StudyFigures.h"

namespace flightleak::figures {

namespace {

namespace fs = std::filesystem;

// The folder of the running program.
fs::path ProgramFolder() {
  // Linux names the running executable through this link, so the folder does not depend on the
  // current directory or on how the program was called.
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

// `draw` is null exactly when loading failed, and `error` then says why.
struct Module {
  DrawFigureFilesFunction draw = nullptr;
  std::string error;
};

const Module& LoadModule() {
  static Module module;
  static std::once_flag once;
  // The outcome is kept, a failure included: later calls get the same error text without another
  // look at the disk.
  std::call_once(once, [] {
    const fs::path folder = ProgramFolder();
    const fs::path candidates[] = {folder / kFiguresModuleName,
                                   folder / ".." / "lib" / "flightleak" / kFiguresModuleName};
    std::string tried;
    for (const fs::path& path : candidates) {
      // A missing candidate only passes the search on to the next. One that exists but does not
      // load ends it, so that its own error is reported and not that the module is missing.
      if (!fs::exists(path)) {
        tried += (tried.empty() ? "" : ", ") + path.lexically_normal().string();
        continue;
      }
      // Kept loaded for the life of the process: Qt does not unload cleanly.
      void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* why = ::dlerror();
        module.error = "cannot load the figures module " + path.string() + ": " +
                       (why != nullptr ? why : "unknown error");
        return;
      }
      // dlsym knows nothing of types: the module's function must have exactly the signature of
      // DrawFigureFilesFunction, or the call is undefined.
      module.draw =
          reinterpret_cast<DrawFigureFilesFunction>(::dlsym(handle, kDrawFigureFilesSymbol));
      if (module.draw == nullptr) {
        module.error = "the figures module " + path.string() + " has no entry point";
      }
      return;
    }
    module.error = std::string(
                       "figures are not available: the figures module is missing (looked "
                       "for ") +
                   tried + ")";
  });
  return module;
}

// Callers pass `error` empty and judge by it, not by the text, since an empty file gives an empty
// text too.
std::string ReadWholeFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return {};
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + path;
  }
  return text;
}

// A figure drawn to a temporary file beside its target, renamed over it when
// every figure is drawn. The drawing sees the temporary through the folder's
// descriptor (/proc/self/fd/N/.flightleak-XXXXXX.png): a name of ASCII
// bytes, whatever bytes the folder's name holds, and the folder stays the one
// that was opened.
class StagedFigure {
 public:
  StagedFigure() = default;
  // The object owns a descriptor and a file on disk; a copy would close and unlink them twice.
  StagedFigure(const StagedFigure&) = delete;
  StagedFigure& operator=(const StagedFigure&) = delete;
  ~StagedFigure() {
    // A name still held here was never renamed, so its file is a leftover of a failed run. It goes
    // before the descriptor is closed, because unlinkat resolves the name through that folder.
    if (!temporary_.empty()) {
      ::unlinkat(folder_, temporary_.c_str(), 0);
    }
    if (folder_ >= 0) {
      ::close(folder_);
    }
  }

  // Makes the temporary for `file`; its drawing path goes to `drawn`. The
  // error text, empty on success.
  std::string Prepare(const FigureFile& file, FigureFile& drawn) {
    target_ = file.path;
    const fs::path path(file.path);
    // A bare name such as "plot.png" has no parent path and belongs to the current folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    leaf_ = path.filename().string();
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
      return "cannot write " + file.path + ": " + std::strerror(errno);
    }
    // The figure another run is writing is left to it.
    try {
      lock_.emplace(file.path);
    } catch (const OutputFileError& e) {
      return e.what();
    }
    const std::string suffix = file.format == FigureFormat::Png ? ".png" : ".pdf";
    // mkostemps fills in the X's in place and needs the suffix length to find them: 4 for ".png".
    // Afterwards `pattern` is the real drawing path, for example
    // /proc/self/fd/7/.flightleak-XXXXXX.png with the X's replaced.
    std::string pattern =
        "/proc/self/fd/" + std::to_string(folder_) + "/.flightleak-XXXXXX" + suffix;
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
      return "cannot write " + file.path + ": " + std::strerror(errno);
    }
    // The bare name, for the calls relative to `folder_`. From here on the destructor removes the
    // file unless Finish succeeds.
    temporary_ = pattern.substr(pattern.rfind('/') + 1);
    struct stat old {};
    // mkostemps creates the file readable by its owner alone, and the rename would carry that over
    // to the target. A replaced file therefore passes on its permission bits; a new one gets
    // NewFileMode().
    const bool replaces = ::fstatat(folder_, leaf_.c_str(), &old, 0) == 0;
    const int changed = ::fchmod(fd, replaces ? (old.st_mode & 07777) : NewFileMode());
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (changed != 0) {
      return "cannot write " + file.path + ": " + std::strerror(error);
    }
    drawn = file;
    drawn.path = pattern;
    drawing_ = pattern;
    return {};
  }

  // Renames the drawn temporary over the target.
  std::string Finish() {
    if (::renameat(folder_, temporary_.c_str(), folder_, leaf_.c_str()) != 0) {
      return "cannot write " + target_ + ": " + std::strerror(errno);
    }
    // The name now belongs to no file, so the destructor must not try to unlink it.
    temporary_.clear();
    return {};
  }

  // `message` with the drawing path put back to the target's.
  std::string Named(std::string message) const {
    // The search resumes behind the inserted target, so text just put in is not searched again. An
    // empty `drawing_` would match everywhere, hence the check.
    for (std::size_t at = message.find(drawing_); !drawing_.empty() && at != std::string::npos;
         at = message.find(drawing_, at + target_.size())) {
      message.replace(at, drawing_.size(), target_);
    }
    return message;
  }

 private:
  std::string target_;
  std::string leaf_;
  std::string temporary_;  // in the folder; empty once renamed
  std::string drawing_;
  int folder_ = -1;
  std::optional<OutputFileLock> lock_;  // the target's, until it is replaced
};

}  // namespace

FigureGeometry GeometryOf(FigureSize size) {
  // A point is 1/72 inch; 1 cm is 72 / 2.54 points.
  constexpr double kPointsPerCm = 72.0 / 2.54;
  constexpr int kPrintDpi = 300;
  FigureGeometry g;
  switch (size) {
    case FigureSize::Column:
      g.width = static_cast<int>(std::lround(8.5 * kPointsPerCm));
      g.height = static_cast<int>(std::lround(6.5 * kPointsPerCm));
      g.textSize = 8;
      break;
    case FigureSize::Page:
      g.width = static_cast<int>(std::lround(17.0 * kPointsPerCm));
      g.height = static_cast<int>(std::lround(10.5 * kPointsPerCm));
      g.textSize = 9;
      break;
    case FigureSize::Screen:
      // Leaves the defaults of FigureGeometry, 800 x 500 units at 2 pixels each, untouched by the
      // print settings below.
      return g;
  }
  // A column is 8.5 cm = 240.9 points, rounded to 241 units; at 300 / 72 = 4.17 pixels per unit
  // the PNG is about 1004 pixels wide, which at 300 dots per inch prints as 8.5 cm again.
  g.pngScale = kPrintDpi / 72.0;
  g.dotsPerInch = kPrintDpi;
  g.lineWidth = 1.0;
  return g;
}

bool FigureSizeFromName(std::string_view name, FigureSize& size) {
  static const std::pair<std::string_view, FigureSize> kNames[] = {
      {"column", FigureSize::Column}, {"page", FigureSize::Page}, {"screen", FigureSize::Screen}};
  for (const auto& [n, s] : kNames) {
    if (name == n) {
      size = s;
      return true;
    }
  }
  return false;
}

std::string DrawFigureFiles(const std::vector<FigureFile>& files) {
  if (files.empty()) {
    return {};
  }
  // Every path is checked before the module is loaded or a temporary made, so a bad one costs
  // nothing and leaves nothing behind.
  for (const FigureFile& file : files) {
    if (const std::optional<std::string> problem = OutputPathProblem(file.path)) {
      return *problem;
    }
  }
  const Module& module = LoadModule();
  if (module.draw == nullptr) {
    return module.error;
  }
  // A character device (/dev/null) is drawn into directly; every other
  // figure replaces its file only once all are drawn.
  std::vector<std::unique_ptr<StagedFigure>> staged;
  // `drawn` and `staged` run parallel to `files`. A null entry in `staged` marks a target drawn
  // into directly, whose path stays as given.
  std::vector<FigureFile> drawn;
  for (const FigureFile& file : files) {
    drawn.push_back(file);
    staged.push_back(nullptr);
    if (IsCharacterDevice(file.path)) {
      continue;
    }
    staged.back() = std::make_unique<StagedFigure>();
    // Returning here destroys `staged`, which removes the temporaries already made.
    if (const std::string error = staged.back()->Prepare(file, drawn.back()); !error.empty()) {
      return error;
    }
  }
  std::string error;
  module.draw(&drawn, &error);
  // After a drawing error nothing is renamed, and each figure puts its own target back into the
  // message. If a rename fails, the later figures are not renamed, but those before it stay
  // replaced.
  for (const auto& figure : staged) {
    if (figure && error.empty()) {
      error = figure->Finish();
    } else if (figure) {
      error = figure->Named(error);
    }
  }
  return error;
}

std::string WriteFigureFolder(const std::vector<Figure>& figures, const std::string& folder,
                              FigureSize size) {
  std::error_code created;
  fs::create_directories(folder, created);
  if (created) {
    return "cannot create the figures folder " + folder + ": " + created.message();
  }
  // The last figure of each name, in the order of their first appearance.
  std::vector<const Figure*> drawn;
  for (const Figure& figure : figures) {
    // For the names pressure, rate, pressure the list becomes the second pressure, then rate. It
    // holds pointers into `figures`, which must outlive the drawing.
    const auto same = std::find_if(drawn.begin(), drawn.end(),
                                   [&](const Figure* f) { return f->name == figure.name; });
    if (same == drawn.end()) {
      drawn.push_back(&figure);
    } else {
      *same = &figure;
    }
  }
  std::vector<FigureFile> files;
  for (const Figure* figurePointer : drawn) {
    const Figure& figure = *figurePointer;
    for (const FigureFormat format : {FigureFormat::Png, FigureFormat::Pdf}) {
      FigureFile file;
      file.figure = &figure;
      file.format = format;
      file.size = size;
      file.path =
          (fs::path(folder) / (figure.name + (format == FigureFormat::Png ? ".png" : ".pdf")))
              .string();
      files.push_back(std::move(file));
    }
  }
  return DrawFigureFiles(files);
}

std::size_t FigureFolderFileCount(const std::vector<Figure>& figures) {
  std::set<std::string> names;
  for (const Figure& figure : figures) {
    names.insert(figure.name);
  }
  // The 2 stands for the PNG and the PDF and must follow the list of formats in WriteFigureFolder.
  return 2 * names.size();
}

bool FormatOfPath(std::string_view path, FigureFormat& format, std::string& error) {
  // The end of the file name, in any case; a name that is only the ending
  // (".PNG") counts too, which fs::path::extension would not give.
  std::string name = fs::path(path).filename().string();
  // Lowers A to Z only, independent of the locale: "Rate.PNG" is tested as "rate.png". On failure
  // `format` is left as it was.
  for (char& ch : name) {
    if (ch >= 'A' && ch <= 'Z') {
      ch = static_cast<char>(ch - 'A' + 'a');
    }
  }
  if (name.ends_with(".png")) {
    format = FigureFormat::Png;
    return true;
  }
  if (name.ends_with(".pdf")) {
    format = FigureFormat::Pdf;
    return true;
  }
  error = "the figure file " + std::string(path) + " must end in .png or .pdf";
  return false;
}

std::string WriteStudyPlotFromCsvText(std::string_view csv, const std::string& output,
                                      FigureSize size, const StudyAxes& axes) {
  FigureFile file;
  file.size = size;
  std::string error;
  // Settled before the CSV is parsed, so a wrong ending is reported first.
  if (!FormatOfPath(output, file.format, error)) {
    return error;
  }
  Figure figure;
  try {
    const StudyData data = StudyDataFromCsv(csv, axes);
    if (data.points.empty()) {
      return "the study has no completed point to draw";
    }
    figure = StudyFigure(data);
  } catch (const FigureSourceError& e) {
    return e.what();
  }
  // `file` only points at the local `figure`, which lives until DrawFigureFiles has returned.
  file.figure = &figure;
  file.path = output;
  return DrawFigureFiles({file});
}

std::string WriteStudyPlotFromCsvFile(const std::string& csvPath, const std::string& output,
                                      FigureSize size, const StudyAxes& axes) {
  std::string error;
  const std::string text = ReadWholeFile(csvPath, error);
  if (!error.empty()) {
    return error;
  }
  return WriteStudyPlotFromCsvText(text, output, size, axes);
}

}  // namespace flightleak::figures
