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
#include "figures/StudyFigures.h"

namespace flightleak::figures {

inline constexpr int kFigureFileWidth = 1600;  // pixels of a PNG of the screen size
inline constexpr int kFigureFileHeight = 1000;

enum class FigureFormat { Png, Pdf };

// The size a figure is drawn for: a journal's column (8.5 cm wide), a printed
// page (17 cm wide), or a screen (1600 x 1000 pixels).
enum class FigureSize { Column, Page, Screen };

// How a figure of each size is laid out. The plot is `width` x `height`
// units: points of a PDF page; a PNG has `pngScale` pixels per unit. For the
// printed sizes the text is `textSize` units (points) high and the PNG says
// `dotsPerInch`, so that it prints at its size.
struct FigureGeometry {
  int width = kFigureFileWidth / 2, height = kFigureFileHeight / 2;
  double pngScale = 2.0;
  int dotsPerInch = 0;     // 0: the PNG states none
  int textSize = 0;        // 0: the screen's fonts
  double lineWidth = 2.0;  // of the curves, in units
};
FigureGeometry GeometryOf(FigureSize size);

// "column", "page" or "screen"; false for any other name.
bool FigureSizeFromName(std::string_view name, FigureSize& size);

struct FigureFile {
  const Figure* figure = nullptr;
  std::string path;
  FigureFormat format = FigureFormat::Png;
  FigureSize size = FigureSize::Screen;
};

// The entry point of the module, "flightleak_draw_figure_files": draws each
// file; returns the error text, empty when every file was written.
using DrawFigureFilesFunction = void (*)(const std::vector<FigureFile>* files, std::string* error);
inline constexpr char kDrawFigureFilesSymbol[] = "flightleak_draw_figure_files";
inline constexpr char kFiguresModuleName[] = "flightleak_figures_module.so";

// Draws `files` through the module. Returns the error text, empty on success.
std::string DrawFigureFiles(const std::vector<FigureFile>& files);

// Every figure as FOLDER/NAME.png and FOLDER/NAME.pdf of the given size. The
// folder is created when missing. Returns the error text, empty on success.
// Figures of one name make one pair of files: the last of them is drawn.
std::string WriteFigureFolder(const std::vector<Figure>& figures, const std::string& folder,
                              FigureSize size = FigureSize::Screen);

// The files WriteFigureFolder writes for `figures`: two per distinct name.
std::size_t FigureFolderFileCount(const std::vector<Figure>& figures);

// The format that the end of a path's file name asks for (.png or .pdf, in
// any case: "x.PNG", ".pdf"), or an error text in `error`.
bool FormatOfPath(std::string_view path, FigureFormat& format, std::string& error);

// The study figure from the study CSV, as the text or as a file, drawn to
// `output` (.png or .pdf). Returns the error text, empty on success.
// `axes` chooses its horizontal axis and families (StudyFigures.h).
std::string WriteStudyPlotFromCsvText(std::string_view csv, const std::string& output,
                                      FigureSize size = FigureSize::Screen,
                                      const StudyAxes& axes = {});
std::string WriteStudyPlotFromCsvFile(const std::string& csvPath, const std::string& output,
                                      FigureSize size = FigureSize::Screen,
                                      const StudyAxes& axes = {});

}  // namespace flightleak::figures
