// The results window, driven as a user would on Qt's offscreen platform:
// opened by a double click in the main window's file list and after a whole
// run, on a results file, the JSON of a run and a study's CSV; its tabs,
// tables and figures, and the main window's run going on unchanged beside it.
// Each test works in a fresh temporary folder made the current directory.
#include <qcustomplot.h>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/InputReading.h"
#include "figures/FigurePlot.h"
#include "report/ResultsFile.h"
#include "report/ResultsFileReader.h"
#include "run/ResultJson.h"
#include "run/RunCommand.h"
#include "screw/ScrewOutput.h"
#include "screw/ScrewRequest.h"
#include "solver/Method.h"
#include "trust/Warnings.h"
#include "window/FinishDialog.h"
#include "window/MainWindow.h"
#include "window/ResultsWindow.h"
#include "window/WindowArt.h"

using flightleak::gui::FinishDialog;
using flightleak::gui::MainWindow;
using flightleak::gui::ResultsWindow;

namespace {

const QString kData = QStringLiteral(FLIGHTLEAK_TEST_DATA);

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The results windows on the screen.
QList<ResultsWindow*> ResultsWindows() {
  QList<ResultsWindow*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* r = qobject_cast<ResultsWindow*>(w); r != nullptr && r->isVisible()) {
      windows << r;
    }
  }
  return windows;
}

// Closes every modal box as it comes up and notes its class, and how many
// results windows were open under it.
class ModalCloser : public QObject {
 public:
  ModalCloser() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) {
        return;
      }
      shown << QString::fromLatin1(modal->metaObject()->className());
      resultsWindowsWhileShown << ResultsWindows().size();
      if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("BitBtn1"))) {
        ok->click();
      } else {
        modal->close();
      }
    });
    timer_.start(10);
  }
  QStringList shown;
  QList<qsizetype> resultsWindowsWhileShown;

 private:
  QTimer timer_;
};

void DoubleClickItem(QListWidget* list, const QString& name) {
  const QList<QListWidgetItem*> items = list->findItems(name, Qt::MatchExactly);
  QVERIFY2(items.size() == 1, qPrintable(name));
  const QPoint at = list->visualItemRect(items.front()).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// The labels of the tabs that lead to `widget`, outermost first, joined by
// " / ": "Case 1: adiabatic flight / Temperature field".
QString TabPath(const QWidget* widget) {
  QStringList labels;
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (const auto* tabs = qobject_cast<const QTabWidget*>(w)) {
      for (int k = 0; k < tabs->count(); ++k) {
        if (tabs->widget(k) == widget || tabs->widget(k)->isAncestorOf(widget)) {
          labels.prepend(tabs->tabText(k));
        }
      }
    }
  }
  return labels.join(QStringLiteral(" / "));
}

class SilentView : public flightleak::RunView {
 public:
  void ShowMessage(const std::string& /*text*/) override {}
  void ShowError(const std::string& /*text*/) override {}
};

// The JSON of a run of `request`, with its checks, as `flightleak --json`
// writes it; the run's results file is run.txt.
// The JSON of the standard method's run of `request`, with its checks.
nlohmann::json RunJson(flightleak::RunRequest request) {
  SilentView view;
  request.resultFileName = "run.txt";
  request.method = flightleak::Method::Standard;
  flightleak::RunResult result = flightleak::RunCalculation(request, view);
  flightleak::CheckSettings checks;
  checks.method = request.method;
  flightleak::ApplyChecks(result.cases, result.inputs, checks);
  nlohmann::json json = flightleak::RunResultJson(request, result);
  flightleak::AddCaseChecksJson(json, result);
  return json;
}

void WriteText(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
  QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class ResultsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void doubleClickOpensTheReportWithItsLeakageFlows();
  void unreadableFilesSayWhyWithoutABox_data();
  void unreadableFilesSayWhyWithoutABox();
  void aPartialReportShowsWhatItHolds();
  void stationTableCopiesAsTabSeparatedText();
  void warningsOfTheChecksAreListed();
  void figuresExportToPngAndPdf();
  void aRunJsonShowsEveryNodeAtFullPrecision();
  void aJsonOfARunThatStoppedSaysWhatBecameOfEachCase();
  void aStudyCsvShowsItsFigureAndPoints();
  void aStudyThatNamesItsMethodShowsItsFigure();
  void aScrewJsonShowsItsFiguresAndClearances();
  void aReportInUtf8ShowsAsTheStandardOne();
  void aReportOfTheAccurateMethodIsRead();
  void aReportAtAnotherHelixAngleShowsIt();
  void figuresAreGroupedUnderTheWordsOfAReader_data();
  void figuresAreGroupedUnderTheWordsOfAReader();
  void bothWindowsWriteInOneFontFamily();
  void aWholeRunOpensItsResultsOnceTheDialogCloses();
  void runBehavesAsBeforeWhileAResultsWindowIsOpen();

 private:
  QListWidget* Files() const { return mainWindow_->findChild<QListWidget*>("FileListBox1"); }
  void Copy(const QString& from, const QString& to) {
    QVERIFY(QFile::copy(from, temp_->filePath(to)));
  }
  // Opens the main window on the folder as it now is, and double-clicks
  // `name` in its file list; the results window that opened.
  ResultsWindow* Open(const QString& name) {
    mainWindow_ = new MainWindow;
    mainWindow_->SetFinishDialog(finish_.get());
    mainWindow_->show();
    DoubleClickItem(Files(), name);
    const QList<ResultsWindow*> windows = ResultsWindows();
    return windows.size() == 1 ? windows.front() : nullptr;
  }

  QString startDir_;
  std::unique_ptr<QTemporaryDir> temp_;
  std::unique_ptr<QTemporaryDir> settings_;  // the main window's, never the user's
  std::unique_ptr<FinishDialog> finish_;
  QPointer<MainWindow> mainWindow_;
};

void ResultsWindowTest::init() {
  settings_ = std::make_unique<QTemporaryDir>();
  QVERIFY(settings_->isValid());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_->path());
  startDir_ = QDir::currentPath();
  temp_ = std::make_unique<QTemporaryDir>();
  QVERIFY(temp_->isValid());
  QVERIFY(QDir::setCurrent(temp_->path()));
  finish_ = std::make_unique<FinishDialog>();
}

void ResultsWindowTest::cleanup() {
  delete mainWindow_;  // its results windows with it
  finish_.reset();
  QDir::setCurrent(startDir_);
  temp_.reset();
  settings_.reset();
}

void ResultsWindowTest::doubleClickOpensTheReportWithItsLeakageFlows() {
  Copy(kData + "/report_bp200.txt", "bp200.txt");
  ResultsWindow* window = Open("bp200.txt");
  QVERIFY(window != nullptr);
  QCOMPARE(window->windowTitle(), QStringLiteral("Results - bp200.txt"));
  QVERIFY(window->readable());
  QCOMPARE(window->contents().cases.size(), std::size_t{2});
  QCOMPARE(window->contents().values.backPressure, 200.0);
  const QString summary = window->findChild<QLabel*>("LeakageSummary")->text();
  for (const auto& c : window->contents().cases) {
    QVERIFY2(summary.contains(QString::fromStdString(c.leakageFlow.text)), qPrintable(summary));
  }
  // A report of the window's own method names none.
  QVERIFY(window->methodName().isEmpty());
  QVERIFY2(!summary.contains(QStringLiteral("Calculated by")), qPrintable(summary));
  QVERIFY(window->stationTable(0) != nullptr);
  QCOMPARE(window->stationTable(1)->rowCount(), 41);
  // The figures of the five reported heights, each with its plot.
  QCOMPARE(window->figures().size(), std::size_t{6});
  QCOMPARE(window->plot(0)->xAxis->label().isEmpty(), false);
  // It closes with the main window.
  QPointer<ResultsWindow> guard = window;
  QVERIFY(mainWindow_->close());
  QTRY_VERIFY(guard.isNull());
}

void ResultsWindowTest::unreadableFilesSayWhyWithoutABox_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("why");
  QTest::newRow("a text that is no results file") << QByteArray("shopping list\r\n") << "line 1:";
  QTest::newRow("a JSON cut short") << QByteArray("{\"cases\": [") << "parse error";
  QTest::newRow("a JSON of something else")
      << QByteArray("{\"name\": \"pp\"}") << "not a single-run result";
  QTest::newRow("a JSON of more cases than a run has")
      << QByteArray("{\"cases\": [{}, {}, {}]}") << "holds 3 cases: a run has two";
  QTest::newRow("a study's JSON lines")
      << QByteArray("{\"point\": 0, \"cases\": []}\n{\"point\": 1, \"cases\": []}\n")
      << "a study's JSON lines";
}

void ResultsWindowTest::unreadableFilesSayWhyWithoutABox() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, why);
  WriteText(temp_->filePath("notes.txt"), bytes);
  ModalCloser closer;
  ResultsWindow* window = Open("notes.txt");
  QVERIFY(window != nullptr);
  QVERIFY(!window->readable());
  const QString text = window->findChild<QLabel*>("ErrorText")->text();
  QVERIFY2(text.contains("notes.txt") && text.contains(why), qPrintable(text));
  QVERIFY(window->findChild<QTabWidget*>() == nullptr);
  QVERIFY(closer.shown.isEmpty());
}

void ResultsWindowTest::aPartialReportShowsWhatItHolds() {
  // The input section and case 1, as a run whose case 2 failed leaves it.
  QByteArray bytes = ReadAll(kData + "/report_default.txt");
  int lines = 0;
  int cut = 0;
  while (lines < 69) {
    cut = bytes.indexOf("\r\n", cut) + 2;
    ++lines;
  }
  QFile file(temp_->filePath("partial.txt"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes.left(cut));
  file.close();
  ResultsWindow* window = Open("partial.txt");
  QVERIFY(window != nullptr && window->readable());
  QCOMPARE(window->contents().cases.size(), std::size_t{1});
  QVERIFY(window->stationTable(1) == nullptr);
  const QString summary = window->findChild<QLabel*>("LeakageSummary")->text();
  QVERIFY2(summary.contains("Case 2 (isothermal flight): not in the file"), qPrintable(summary));
  for (const auto& figure : window->figures()) {
    QVERIFY2(figure.name.find("case2") == std::string::npos, figure.name.c_str());
  }
}

void ResultsWindowTest::warningsOfTheChecksAreListed() {
  Copy(kData + "/report_default.txt", "result.txt");
  ResultsWindow* window = Open("result.txt");
  QVERIFY(window != nullptr && window->readable());
  // The isothermal flight oscillates; the adiabatic flight does not.
  QVERIFY(window->warnings(0).empty());
  QVERIFY(!window->warnings(1).empty());
  for (const flightleak::CaseWarning& w : window->warnings(1)) {
    QCOMPARE(QString::fromStdString(w.code), QStringLiteral("oscillation"));
    QVERIFY(w.station >= 1 && w.station <= 41);
  }
  auto* list = window->findChild<QListWidget*>("WarningList");
  QVERIFY(list != nullptr);
  QVERIFY(list->isVisible());
  QCOMPARE(list->count(), static_cast<int>(window->warnings(1).size()));
  for (int k = 0; k < list->count(); ++k) {
    const QString text = list->item(k)->text();
    QVERIFY2(text.startsWith("Case 2 (isothermal flight), oscillation: ") &&
                 text.contains(QString::fromStdString(window->warnings(1)[k].message)),
             qPrintable(text));
  }

  // Case 1 alone, as a run whose case 2 failed leaves the file: nothing to list.
  QByteArray bytes = ReadAll(kData + "/report_default.txt");
  int lines = 0;
  int cut = 0;
  while (lines < 69) {
    cut = bytes.indexOf("\r\n", cut) + 2;
    ++lines;
  }
  QFile file(temp_->filePath("partial.txt"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes.left(cut));
  file.close();
  ResultsWindow partial(temp_->filePath("partial.txt"));
  QVERIFY(partial.readable());
  QVERIFY(partial.warnings(0).empty() && partial.warnings(1).empty());
  auto* none = partial.findChild<QListWidget*>("WarningList");
  QVERIFY(none != nullptr);
  QCOMPARE(none->count(), 1);
  QVERIFY2(none->item(0)->text().startsWith("None"), qPrintable(none->item(0)->text()));
}

void ResultsWindowTest::stationTableCopiesAsTabSeparatedText() {
  Copy(kData + "/report_default.txt", "result.txt");
  ResultsWindow* window = Open("result.txt");
  QVERIFY(window != nullptr);
  QTableWidget* table = window->stationTable(0);
  QVERIFY(table != nullptr);
  // Rows 1-2, columns X and PRESS, by keyboard copy as a user would.
  table->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 2), true);
  QApplication::clipboard()->clear();
  QTest::keySequence(table, QKeySequence::Copy);
  QCOMPARE(QApplication::clipboard()->text(),
           QStringLiteral("X cm\tPRESS kgf/cm2\n0.00\t0.0\n0.12\t-3.0\n"));
  // A scattered selection keeps its rectangle, with the gaps empty.
  table->clearSelection();
  table->setRangeSelected(QTableWidgetSelectionRange(40, 0, 40, 0), true);
  table->setRangeSelected(QTableWidgetSelectionRange(39, 11, 39, 11), true);
  QCOMPARE(flightleak::gui::TableText(*table),
           QStringLiteral("NO.\tVIS50 gf.s/cm2\n\t3.182E-01\n41\t\n"));
  // Nothing selected: the whole table through the button.
  table->clearSelection();
  window->findChild<QPushButton*>("CopyTable")->click();
  const QStringList rows = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  QCOMPARE(rows.size(), 42);
  QCOMPARE(rows[1].split('\t').size(), 12);
  QCOMPARE(rows[1].split('\t')[0], QStringLiteral("1"));
}

void ResultsWindowTest::figuresExportToPngAndPdf() {
  Copy(kData + "/report_n160.txt", "n160.txt");
  ResultsWindow* window = Open("n160.txt");
  QVERIFY(window != nullptr);
  const QString png = temp_->filePath("pressure.png");
  QCOMPARE(window->exportFigure(0, png, flightleak::figures::FigureFormat::Png), QString());
  QCOMPARE(QImage(png).size(), QSize(1600, 1000));
  const QString pdf = temp_->filePath("field.pdf");
  QCOMPARE(window->exportFigure(2, pdf, flightleak::figures::FigureFormat::Pdf), QString());
  QVERIFY(ReadAll(pdf).startsWith("%PDF-"));
  QVERIFY(!window
               ->exportFigure(2, temp_->filePath("none/field.pdf"),
                              flightleak::figures::FigureFormat::Pdf)
               .isEmpty());
}

// The JSON of the default run: every node at full precision, where its
// results file has five heights at four or five digits.
void ResultsWindowTest::aStudyThatNamesItsMethodShowsItsFigure() {
  WriteText(temp_->filePath("study.csv"),
            "point,clearance_cm,method,case,outcome,leakage_flow_cm3_s_cm,warnings\n"
            "0,0.01,accurate,1,completed,0.3346,\n"
            "0,0.01,accurate,2,completed,0.3211,oscillation\n"
            "1,0.02,accurate,1,completed,1.2102,\n"
            "1,0.02,accurate,2,completed,1.1875,\n");
  ResultsWindow* window = Open("study.csv");
  QVERIFY(window != nullptr);
  QVERIFY2(window->readable(), qPrintable(window->errorText()));
  QCOMPARE(window->figures().size(), std::size_t{1});
  QCOMPARE(window->plot(0)->plottableCount(), 2);
  const QString summary = window->findChild<QLabel*>("LeakageSummary")->text();
  QVERIFY2(!summary.contains("No figure"), qPrintable(summary));
}

void ResultsWindowTest::aReportInUtf8ShowsAsTheStandardOne() {
  const QByteArray standard = ReadAll(kData + "/report_default.txt");
  const std::string utf8 = flightleak::EncodedReportText(
      std::string_view(standard.constData(), static_cast<std::size_t>(standard.size())),
      flightleak::ReportEncoding::Utf8Lf);
  QVERIFY(!utf8.empty() && utf8.find('\r') == std::string::npos);
  WriteText(temp_->filePath("utf8.txt"), QByteArray::fromStdString(utf8));
  ResultsWindow* window = Open("utf8.txt");
  QVERIFY(window != nullptr);
  QVERIFY2(window->readable(), qPrintable(window->errorText()));
  QCOMPARE(window->contents().cases.size(), std::size_t{2});
  QCOMPARE(window->contents().cases[1].leakageFlow.text,
           flightleak::ParseResultsFile(
               std::string_view(standard.constData(), static_cast<std::size_t>(standard.size())))
               .cases[1]
               .leakageFlow.text);
  QCOMPARE(window->figures().size(), std::size_t{6});
}

// A report that names its method after the inputs opens as any other, and
// the window's reader says which method made it.
void ResultsWindowTest::aReportOfTheAccurateMethodIsRead() {
  flightleak::RunRequest request = flightleak::DefaultRunRequest();
  request.method = flightleak::Method::Accurate;
  request.resultFileName = temp_->filePath("accurate.txt").toStdString();
  SilentView view;
  QCOMPARE(flightleak::RunCalculation(request, view).outcome, flightleak::Outcome::Completed);
  ResultsWindow* window = Open("accurate.txt");
  QVERIFY(window != nullptr);
  QVERIFY2(window->readable(), qPrintable(window->errorText()));
  QCOMPARE(window->contents().method, std::string("accurate"));
  QCOMPARE(window->contents().cases.size(), std::size_t{2});
  QCOMPARE(window->contents().cases[0].leakageFlow.text, std::string("0.3349"));
  QCOMPARE(window->figures().size(), std::size_t{6});
  // The method the file names, in the summary and in every figure.
  QCOMPARE(window->methodName(), QStringLiteral("accurate"));
  const QString summary = window->findChild<QLabel*>("LeakageSummary")->text();
  QVERIFY2(summary.contains(QStringLiteral("Calculated by the accurate method.")),
           qPrintable(summary));
  for (const flightleak::figures::Figure& f : window->figures()) {
    QVERIFY2(!f.notes.empty() && f.notes.front() == "Method: accurate", f.name.c_str());
  }
}

// A report of the helical model at 30 degrees with a down-channel gradient
// states both after its model's line: the window reads them back and lists
// them after the sixteen inputs.
void ResultsWindowTest::aReportAtAnotherHelixAngleShowsIt() {
  flightleak::RunRequest request = flightleak::DefaultRunRequest();
  request.method = flightleak::Method::Accurate;
  request.model = flightleak::ClearanceModel::Helical;
  request.inputTexts[static_cast<std::size_t>(flightleak::InputOfKey("helix_angle"))] = "30";
  request.inputTexts[static_cast<std::size_t>(flightleak::InputOfKey("down_channel_gradient"))] =
      "2";
  request.resultFileName = temp_->filePath("helical.txt").toStdString();
  SilentView view;
  QCOMPARE(flightleak::RunCalculation(request, view).outcome, flightleak::Outcome::Completed);
  ResultsWindow* window = Open("helical.txt");
  QVERIFY(window != nullptr);
  QVERIFY2(window->readable(), qPrintable(window->errorText()));
  QCOMPARE(window->contents().model, std::string("helical"));
  QCOMPARE(window->contents().values.helixAngle, 30.0);
  QCOMPARE(window->contents().values.downChannelGradient, 2.0);
  auto* inputs = window->findChild<QTableWidget*>("InputTable");
  QCOMPARE(inputs->rowCount(), 18);
  QCOMPARE(inputs->item(16, 0)->text(), QStringLiteral("Helix Angle (deg)"));
  QCOMPARE(inputs->item(16, 1)->text(), QStringLiteral("30.000"));
  QCOMPARE(inputs->item(17, 0)->text(), QStringLiteral("Down-Channel Gradient (kgf/cm2 per cm)"));
  QCOMPARE(inputs->item(17, 1)->text(), QStringLiteral("2"));
}

void ResultsWindowTest::aRunJsonShowsEveryNodeAtFullPrecision() {
  const nlohmann::json json = RunJson(flightleak::DefaultRunRequest());
  WriteText(temp_->filePath("run.json"), QByteArray::fromStdString(json.dump(2)));
  ResultsWindow* window = Open("run.json");
  QVERIFY(window != nullptr);
  QVERIFY2(window->readable(), qPrintable(window->errorText()));
  QCOMPARE(window->kind(), flightleak::gui::ShownKind::RunJson);

  // The leakage flows as the run found them, to the last bit.
  const QString summary = window->findChild<QLabel*>("LeakageSummary")->text();
  QCOMPARE(window->cases().size(), std::size_t{2});
  for (std::size_t k = 0; k < 2; ++k) {
    const flightleak::ReportedCase& shown = window->cases()[k];
    QCOMPARE(shown.adiabatic, k == 0);
    QCOMPARE(shown.leakageFlow.value, json["cases"][k]["leakage_flow"].get<double>());
    QCOMPARE(QString::fromStdString(shown.leakageFlow.text).toDouble(), shown.leakageFlow.value);
    QVERIFY2(summary.contains(QString::fromStdString(shown.leakageFlow.text)), qPrintable(summary));
  }
  // The summary of the method's own grid, with the grid the JSON names.
  for (std::size_t k = 0; k < 2; ++k) {
    const std::optional<flightleak::gui::ShownSummary>& shown =
        window->summary(static_cast<int>(k));
    QVERIFY(shown.has_value());
    QVERIFY(shown->maxTemp == json["cases"][k]["max_temp"].get<double>());
    QVERIFY(shown->maxTempY == json["cases"][k]["max_temp_y"].get<double>());
    QVERIFY(shown->grid.has_value());
    QCOMPARE(shown->grid->strips, json["cases"][k]["grid"]["strips"].get<int>());
    QCOMPARE(shown->grid->steps, json["cases"][k]["grid"]["steps"].get<int>());
    const QString text = flightleak::gui::SummaryText(*shown);
    QVERIFY2(text.startsWith(QStringLiteral("Highest temperature %1 ")
                                 .arg(QString::number(shown->maxTemp, 'g', 6))) &&
                 text.contains(QStringLiteral("%1 strips").arg(shown->grid->strips)),
             qPrintable(text));
    QVERIFY2(summary.contains(text.toHtmlEscaped()), qPrintable(summary));
  }
  const QString method = QStringLiteral("Calculated by the %1 method.")
                             .arg(flightleak::MethodName(flightleak::Method::Standard));
  QVERIFY2(summary.contains(method), qPrintable(summary));
  // The inputs as the run read them.
  auto* inputs = window->findChild<QTableWidget*>("InputTable");
  QCOMPARE(inputs->rowCount(), flightleak::kInputCount);
  QCOMPARE(inputs->item(1, 0)->text(), QStringLiteral("Screw Flight Clearance (cm)"));
  QCOMPARE(inputs->item(1, 1)->text(), QStringLiteral("0.01"));

  // The table: the columns of a results file, read from the node rows.
  QTableWidget* table = window->stationTable(1);
  QVERIFY(table != nullptr);
  QCOMPARE(table->rowCount(), 41);
  const nlohmann::json& case2 = json["cases"][1];
  for (const int station : {1, 20, 41}) {
    const auto cell = [&](int column) {
      return table->item(station - 1, column)->text().toDouble();
    };
    const auto i = static_cast<std::size_t>(station - 1);
    QCOMPARE(cell(1), case2["x"][i].get<double>());
    QCOMPARE(cell(4), case2["temperature"][5][i].get<double>());  // node 6, a quarter up
    QCOMPARE(cell(9), case2["velocity"][10][i].get<double>());    // node 11, mid-gap
    QCOMPARE(cell(11), case2["viscosity"][10][i].get<double>());
  }

  // The figures of every node: the velocity and shear-rate profiles too, with
  // a point at each of the 21 nodes.
  QStringList names;
  for (const auto& figure : window->figures()) {
    names << QString::fromStdString(figure.name);
  }
  QVERIFY2(names.contains("case1_velocity_profiles") && names.contains("case2_shear_rate_profiles"),
           qPrintable(names.join(' ')));
  const int velocity = static_cast<int>(names.indexOf("case2_velocity_profiles"));
  QCustomPlot* plot = window->plot(velocity);
  QCOMPARE(plot->plottableCount(), 5);  // the five stations
  for (int k = 0; k < plot->plottableCount(); ++k) {
    QCOMPARE(plot->plottable(k)->interface1D()->dataCount(), 21);
  }

  // The warnings the run found, with their stations.
  QCOMPARE(window->warnings(0).size(), json["cases"][0]["warnings"].size());
  QCOMPARE(window->warnings(1).size(), json["cases"][1]["warnings"].size());
  QVERIFY(!window->warnings(1).empty());
  QCOMPARE(window->warnings(1)[0].station, json["cases"][1]["warnings"][0]["station"].get<int>());

  // Drawn on the figures too: case 2's field is hatched where its warning
  // is; both fields share one colour scale.
  const int field1 = static_cast<int>(names.indexOf("case1_temperature_field"));
  const int field2 = static_cast<int>(names.indexOf("case2_temperature_field"));
  int hatched = 0;
  for (int k = 0; k < window->plot(field2)->itemCount(); ++k) {
    hatched += qobject_cast<QCPItemRect*>(window->plot(field2)->item(k)) != nullptr ? 1 : 0;
  }
  QVERIFY(hatched > 0);
  QCOMPARE(flightleak::figures::ColourScaleOf(*window->plot(field1))->dataRange(),
           flightleak::figures::ColourScaleOf(*window->plot(field2))->dataRange());
}

void ResultsWindowTest::aJsonOfARunThatStoppedSaysWhatBecameOfEachCase() {
  flightleak::RunRequest request = flightleak::DefaultRunRequest();
  request.inputTexts[7] = "0";  // no melt density: case 1 is given up
  const nlohmann::json json = RunJson(request);
  QCOMPARE(json["cases"][0]["outcome"].get<std::string>(), std::string("not_converged"));
  WriteText(temp_->filePath("stopped.json"), QByteArray::fromStdString(json.dump()));
  ResultsWindow* window = Open("stopped.json");
  QVERIFY(window != nullptr);
  QVERIFY2(window->readable(), qPrintable(window->errorText()));
  QVERIFY(window->cases().empty() && window->figures().empty());
  QVERIFY(window->stationTable(0) == nullptr);
  const QString summary = window->findChild<QLabel*>("LeakageSummary")->text();
  QVERIFY2(summary.contains("Case 1 (adiabatic flight): did not converge") &&
               summary.contains("Case 2 (isothermal flight): not calculated"),
           qPrintable(summary));
  // The summary alone: no tab of figures or tables without any.
  QCOMPARE(window->findChild<QTabWidget*>("ResultTabs")->count(), 1);
}

void ResultsWindowTest::aStudyCsvShowsItsFigureAndPoints() {
  // Two clearances, both cases; the second clearance's case 2 did not converge.
  WriteText(temp_->filePath("study.csv"),
            "point,clearance_cm,screw_speed_rpm,case,outcome,marches,warnings,"
            "leakage_flow_cm3_s_cm\n"
            "0,0.01,80,1,completed,7,,0.3346\n"
            "0,0.01,80,2,completed,9,\"oscillation,last_march\",0.3211\n"
            "1,0.02,80,1,completed,8,,1.2102\n"
            "1,0.02,80,2,not_converged,21,,\n");
  ResultsWindow* window = Open("study.csv");
  QVERIFY(window != nullptr);
  QVERIFY2(window->readable(), qPrintable(window->errorText()));
  QCOMPARE(window->kind(), flightleak::gui::ShownKind::StudyCsv);
  QCOMPARE(window->figures().size(), std::size_t{1});
  QCOMPARE(TabPath(window->plot(0)), QStringLiteral("Leakage flow"));
  // A curve per case, and a cross for the point that did not converge.
  QCOMPARE(window->plot(0)->plottableCount(), 3);
  auto* points = window->findChild<QTableWidget*>("StudyTable");
  QVERIFY(points != nullptr);
  QCOMPARE(TabPath(points), QStringLiteral("Points"));
  QCOMPARE(points->rowCount(), 4);
  QCOMPARE(points->columnCount(), 8);
  QCOMPARE(points->item(1, 6)->text(), QStringLiteral("oscillation,last_march"));
  const QString summary = window->findChild<QLabel*>("LeakageSummary")->text();
  QVERIFY2(summary.contains("A study of 2 points: 3 of 4 cases completed."), qPrintable(summary));
}

// A screw run's JSON (its land the Newtonian closed form, so that it solves
// at once): the summary of the loss, a tab per figure, the clearances'
// table; the same JSON without its clearances says what is missing.
void ResultsWindowTest::aScrewJsonShowsItsFiguresAndClearances() {
  flightleak::ScrewRequestOptions options;
  options.land.unitsName = "si";
  options.clearanceValues = {0.01, 0.02, 0.03};
  options.screwTexts[static_cast<std::size_t>(flightleak::ScrewInputOfKey("max_loss"))] = "2%";
  options.characteristicPoints = 3;
  const flightleak::PreparedScrew prepared = flightleak::PrepareScrew(options);
  QCOMPARE(QString::fromStdString(prepared.refusal), QString());
  flightleak::screw::ScrewOptions solve = prepared.options;
  solve.land = flightleak::screw::NewtonianLand(prepared.inputs.land, 10.0);
  const flightleak::screw::ScrewResult result =
      flightleak::screw::SolveScrew(prepared.inputs, solve);
  nlohmann::json json = flightleak::ScrewResultJson(prepared, result);
  WriteText(temp_->filePath("screw.json"), QByteArray::fromStdString(json.dump(2)));
  json.erase("clearances");
  WriteText(temp_->filePath("broken.json"), QByteArray::fromStdString(json.dump(2)));

  ResultsWindow* window = Open("screw.json");
  QVERIFY(window != nullptr);
  QVERIFY2(window->readable(), qPrintable(window->errorText()));
  QCOMPARE(window->kind(), flightleak::gui::ShownKind::ScrewJson);
  QCOMPARE(window->methodName(), QStringLiteral("accurate"));
  const QStringList tabs = {"Wear: output loss", "Wear: temperatures", "Characteristic",
                            "Leakage share"};
  QCOMPARE(window->figures().size(), std::size_t{4});
  for (int k = 0; k < 4; ++k) {
    QCOMPARE(TabPath(window->plot(k)), tabs[k]);
    QVERIFY(window->plot(k)->plottableCount() > 0);
  }
  auto* clearances = window->findChild<QTableWidget*>("ClearanceTable");
  QVERIFY(clearances != nullptr);
  QCOMPARE(TabPath(clearances), QStringLiteral("Clearances"));
  QCOMPARE(clearances->rowCount(), 3);
  QCOMPARE(clearances->horizontalHeaderItem(0)->text(), QStringLiteral("clearance_mm"));
  QCOMPARE(clearances->item(2, 0)->text(), QStringLiteral("0.3"));
  const QString summary = window->findChild<QLabel*>("LeakageSummary")->text();
  QVERIFY2(summary.contains("A screw run of 3 clearances: 3 completed"), qPrintable(summary));
  QVERIFY2(summary.contains("The output loss passes 2%"), qPrintable(summary));
  QVERIFY(window->findChild<QListWidget*>("WarningList") == nullptr);
  window->close();

  const ResultsWindow broken(temp_->filePath("broken.json"));
  QVERIFY(!broken.readable());
  QVERIFY2(broken.errorText().contains("has no 'clearances'"), qPrintable(broken.errorText()));
}

void ResultsWindowTest::figuresAreGroupedUnderTheWordsOfAReader_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QStringList>("places");  // of the figures, in their order
  const QString along = QStringLiteral("Along the land / ");
  const QString case1 = QStringLiteral("Case 1: adiabatic flight / ");
  const QString case2 = QStringLiteral("Case 2: isothermal flight / ");
  QTest::newRow("results file") << "result.txt"
                                << QStringList{
                                       along + "Pressure",          along + "Temperature",
                                       case1 + "Temperature field", case1 + "Temperature profiles",
                                       case2 + "Temperature field", case2 + "Temperature profiles"};
  QTest::newRow("JSON of a run") << "run.json"
                                 << QStringList{
                                        along + "Pressure",          along + "Temperature",
                                        case1 + "Temperature field", case1 + "Temperature profiles",
                                        case1 + "Velocity profiles", case1 + "Shear-rate profiles",
                                        case2 + "Temperature field", case2 + "Temperature profiles",
                                        case2 + "Velocity profiles", case2 + "Shear-rate profiles"};
}

// Every figure under a tab a reader names, the station tables in their case,
// and every row of tabs whole at the window's size (no scroll arrows).
void ResultsWindowTest::figuresAreGroupedUnderTheWordsOfAReader() {
  QFETCH(QString, file);
  QFETCH(QStringList, places);
  Copy(kData + "/report_default.txt", "result.txt");
  WriteText(temp_->filePath("run.json"),
            QByteArray::fromStdString(RunJson(flightleak::DefaultRunRequest()).dump()));
  ResultsWindow* window = Open(file);
  QVERIFY(window != nullptr && window->readable());
  QVERIFY(QTest::qWaitForWindowExposed(window));

  QStringList shown;
  for (int k = 0; k < static_cast<int>(window->figures().size()); ++k) {
    shown << TabPath(window->plot(k));
  }
  QCOMPARE(shown, places);
  QCOMPARE(TabPath(window->stationTable(0)),
           QStringLiteral("Case 1: adiabatic flight / Table by station"));
  QCOMPARE(TabPath(window->stationTable(1)),
           QStringLiteral("Case 2: isothermal flight / Table by station"));

  auto* top = window->findChild<QTabWidget*>("ResultTabs");
  QStringList labels;
  for (int k = 0; k < top->count(); ++k) {
    labels << top->tabText(k);
  }
  QCOMPARE(labels, QStringList({"Summary", "Along the land", "Case 1: adiabatic flight",
                                "Case 2: isothermal flight"}));
  // Each page shown in turn, as a reader clicks through them.
  QStringList measured;
  for (int k = 0; k < top->count(); ++k) {
    top->setCurrentIndex(k);
    QCoreApplication::processEvents();
    for (const QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
      if (!tabs->isVisible()) {
        continue;
      }
      // The tabs with their whole labels, side by side.
      const int wanted = tabs->tabBar()->sizeHint().width();
      QVERIFY2(wanted <= tabs->width(), qPrintable(QStringLiteral("%1: tabs %2 px wide in %3 px")
                                                       .arg(tabs->objectName())
                                                       .arg(wanted)
                                                       .arg(tabs->width())));
      measured << tabs->objectName();
    }
  }
  measured.removeDuplicates();
  QCOMPARE(measured.size(), window->findChildren<QTabWidget*>().size());
}

// The main window, the results window, its tables and its figures' text:
// one family.
void ResultsWindowTest::bothWindowsWriteInOneFontFamily() {
  Copy(kData + "/report_default.txt", "result.txt");
  ResultsWindow* window = Open("result.txt");
  QVERIFY(window != nullptr && window->readable());
  const QString family = flightleak::gui::WindowFont(12).family();
  QSet<QString> families;
  for (const QWidget* top :
       {static_cast<QWidget*>(mainWindow_.data()), static_cast<QWidget*>(window)}) {
    families << top->font().family();
    for (const QWidget* w : top->findChildren<QWidget*>()) {
      families << w->font().family();
    }
  }
  for (int k = 0; k < static_cast<int>(window->figures().size()); ++k) {
    QCustomPlot* plot = window->plot(k);
    families << plot->xAxis->labelFont().family() << plot->yAxis->tickLabelFont().family()
             << plot->legend->font().family();
    for (int i = 0; i < plot->legend->itemCount(); ++i) {
      families << plot->legend->item(i)->font().family();
    }
  }
  QCOMPARE(families, QSet<QString>{family});
}

// After a whole run the finish dialog, as ever; once it is closed the run
// just made opens in a results window, from memory, under the name of the
// file it wrote. A second run into the same file shows in the same place.
void ResultsWindowTest::aWholeRunOpensItsResultsOnceTheDialogCloses() {
  mainWindow_ = new MainWindow;
  mainWindow_->SetFinishDialog(finish_.get());
  mainWindow_->show();
  {
    ModalCloser closer;
    mainWindow_->RunCalculation();
    QCOMPARE(closer.shown, QStringList{"flightleak::gui::FinishDialog"});
    QCOMPARE(closer.resultsWindowsWhileShown, QList<qsizetype>{0});
  }
  QList<ResultsWindow*> windows = ResultsWindows();
  QCOMPARE(windows.size(), 1);
  ResultsWindow* first = windows.front();
  QCOMPARE(first->path(), QDir(temp_->path()).absoluteFilePath("result.txt"));
  QCOMPARE(first->windowTitle(), QStringLiteral("Results - result.txt"));
  QCOMPARE(first->kind(), flightleak::gui::ShownKind::Run);
  QCOMPARE(first->cases().size(), std::size_t{2});
  const QString summary = first->findChild<QLabel*>("LeakageSummary")->text();
  QVERIFY2(summary.contains(QString::fromStdString(first->cases()[1].leakageFlow.text)),
           qPrintable(summary));
  // The file says the same to its printed digits.
  const QByteArray report = ReadAll(temp_->filePath("result.txt"));
  const flightleak::ResultsFileContents written = flightleak::ParseResultsFile(
      std::string_view(report.constData(), static_cast<std::size_t>(report.size())));
  QCOMPARE(written.cases.size(), std::size_t{2});
  for (std::size_t k = 0; k < 2; ++k) {
    // To half a unit of the last printed digit.
    const std::string& printed = written.cases[k].leakageFlow.text;
    const auto decimals = static_cast<int>(printed.size() - printed.find('.') - 1);
    QVERIFY2(std::abs(first->cases()[k].leakageFlow.value - written.cases[k].leakageFlow.value) <=
                 0.5 * std::pow(10.0, -decimals),
             printed.c_str());
  }

  first->move(first->pos() + QPoint(40, 30));
  const QRect place = first->geometry();
  QPointer<ResultsWindow> old = first;
  mainWindow_->findChild<QLineEdit*>("Edit5")->setText("200.0");  // back pressure
  {
    ModalCloser closer;
    mainWindow_->RunCalculation();
    QCOMPARE(closer.shown, QStringList{"flightleak::gui::FinishDialog"});
  }
  QTRY_VERIFY(old.isNull());
  windows = ResultsWindows();
  QCOMPARE(windows.size(), 1);
  QCOMPARE(windows.front()->geometry(), place);
  auto* inputs = windows.front()->findChild<QTableWidget*>("InputTable");
  QCOMPARE(inputs->item(4, 1)->text(), QStringLiteral("200"));  // back pressure
}

void ResultsWindowTest::runBehavesAsBeforeWhileAResultsWindowIsOpen() {
  Copy(kData + "/report_tb150.txt", "old.txt");
  ResultsWindow* window = Open("old.txt");
  QVERIFY(window != nullptr);
  const QString before = window->findChild<QLabel*>("LeakageSummary")->text();

  // The default run: the finish dialog, the report to the byte, the list.
  ModalCloser closer;
  mainWindow_->RunCalculation();
  QCOMPARE(closer.shown, QStringList{"flightleak::gui::FinishDialog"});
  QCOMPARE(ReadAll(temp_->filePath("result.txt")), ReadAll(kData + "/report_default.txt"));
  QVERIFY(!Files()->findItems("result.txt", Qt::MatchExactly).isEmpty());
  // The results window still shows its own file; the fresh report beside it.
  QList<ResultsWindow*> windows = ResultsWindows();
  QCOMPARE(windows.size(), 2);
  QVERIFY(windows.contains(window));
  QCOMPARE(window->findChild<QLabel*>("LeakageSummary")->text(), before);

  // Opening the fresh report from the list shows it again in one window.
  DoubleClickItem(Files(), "result.txt");
  QTRY_COMPARE(ResultsWindows().size(), 2);
  QVERIFY(ResultsWindows().contains(window));
}

QTEST_MAIN(ResultsWindowTest)
#include "results_window_tests.moc"
