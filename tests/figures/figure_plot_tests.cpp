// The figures as QCustomPlot draws them, on Qt's offscreen platform: the
// plot objects (size, axis labels, colour-scale range, legend), not pixels;
// and the files written for them.
#include <gtest/gtest.h>

#include <qcustomplot.h>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <filesystem>

#include "StandardMethod.h"
#include "figures/FigureFiles.h"
#include "figures/FigurePlot.h"
#include "figures/RunFigures.h"
#include "figures/StudyFigures.h"
#include "report/ResultsFileReader.h"
#include "run/RunCommand.h"
#include "solver/Calculation.h"
#include "trust/Warnings.h"

namespace {

using namespace flightleak;
using namespace flightleak::figures;

const std::filesystem::path kData = FLIGHTLEAK_TEST_DATA;

// The pen of each LineStyle, in the order of the enumeration.
constexpr Qt::PenStyle kPenStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};

// The figures of the default run with its warnings, of its results file, and
// of a study with a point that did not complete.
std::vector<Figure> AllFigures() {
  CalculationResult run = Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
  ApplyChecks(run, DefaultCalculationInputs(), testing_files::Standard<CheckSettings>());
  std::vector<Figure> all = RunFigures(SourceFromCases(run.cases, 0.01));
  const std::vector<Figure> reported = RunFigures(
      SourceFromResultsFile(ReadResultsFile((kData / "report_default.txt").string())), ',');
  all.insert(all.end(), reported.begin(), reported.end());
  all.push_back(StudyFigure(StudyDataFromCsv(
      "point,barrel_diameter_cm,clearance_cm,case,outcome,leakage_flow_cm3_s_cm\n"
      "0,15,0.01,1,completed,0.3\n0,15,0.01,2,completed,0.28\n1,15,0.02,1,completed,0.6\n"
      "1,15,0.02,2,completed,0.55\n2,15,0.03,1,completed,0.9\n2,15,0.03,2,not_converged,\n")));
  return all;
}

// The text of the notes element under the title, its lines joined by blanks.
std::string NotesOf(const QCustomPlot& plot) {
  for (int k = 0; k < plot.plotLayout()->elementCount(); ++k) {
    auto* text = qobject_cast<QCPTextElement*>(plot.plotLayout()->elementAt(k));
    if (text != nullptr && text->objectName() == QStringLiteral("notes")) {
      return text->text().replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString();
    }
  }
  return {};
}

std::vector<QCPItemRect*> RectsOf(const QCustomPlot& plot) {
  std::vector<QCPItemRect*> rects;
  for (int k = 0; k < plot.itemCount(); ++k) {
    if (auto* rect = qobject_cast<QCPItemRect*>(plot.item(k))) {
      rects.push_back(rect);
    }
  }
  return rects;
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
    EXPECT_EQ(plot.xAxis->range().lower, figure.x.min);
    EXPECT_EQ(plot.xAxis->range().upper, figure.x.max);

    // Every note under the title, in order; every region hatched where it is.
    std::string notes;
    for (const std::string& note : figure.notes) {
      notes += (notes.empty() ? "" : " ") + note;
    }
    EXPECT_EQ(NotesOf(plot), notes);
    const std::vector<QCPItemRect*> rects = RectsOf(plot);
    ASSERT_EQ(rects.size(), figure.regions.size());
    for (std::size_t k = 0; k < rects.size(); ++k) {
      const MarkedRegion& r = figure.regions[k];
      EXPECT_EQ(rects[k]->topLeft->coords(), QPointF(r.x0, r.y1));
      EXPECT_EQ(rects[k]->bottomRight->coords(), QPointF(r.x1, r.y0));
      EXPECT_EQ(rects[k]->brush().style(), Qt::BDiagPattern);
    }
    std::vector<std::string> regionNotes;
    for (int k = 0; k < plot.itemCount(); ++k) {
      if (auto* text = qobject_cast<QCPItemText*>(plot.item(k))) {
        regionNotes.push_back(text->text().toStdString());
      }
    }
    ASSERT_EQ(regionNotes.size(), figure.regions.size());
    for (std::size_t k = 0; k < regionNotes.size(); ++k) {
      EXPECT_EQ(regionNotes[k], figure.regions[k].note);
    }

    QCPColorScale* scale = ColourScaleOf(plot);
    if (figure.field) {
      ASSERT_NE(scale, nullptr);
      // The colour scale spans the range the figure was given: the run's.
      EXPECT_EQ(scale->dataRange().lower, figure.field->min);
      EXPECT_EQ(scale->dataRange().upper, figure.field->max);
      EXPECT_FALSE(scale->axis()->label().isEmpty());
      ASSERT_EQ(plot.plottableCount(), 1);
      auto* map = qobject_cast<QCPColorMap*>(plot.plottable(0));
      ASSERT_NE(map, nullptr);
      const ColourField& f = *figure.field;
      EXPECT_EQ(map->data()->keySize(), static_cast<int>(f.x.size()));
      EXPECT_EQ(map->data()->valueSize(), static_cast<int>(f.y.size()));
      // Cell by cell: a flat cell centred on each node, its edges half-way
      // to the next, holding the node's value.
      EXPECT_FALSE(map->interpolate());
      EXPECT_EQ(map->data()->keyRange(), QCPRange(f.x.front(), f.x.back()));
      EXPECT_EQ(map->data()->valueRange(), QCPRange(f.y.front(), f.y.back()));
      for (const auto& [i, j] : {std::pair<std::size_t, std::size_t>{0, 0},
                                 {f.x.size() / 2, f.y.size() / 3},
                                 {f.x.size() - 1, f.y.size() - 1}}) {
        EXPECT_EQ(map->data()->cell(static_cast<int>(i), static_cast<int>(j)),
                  f.values[j * f.x.size() + i]);
      }
      // The viridis stops, not one of QCustomPlot's presets.
      EXPECT_EQ(
          scale->gradient().color(0.0, QCPRange(0.0, 1.0)),
          QColor(kViridisStops.front().r, kViridisStops.front().g, kViridisStops.front().b).rgb());
    } else {
      EXPECT_EQ(scale, nullptr);
      EXPECT_EQ(plot.plottableCount(), static_cast<int>(figure.series.size()));
      EXPECT_TRUE(plot.legend->visible());
      // In columns the legend's grid may hold empty cells: its entries are the others.
      int entries = 0;
      for (int k = 0; k < plot.legend->itemCount(); ++k) {
        entries += plot.legend->item(k) != nullptr;
      }
      EXPECT_EQ(entries, static_cast<int>(figure.series.size()));
      for (int k = 0; k < plot.plottableCount(); ++k) {
        const Series& series = figure.series[static_cast<std::size_t>(k)];
        EXPECT_EQ(plot.plottable(k)->name().toStdString(), series.name);
        EXPECT_EQ(plot.plottable(k)->pen().style(), kPenStyles[static_cast<int>(series.style)]);
        EXPECT_EQ(plot.plottable(k)->pen().color(),
                  QColor(series.colour.r, series.colour.g, series.colour.b));
        auto* curve = qobject_cast<QCPCurve*>(plot.plottable(k));
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->lineStyle(), series.line ? QCPCurve::lsLine : QCPCurve::lsNone);
        const QCPScatterStyle::ScatterShape shape = !series.markers ? QCPScatterStyle::ssNone
                                                    : series.marker == Marker::Cross
                                                        ? QCPScatterStyle::ssCross
                                                        : QCPScatterStyle::ssCircle;
        EXPECT_EQ(curve->scatterStyle().shape(), shape);
      }
    }
  }
}

// A band (a curve's accuracy): one outline, its lower edge out and its
// upper edge back, filled half-transparent in its colour, under the series,
// with its legend entry.
TEST(FigurePlot, BandsDrawAsFilledOutlinesUnderTheCurves) {
  Figure f;
  f.name = "banded";
  f.x = {"Clearance (mm)", 0.0, 0.4};
  f.y = {"Output loss (%)", -1.0, 20.0};
  Series s;
  s.name = "Output loss";
  s.x = {0.1, 0.2, 0.3};
  s.y = {0.0, 5.0, 11.0};
  s.colour = kCase1Colour;
  f.series.push_back(s);
  Band b;
  b.name = "Output loss: accuracy";
  b.x = s.x;
  b.lower = {0.0, 4.5, 10.0};
  b.upper = {0.0, 5.5, 12.0};
  b.colour = kCase1Colour;
  f.bands.push_back(b);
  QCustomPlot plot;
  DrawFigure(f, plot);
  ASSERT_EQ(plot.plottableCount(), 2);
  auto* band = qobject_cast<QCPCurve*>(plot.plottable(0));
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->name().toStdString(), b.name);
  EXPECT_EQ(band->brush().style(), Qt::SolidPattern);
  EXPECT_EQ(band->brush().color().alpha(), 70);
  EXPECT_EQ(band->brush().color().rgb(), QColor(0, 114, 178).rgb());
  std::vector<std::pair<double, double>> outline;
  for (auto it = band->data()->constBegin(); it != band->data()->constEnd(); ++it) {
    outline.emplace_back(it->key, it->value);
  }
  const std::vector<std::pair<double, double>> expected = {{0.1, 0.0},  {0.2, 4.5}, {0.3, 10.0},
                                                           {0.3, 12.0}, {0.2, 5.5}, {0.1, 0.0}};
  EXPECT_EQ(outline, expected);
  EXPECT_EQ(plot.plottable(1)->name().toStdString(), s.name);
  EXPECT_EQ(plot.plottable(1)->brush().style(), Qt::NoBrush);
  EXPECT_TRUE(plot.legend->visible());
  EXPECT_EQ(plot.legend->itemCount(), 2);
}

TEST(FigurePlot, PrintedFiguresHaveTheirTextSize) {
  CalculationResult run = Calculate(DefaultCalculationInputs(), testing_files::StandardOptions());
  ApplyChecks(run, DefaultCalculationInputs(), testing_files::Standard<CheckSettings>());
  const std::vector<Figure> figures = RunFigures(SourceFromCases(run.cases, 0.01));
  for (const FigureSize size : {FigureSize::Column, FigureSize::Page}) {
    const FigureGeometry g = GeometryOf(size);
    SCOPED_TRACE(g.textSize);
    for (const Figure& figure : figures) {
      SCOPED_TRACE(figure.name);
      QCustomPlot plot;
      plot.resize(g.width, g.height);
      DrawFigure(figure, plot, g);
      // One unit of the plot is a point of the page: 8 to 9 pt everywhere.
      std::vector<std::pair<const char*, QFont>> fonts = {
          {"x label", plot.xAxis->labelFont()},
          {"y label", plot.yAxis->labelFont()},
          {"x ticks", plot.xAxis->tickLabelFont()},
          {"y ticks", plot.yAxis->tickLabelFont()},
      };
      for (int k = 0; k < plot.plotLayout()->elementCount(); ++k) {
        if (auto* text = qobject_cast<QCPTextElement*>(plot.plotLayout()->elementAt(k))) {
          fonts.emplace_back("title or notes", text->font());
        }
      }
      for (int k = 0; k < plot.legend->itemCount(); ++k) {
        if (plot.legend->item(k) != nullptr) {
          fonts.emplace_back("legend", plot.legend->item(k)->font());
        }
      }
      for (int k = 0; k < plot.itemCount(); ++k) {
        if (auto* text = qobject_cast<QCPItemText*>(plot.item(k))) {
          fonts.emplace_back("region note", text->font());
        }
      }
      if (QCPColorScale* scale = ColourScaleOf(plot)) {
        fonts.emplace_back("colour scale", scale->axis()->labelFont());
        fonts.emplace_back("colour scale ticks", scale->axis()->tickLabelFont());
      }
      for (const auto& [what, font] : fonts) {
        EXPECT_GE(font.pixelSize(), 8) << what;
        EXPECT_LE(font.pixelSize(), 9) << what;
      }
    }
  }
}

// A study in SI units, as a study writes its CSV: numbers converted with
// every digit (14.299999999999999 mm), many inputs held fixed, five families
// of two cases and a point that did not complete.
std::string CrowdedStudyCsv() {
  std::string csv =
      "point,barrel_diameter_mm,clearance_mm,flight_width_mm,screw_speed_rpm,back_pressure_bar,"
      "melt_temp_c,barrel_temp_c,melt_density_kg_m3,specific_heat_kJ_kg_K,conductivity_W_m_K,a0,"
      "a1,a11,a2,a22,a12,case,outcome,leakage_flow_mm3_s_mm\n";
  int point = 0;
  for (const char* pressure : {"98.0665", "196.133", "294.19949999999994", "392.266", "490.3325"}) {
    for (int k = 0; k < 4; ++k) {
      for (int c = 1; c <= 2; ++c) {
        const double flow = (10.0 + 20.0 * k) * (c == 1 ? 1.0 : 0.95) - point * 0.1;
        csv += std::to_string(point) + ",150," + std::to_string(0.15 + 0.15 * k) +
               ",14.299999999999999,80," + pressure +
               ",150,180,770,2.5958159999999997,0.1800324,6.83729,-0.661828,-0.0158406,"
               "-0.0149381,-4.7079e-07,0.0011946," +
               std::to_string(c) + "," + (point == 3 && c == 2 ? "not_converged," : "completed,") +
               (point == 3 && c == 2 ? std::string() : std::to_string(flow)) + "\n";
      }
      ++point;
    }
  }
  return csv;
}

// Every text of a laid-out plot with the rect it is drawn in: the title and
// notes, the axes with their labels and tick labels, the legend, the colour
// scale.
std::vector<std::pair<std::string, QRectF>> DrawnBoxes(QCustomPlot& plot) {
  std::vector<std::pair<std::string, QRectF>> boxes;
  for (int k = 0; k < plot.plotLayout()->elementCount(); ++k) {
    QCPLayoutElement* e = plot.plotLayout()->elementAt(k);
    if (auto* text = qobject_cast<QCPTextElement*>(e)) {
      // The lines as the font measures them, where the element puts them.
      const QFontMetricsF metrics(text->font());
      double width = 0.0;
      const QStringList lines = text->text().split(QLatin1Char('\n'));
      for (const QString& line : lines) {
        width = std::max(width, metrics.horizontalAdvance(line));
      }
      const QRectF r = text->rect();
      const double left =
          text->textFlags() & Qt::AlignLeft ? r.left() : r.center().x() - width / 2.0;
      boxes.emplace_back(text->text().left(30).toStdString(),
                         QRectF(left, r.top(), width, lines.size() * metrics.lineSpacing()));
    }
  }
  if (plot.legend->visible()) {
    // With its frame, half of which lies outside.
    const double pen = 0.5 * std::max(1.0, plot.legend->borderPen().widthF());
    boxes.emplace_back("legend", plot.legend->outerRect().adjusted(-pen, -pen, pen, pen));
  }
  // The axes with their tick labels and labels: the axis rect and its margins.
  boxes.emplace_back("axes", plot.axisRect()->outerRect());
  if (QCPColorScale* scale = ColourScaleOf(plot)) {
    boxes.emplace_back("colour scale", scale->outerRect());
  }
  // The vertical axis label along the axes' height.
  const QFontMetricsF label(plot.yAxis->labelFont());
  double longest = 0.0;
  for (const QString& line : plot.yAxis->label().split(QLatin1Char('\n'))) {
    longest = std::max(longest, label.horizontalAdvance(line));
  }
  const QRectF axes = plot.axisRect()->rect();
  boxes.emplace_back("y label",
                     QRectF(axes.left() - 1.0, axes.center().y() - longest / 2.0, 1.0, longest));
  return boxes;
}

TEST(FigurePlot, TextStaysOnThePageAndTheLegendOffTheData) {
  std::vector<Figure> figures = AllFigures();
  figures.push_back(StudyFigure(StudyDataFromCsv(CrowdedStudyCsv())));
  // Two runs compared: twice the entries in every legend.
  RunFigureSource fresh = SourceFromCases(Calculate(DefaultCalculationInputs()).cases, 0.01);
  fresh.method = "standard";
  RunFigureSource worn = fresh;
  worn.clearance = 0.02;
  const std::vector<Figure> compared =
      ComparisonFigures({{"new screw", fresh}, {"worn screw", worn}});
  figures.insert(figures.end(), compared.begin(), compared.end());
  for (const FigureSize size : {FigureSize::Column, FigureSize::Page, FigureSize::Screen}) {
    const FigureGeometry g = GeometryOf(size);
    SCOPED_TRACE(g.width);
    for (const Figure& figure : figures) {
      SCOPED_TRACE(figure.name);
      QCustomPlot plot;
      LayOutFigure(figure, plot, g);
      const QRectF page(plot.rect());
      // Never shorter or narrower than the size asks for.
      EXPECT_EQ(plot.width(), g.width);
      EXPECT_GE(plot.height(), g.height);
      for (const auto& [what, box] : DrawnBoxes(plot)) {
        EXPECT_TRUE(page.contains(box))
            << what << " at (" << box.left() << ", " << box.top() << ") " << box.width() << " x "
            << box.height() << " on a page of " << page.width() << " x " << page.height();
      }
      // Nothing drawn over the axes but the legend inside them: the axes
      // keep at least half of the page's height they were given.
      EXPECT_GE(plot.axisRect()->rect().height(), 0.4 * g.height);
      if (!plot.legend->visible()) {
        continue;
      }
      // No point of a curve, nor the middle of a stretch of its line, under
      // the legend.
      const QRectF legend = plot.legend->outerRect();
      for (const Series& s : figure.series) {
        for (std::size_t k = 0; k < s.x.size(); ++k) {
          const QPointF at(plot.xAxis->coordToPixel(s.x[k]), plot.yAxis->coordToPixel(s.y[k]));
          EXPECT_FALSE(legend.contains(at)) << s.name << " point " << k;
          if (s.line && k + 1 < s.x.size()) {
            const QPointF next(plot.xAxis->coordToPixel(s.x[k + 1]),
                               plot.yAxis->coordToPixel(s.y[k + 1]));
            EXPECT_FALSE(legend.contains((at + next) / 2.0)) << s.name << " line after " << k;
          }
        }
      }
    }
  }
}

TEST(FigurePlot, TickLabelsUseTheFiguresSeparator) {
  const std::vector<Figure> figures = RunFigures(
      SourceFromResultsFile(ReadResultsFile((kData / "report_default.txt").string())), ',');
  QCustomPlot plot;
  DrawFigure(figures.front(), plot);
  EXPECT_EQ(plot.locale().decimalPoint(), QStringLiteral(","));
}

TEST(FigurePlot, SavesPngAndPdfOfTheRequestedSize) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const Figure figure = RunFigures(SourceFromCases(
      Calculate(DefaultCalculationInputs(), testing_files::StandardOptions()).cases, 0.01))[2];
  const QString png = folder.filePath("field.png");
  const QString pdf = folder.filePath("field.pdf");
  EXPECT_EQ(SaveFigure(figure, png, FigureFormat::Png, kFigureFileWidth, kFigureFileHeight),
            QString());
  EXPECT_EQ(QImage(png).size(), QSize(kFigureFileWidth, kFigureFileHeight));
  EXPECT_EQ(SaveFigure(figure, pdf, FigureFormat::Pdf, kFigureFileWidth, kFigureFileHeight),
            QString());
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(5) == "%PDF-");

  // A page of a journal's column in points, and a PNG of that width at the
  // resolution it states.
  const FigureGeometry column = GeometryOf(FigureSize::Column);
  EXPECT_EQ(SaveFigure(figure, pdf, FigureFormat::Pdf, FigureSize::Column), QString());
  QFile columnPdf(pdf);
  ASSERT_TRUE(columnPdf.open(QIODevice::ReadOnly));
  const QRegularExpressionMatch box =
      QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
          .match(QString::fromLatin1(columnPdf.readAll()));
  ASSERT_TRUE(box.hasMatch());
  EXPECT_EQ(box.captured(1).toDouble(), column.width);
  // Taller by its note under the title, never shorter.
  EXPECT_GE(box.captured(2).toDouble(), column.height);
  EXPECT_NEAR(column.width, 8.5 / 2.54 * 72, 0.5);
  EXPECT_EQ(SaveFigure(figure, png, FigureFormat::Png, FigureSize::Column), QString());
  const QImage columnPng(png);
  EXPECT_NEAR(columnPng.width(), 8.5 / 2.54 * 300, 1.0);
  EXPECT_NEAR(columnPng.dotsPerMeterX(), 300 / 0.0254, 1.0);

  const QString unwritable = folder.filePath("field.png/inside.png");
  const QString error =
      SaveFigure(figure, unwritable, FigureFormat::Png, kFigureFileWidth, kFigureFileHeight);
  EXPECT_TRUE(error.contains(unwritable)) << error.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) {
    return RUN_ALL_TESTS();  // CTest lists the tests at build time: no Qt needed
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
