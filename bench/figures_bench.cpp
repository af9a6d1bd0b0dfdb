// Benchmarks of the figures of the default run: their data, drawing all of
// them onto plots of the file size, and writing all of them as PNG and PDF
// files (what `flightleak --plots DIR` does after the run), on Qt's
// offscreen platform.
#include <benchmark/benchmark.h>

#include <qcustomplot.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "figures/FigurePlot.h"
#include "figures/RunFigures.h"
#include "run/RunCommand.h"

namespace {

using namespace flightleak;
using namespace flightleak::figures;

// The standard method's options: what these measurements were taken with.
CalculationOptions StandardOptions() {
  CalculationOptions options;
  options.method = Method::Standard;
  return options;
}

const std::vector<CaseResult>& DefaultCases() {
  static const std::vector<CaseResult> cases =
      Calculate(DefaultCalculationInputs(), StandardOptions()).cases;
  return cases;
}

void BM_FigureData(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Figure> figures = RunFigures(SourceFromCases(DefaultCases(), 0.01));
    benchmark::DoNotOptimize(figures.data());
  }
}
BENCHMARK(BM_FigureData)->Unit(benchmark::kMicrosecond);

// Every figure drawn onto a plot and rendered at 1600 x 1000.
void BM_DrawAllFigures(benchmark::State& state) {
  const std::vector<Figure> figures = RunFigures(SourceFromCases(DefaultCases(), 0.01));
  for (auto _ : state) {
    for (const Figure& figure : figures) {
      QCustomPlot plot;
      plot.resize(kFigureFileWidth / 2, kFigureFileHeight / 2);
      DrawFigure(figure, plot);
      const QPixmap image = plot.toPixmap(kFigureFileWidth / 2, kFigureFileHeight / 2, 2.0);
      benchmark::DoNotOptimize(image.cacheKey());
    }
  }
  state.counters["figures"] = static_cast<double>(figures.size());
}
BENCHMARK(BM_DrawAllFigures)->Unit(benchmark::kMillisecond);

// Every figure written as a PNG file (argument 0) or a PDF file (1).
void BM_WriteAllFigureFiles(benchmark::State& state) {
  const std::vector<Figure> figures = RunFigures(SourceFromCases(DefaultCases(), 0.01));
  const bool png = state.range(0) == 0;
  QTemporaryDir folder;
  for (auto _ : state) {
    for (const Figure& figure : figures) {
      const QString path =
          folder.filePath(QString::fromStdString(figure.name) + (png ? ".png" : ".pdf"));
      const QString error = SaveFigure(figure, path, png ? FigureFormat::Png : FigureFormat::Pdf,
                                       kFigureFileWidth, kFigureFileHeight);
      if (!error.isEmpty()) {
        state.SkipWithError("a figure file was not written");
        return;
      }
    }
  }
  state.counters["files"] = static_cast<double>(figures.size());
}
BENCHMARK(BM_WriteAllFigureFiles)->ArgName("pdf")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
