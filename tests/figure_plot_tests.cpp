// The figures as QCustomPlot draws them, on Qt's offscreen platform: the
// plot objects (size, axis labels, colour-scale range, legend), not pixels;
// and the files written for them.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>

#include "figures/FigureFiles.h"
#include "figures/FigurePlot.h"
#include "figures/RunFigures.h"
#include "figures/StudyFigures.h"
#include "report/ResultsFileReader.h"
#include "run/RunCommand.h"
#include "solver/Calculation.h"

namespace {

using namespace flightleak;
using namespace flightleak::figures;

const std::filesystem::path kData = FLIGHTLEAK_TEST_DATA;

// The pen of each LineStyle, in the order of the enumeration.
constexpr Qt::PenStyle kPenStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};

// Pools three sources so that the drawing test meets both kinds of figure and both separators: a
// calculated run, a results file read with a decimal comma, and a study CSV. In the CSV only the
// clearance changes (0.01, then 0.02), so it gives one axis and no family, with a curve for each
// case.
std::vector<Figure> AllFigures() {
  std::vector<Figure> all =
      RunFigures(SourceFromCases(Calculate(DefaultCalculationInputs()).cases, 0.01));
  const std::vector<Figure> reported = RunFigures(
      SourceFromResultsFile(ReadResultsFile((kData / "report_default.txt").string())), ',');
  all.insert(all.end(), reported.begin(), reported.end());
  all.push_back(StudyFigure(StudyDataFromCsv(
      "point,clearance_cm,case,outcome,leakage_flow_cm3_s_cm\n0,0.01,1,completed,0.3\n"
      "0,0.01,2,completed,0.28\n1,0.02,1,completed,0.6\n1,0.02,2,completed,0.55\n")));
  return all;
}

TEST(FigurePlot, EveryFigureDrawsWithItsLabelsRangesAndColourScale) {
  for (const Figure& figure : AllFigures()) {
    SCOPED_TRACE(figure.name);
    QCustomPlot plot;
    DrawFigure(figure, plot);

    const QPixmap image = plot.toPixmap(kFigureFileWidth, kFigureFileHeight);
    EXPECT_EQ(image.size(), QSize(kFigureFileWidth, kFigureFileHeight));

    EXPECT_EQ(plot.xAxis->label().toStdString(), figure.x.label);
    EXPECT_EQ(plot.yAxis->label().toStdString(), figure.y.label);
    EXPECT_FALSE(plot.xAxis->label().isEmpty());
    EXPECT_FALSE(plot.yAxis->label().isEmpty());
    // Compared exactly, without a tolerance: the axis must take the figure's own limits unchanged,
    // so a rescale to the data or added padding would fail here.
    EXPECT_EQ(plot.xAxis->range().lower, figure.x.min);
    EXPECT_EQ(plot.xAxis->range().upper, figure.x.max);

    QCPColorScale* scale = ColourScaleOf(plot);
    if (figure.field) {
      // ASSERT because the pointer is dereferenced below; a failure leaves the whole test, so
      // later figures go unchecked.
      ASSERT_NE(scale, nullptr);
      // The colour scale spans the data shown, no more and no less.
      const auto [lo, hi] = MinMax(figure.field->values);
      EXPECT_EQ(scale->dataRange().lower, lo);
      EXPECT_EQ(scale->dataRange().upper, hi);
      EXPECT_FALSE(scale->axis()->label().isEmpty());
      ASSERT_EQ(plot.plottableCount(), 1);
      auto* map = qobject_cast<QCPColorMap*>(plot.plottable(0));
      ASSERT_NE(map, nullptr);
      // The map's keys run along x and its values along y, so swapped dimensions fail here
      // whenever the two sizes differ.
      EXPECT_EQ(map->data()->keySize(), static_cast<int>(figure.field->x.size()));
      EXPECT_EQ(map->data()->valueSize(), static_cast<int>(figure.field->y.size()));
      // The viridis stops, not one of QCustomPlot's presets.
      EXPECT_EQ(
          scale->gradient().color(0.0, QCPRange(0.0, 1.0)),
          QColor(kViridisStops.front().r, kViridisStops.front().g, kViridisStops.front().b).rgb());
    } else {
      EXPECT_EQ(scale, nullptr);
      EXPECT_EQ(plot.plottableCount(), static_cast<int>(figure.series.size()));
      EXPECT_TRUE(plot.legend->visible());
      EXPECT_EQ(plot.legend->itemCount(), static_cast<int>(figure.series.size()));
      for (int k = 0; k < plot.plottableCount(); ++k) {
        // Plottable k is matched to series k by index alone, so DrawFigure has to add the curves
        // in the order of figure.series.
        const Series& series = figure.series[static_cast<std::size_t>(k)];
        EXPECT_EQ(plot.plottable(k)->name().toStdString(), series.name);
        // The enumerator's number is the index: a LineStyle added without an entry in kPenStyles
        // would read past the array.
        EXPECT_EQ(plot.plottable(k)->pen().style(), kPenStyles[static_cast<int>(series.style)]);
        EXPECT_EQ(plot.plottable(k)->pen().color(),
                  QColor(series.colour.r, series.colour.g, series.colour.b));
      }
    }
  }
}

TEST(FigurePlot, TickLabelsUseTheFiguresSeparator) {
  const std::vector<Figure> figures = RunFigures(
      SourceFromResultsFile(ReadResultsFile((kData / "report_default.txt").string())), ',');
  QCustomPlot plot;
  DrawFigure(figures.front(), plot);
  // Checks the plot's locale, from which QCustomPlot formats its tick numbers, rather than the
  // label texts.
  EXPECT_EQ(plot.locale().decimalPoint(), QStringLiteral(","));
}

TEST(FigurePlot, SavesPngAndPdfOfTheRequestedSize) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Index 2 is the first case's temperature field, after the pressure and the temperature along
  // the land. The figure is copied, since the vector is a temporary.
  const Figure figure =
      RunFigures(SourceFromCases(Calculate(DefaultCalculationInputs()).cases, 0.01))[2];
  const QString png = folder.filePath("field.png");
  const QString pdf = folder.filePath("field.pdf");
  // An empty string means success; otherwise SaveFigure returns the error text.
  EXPECT_EQ(SaveFigure(figure, png, FigureFormat::Png, kFigureFileWidth, kFigureFileHeight),
            QString());
  EXPECT_EQ(QImage(png).size(), QSize(kFigureFileWidth, kFigureFileHeight));
  EXPECT_EQ(SaveFigure(figure, pdf, FigureFormat::Pdf, kFigureFileWidth, kFigureFileHeight),
            QString());
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(5) == "%PDF-");

  // The parent of this path is the PNG saved above, a regular file, so the write fails whatever
  // the user's permissions. The PNG must therefore be saved first.
  const QString unwritable = folder.filePath("field.png/inside.png");
  const QString error =
      SaveFigure(figure, unwritable, FigureFormat::Png, kFigureFileWidth, kFigureFileHeight);
  EXPECT_TRUE(error.contains(unwritable)) << error.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Readable only after InitGoogleTest has parsed the arguments.
  if (::testing::GTEST_FLAG(list_tests)) {
    return RUN_ALL_TESTS();  // CTest lists the tests at build time: no Qt needed
  }
  // Must precede QApplication, whose constructor loads the platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets and pixmaps need a living application object, so it is built before the tests run and
  // outlasts them.
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
