#include "figures/FigureFiles.h"

#include <dlfcn.h>

#include <cmath>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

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
      return g;
  }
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
  const Module& module = LoadModule();
  if (module.draw == nullptr) {
    return module.error;
  }
  std::string error;
  module.draw(&files, &error);
  return error;
}

std::string WriteFigureFolder(const std::vector<Figure>& figures, const std::string& folder,
                              FigureSize size) {
  std::error_code created;
  fs::create_directories(folder, created);
  if (created) {
    return "cannot create the figures folder " + folder + ": " + created.message();
  }
  std::vector<FigureFile> files;
  for (const Figure& figure : figures) {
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

bool FormatOfPath(std::string_view path, FigureFormat& format, std::string& error) {
  std::string extension = fs::path(path).extension().string();
  for (char& ch : extension) {
    if (ch >= 'A' && ch <= 'Z') {
      ch = static_cast<char>(ch - 'A' + 'a');
    }
  }
  if (extension == ".png") {
    format = FigureFormat::Png;
    return true;
  }
  if (extension == ".pdf") {
    format = FigureFormat::Pdf;
    return true;
  }
  error = "the figure file " + std::string(path) + " must end in .png or .pdf";
  return false;
}

std::string WriteStudyPlotFromCsvText(std::string_view csv, const std::string& output,
                                      FigureSize size) {
  FigureFile file;
  file.size = size;
  std::string error;
  if (!FormatOfPath(output, file.format, error)) {
    return error;
  }
  Figure figure;
  try {
    const StudyData data = StudyDataFromCsv(csv);
    if (data.points.empty()) {
      return "the study has no completed point to draw";
    }
    figure = StudyFigure(data);
  } catch (const FigureSourceError& e) {
    return e.what();
  }
  file.figure = &figure;
  file.path = output;
  return DrawFigureFiles({file});
}

std::string WriteStudyPlotFromCsvFile(const std::string& csvPath, const std::string& output,
                                      FigureSize size) {
  std::string error;
  const std::string text = ReadWholeFile(csvPath, error);
  if (!error.empty()) {
    return error;
  }
  return WriteStudyPlotFromCsvText(text, output, size);
}

}  // namespace flightleak::figures
