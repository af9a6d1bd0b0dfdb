// Figures as files, for programs that do not link Qt. The drawing code (Qt
// and QCustomPlot) lives in the module flightleak_figures_module.so, loaded
// on the first call from the program's own folder or from
// ../lib/flightleak beside it, so that a run that asks for no figures never
// loads Qt. The module draws on Qt's offscreen platform (no display is used)
// unless the program runs a QApplication of its own, and leaves the C
// library's locale as it found it. Call these from the program's main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "figures/FigureData.h"

namespace flightleak::figures {

inline constexpr int kFigureFileWidth = 1600;  // pixels of a PNG; points of a PDF page
inline constexpr int kFigureFileHeight = 1000;

enum class FigureFormat { Png, Pdf };

struct FigureFile {
  const Figure* figure = nullptr;
  std::string path;
  FigureFormat format = FigureFormat::Png;
  int width = kFigureFileWidth;
  int height = kFigureFileHeight;
};

// The entry point of the module, "flightleak_draw_figure_files": draws each
// file; returns the error text, empty when every file was written.
using DrawFigureFilesFunction = void (*)(const std::vector<FigureFile>* files, std::string* error);
inline constexpr char kDrawFigureFilesSymbol[] = "flightleak_draw_figure_files";
inline constexpr char kFiguresModuleName[] = "flightleak_figures_module.so";

// Draws `files` through the module. Returns the error text, empty on success.
std::string DrawFigureFiles(const std::vector<FigureFile>& files);

// Every figure as FOLDER/NAME.png (1600 x 1000) and FOLDER/NAME.pdf. The
// folder is created when missing. Returns the error text, empty on success.
// Figures of one name make one pair of files: the last of them is drawn.
std::string WriteFigureFolder(const std::vector<Figure>& figures, const std::string& folder);

// The files WriteFigureFolder writes for `figures`: two per distinct name.
std::size_t FigureFolderFileCount(const std::vector<Figure>& figures);

// The format that the end of a path's file name asks for (.png or .pdf, in
// any case: "x.PNG", ".pdf"), or an error text in `error`.
bool FormatOfPath(std::string_view path, FigureFormat& format, std::string& error);

// The study figure from the study CSV, as the text or as a file, drawn to
// `output` (.png or .pdf). Returns the error text, empty on success.
std::string WriteStudyPlotFromCsvText(std::string_view csv, const std::string& output);
std::string WriteStudyPlotFromCsvFile(const std::string& csvPath, const std::string& output);

}  // namespace flightleak::figures
