#include "figures/FigureFiles.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "figures/StudyFigures.h"

namespace flightleak::figures {

namespace {

namespace fs = std::filesystem;

// The folder of the running program.
fs::path ProgramFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

struct Module {
  DrawFigureFilesFunction draw = nullptr;
  std::string error;
};

const Module& LoadModule() {
  static Module module;
  static std::once_flag once;
  std::call_once(once, [] {
    const fs::path folder = ProgramFolder();
    const fs::path candidates[] = {folder / kFiguresModuleName,
                                   folder / ".." / "lib" / "flightleak" / kFiguresModuleName};
    std::string tried;
    for (const fs::path& path : candidates) {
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

}  // namespace

std::string DrawFigureFiles(const std::vector<FigureFile>& files) {
  if (files.empty()) {
    return {};
  }
  const Module& module = LoadModule();
  if (module.draw == nullptr) {
    return module.error;
  }
  std::string error;
  module.draw(&files, &error);
  return error;
}

std::string WriteFigureFolder(const std::vector<Figure>& figures, const std::string& folder) {
  std::error_code created;
  fs::create_directories(folder, created);
  if (created) {
    return "cannot create the figures folder " + folder + ": " + created.message();
  }
  // The last figure of each name, in the order of their first appearance.
  std::vector<const Figure*> drawn;
  for (const Figure& figure : figures) {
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
  return 2 * names.size();
}

bool FormatOfPath(std::string_view path, FigureFormat& format, std::string& error) {
  // The end of the file name, in any case; a name that is only the ending
  // (".PNG") counts too, which fs::path::extension would not give.
  std::string name = fs::path(path).filename().string();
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

std::string WriteStudyPlotFromCsvText(std::string_view csv, const std::string& output) {
  FigureFile file;
  std::string error;
  if (!FormatOfPath(output, file.format, error)) {
    return error;
  }
  Figure figure;
  try {
    figure = StudyFigure(StudyDataFromCsv(csv));
  } catch (const FigureSourceError& e) {
    return e.what();
  }
  if (figure.series.empty()) {
    return "the study has no completed point to draw";
  }
  file.figure = &figure;
  file.path = output;
  return DrawFigureFiles({file});
}

std::string WriteStudyPlotFromCsvFile(const std::string& csvPath, const std::string& output) {
  std::string error;
  const std::string text = ReadWholeFile(csvPath, error);
  if (!error.empty()) {
    return error;
  }
  return WriteStudyPlotFromCsvText(text, output);
}

}  // namespace flightleak::figures
