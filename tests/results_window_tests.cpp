// The results window, driven as a user would on Qt's offscreen platform:
// opened by a double click in the main window's file list, its tables and
// figures, and the main window's run going on unchanged beside it. Each test
// works in a fresh temporary folder made the current directory.
#include <qcustomplot.h>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "window/FinishDialog.h"
#include "window/MainWindow.h"
#include "window/ResultsWindow.h"

using flightleak::gui::FinishDialog;
using flightleak::gui::MainWindow;
using flightleak::gui::ResultsWindow;

namespace {

// Taken from a macro fixed at compile time. init() changes the current directory, so a relative
// path here would no longer resolve inside a test.
const QString kData = QStringLiteral(FLIGHTLEAK_TEST_DATA);

// Opens without text translation, so "\r\n" stays as two bytes; the byte comparison and the line
// cutting below depend on that. A file that cannot be opened reads as empty.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Closes every modal box as it comes up and notes its class.
class ModalCloser : public QObject {
 public:
  // A modal box holds its caller in a nested event loop, so the test cannot close it in sequence.
  // The timer still fires inside that loop and does it from there.
  ModalCloser() {
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) {
        return;
      }
      // The class name carries its namespaces, so an expected entry reads
      // "flightleak::gui::FinishDialog". It is noted before closing, and again on a later tick if
      // the box stays up.
      shown << QString::fromLatin1(modal->metaObject()->className());
      if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("BitBtn1"))) {
        ok->click();
      } else {
        modal->close();
      }
    });
    timer_.start(10);
  }
  QStringList shown;

 private:
  QTimer timer_;
};

// Hidden windows are left out, so a results window that was closed but not yet destroyed does not
// count.
QList<ResultsWindow*> ResultsWindows() {
  QList<ResultsWindow*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* r = qobject_cast<ResultsWindow*>(w); r != nullptr && r->isVisible()) {
      windows << r;
    }
  }
  return windows;
}

// A failed check returns from this helper alone, not from the test that called it. The item's
// rectangle is in viewport coordinates, which is why the clicks go to the viewport and not to the
// list itself.
void DoubleClickItem(QListWidget* list, const QString& name) {
  const QList<QListWidgetItem*> items = list->findItems(name, Qt::MatchExactly);
  QVERIFY2(items.size() == 1, qPrintable(name));
  const QPoint at = list->visualItemRect(items.front()).center();
  // A plain click precedes the double click, as with a real mouse, so the item is already selected
  // when the double click arrives.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class ResultsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void doubleClickOpensTheReportWithItsLeakageFlows();
  void aFileThatIsNoReportSaysWhyWithoutABox();
  void aPartialReportShowsWhatItHolds();
  void stationTableCopiesAsTabSeparatedText();
  void warningsOfTheChecksAreListed();
  void figuresExportToPngAndPdf();
  void runBehavesAsBeforeWhileAResultsWindowIsOpen();

 private:
  // Looked up afresh on each call; usable only once Open() has created the main window.
  QListWidget* Files() const { return mainWindow_->findChild<QListWidget*>("FileListBox1"); }
  // `to` is a name inside the temporary folder. QFile::copy does not overwrite, so the name must
  // not exist there yet.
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
    // No window and several windows both give nullptr, so a caller's null check also proves that
    // exactly one opened.
    return windows.size() == 1 ? windows.front() : nullptr;
  }

  QString startDir_;
  std::unique_ptr<QTemporaryDir> temp_;
  std::unique_ptr<FinishDialog> finish_;
  // Becomes null by itself if the window is destroyed during a test, which keeps the delete in
  // cleanup() valid in that case too.
  QPointer<MainWindow> mainWindow_;
};

void ResultsWindowTest::init() {
  startDir_ = QDir::currentPath();
  temp_ = std::make_unique<QTemporaryDir>();
  QVERIFY(temp_->isValid());
  QVERIFY(QDir::setCurrent(temp_->path()));
  finish_ = std::make_unique<FinishDialog>();
}

// Runs after each test, failed ones included. The main window goes before the finish dialog it was
// given, and the current directory moves out of the temporary folder before that folder is
// removed, since some platforms refuse to delete a directory in use.
void ResultsWindowTest::cleanup() {
  delete mainWindow_;  // its results windows with it
  finish_.reset();
  QDir::setCurrent(startDir_);
  temp_.reset();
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
    // Compares with the text held from the report, not a reformatted number, so the summary must
    // repeat the same digits.
    QVERIFY2(summary.contains(QString::fromStdString(c.leakageFlow.text)), qPrintable(summary));
  }
  QVERIFY(window->stationTable(0) != nullptr);
  // Tables are indexed by case from 0, so this is case 2. A land of 40 steps has 41 stations,
  // counting both ends.
  QCOMPARE(window->stationTable(1)->rowCount(), 41);
  // A tab per figure, each with its plot.
  QCOMPARE(window->figures().size(), std::size_t{6});
  QCOMPARE(window->findChild<QTabWidget*>()->count(), 1 + 2 + 6);
  QCOMPARE(window->plot(0)->xAxis->label().isEmpty(), false);
  // It closes with the main window.
  QPointer<ResultsWindow> guard = window;
  QVERIFY(mainWindow_->close());
  // Polls while events are processed, because the window may be destroyed only after close() has
  // returned. From here on `window` must not be used.
  QTRY_VERIFY(guard.isNull());
}

void ResultsWindowTest::aFileThatIsNoReportSaysWhyWithoutABox() {
  QFile notes(temp_->filePath("notes.txt"));
  QVERIFY(notes.open(QIODevice::WriteOnly));
  notes.write("shopping list\r\n");
  notes.close();
  // Must exist before Open(), so that a box raised while opening is closed and noted instead of
  // blocking the test.
  ModalCloser closer;
  ResultsWindow* window = Open("notes.txt");
  QVERIFY(window != nullptr);
  QVERIFY(!window->readable());
  const QString text = window->findChild<QLabel*>("ErrorText")->text();
  QVERIFY2(text.contains("notes.txt") && text.contains("line 1:"), qPrintable(text));
  QVERIFY(closer.shown.isEmpty());
}

void ResultsWindowTest::aPartialReportShowsWhatItHolds() {
  // The input section and case 1, as a run whose case 2 failed leaves it.
  QByteArray bytes = ReadAll(kData + "/report_default.txt");
  int lines = 0;
  int cut = 0;
  // Each pass moves `cut` just past the next line end: in "ab\r\ncd\r\n" it goes from 0 to 4, then
  // to 8. After 69 passes it is the length of the first 69 lines, final "\r\n" included. The
  // report must have at least that many lines.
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
  // True only if the tab holding the list is the current one, so the warnings are in view without
  // switching tabs.
  QVERIFY(list->isVisible());
  QCOMPARE(list->count(), static_cast<int>(window->warnings(1).size()));
  // Case 1 has no warnings, so item k of the list matches warning k of case 2 directly.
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
  // Built directly, without a main window, and never shown; the checks below therefore read its
  // contents and do not test visibility.
  ResultsWindow partial(temp_->filePath("partial.txt"));
  QVERIFY(partial.readable());
  QVERIFY(partial.warnings(0).empty() && partial.warnings(1).empty());
  auto* none = partial.findChild<QListWidget*>("WarningList");
  QVERIFY(none != nullptr);
  // An empty result is still one item, a line beginning with "None", rather than an empty list.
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
  // Emptied first, so that text left by an earlier copy cannot satisfy the comparison.
  QApplication::clipboard()->clear();
  QTest::keySequence(table, QKeySequence::Copy);
  QCOMPARE(QApplication::clipboard()->text(),
           QStringLiteral("X cm\tPRESS kgf/cm2\n0.00\t0.0\n0.12\t-3.0\n"));
  // A scattered selection keeps its rectangle, with the gaps empty.
  table->clearSelection();
  table->setRangeSelected(QTableWidgetSelectionRange(40, 0, 40, 0), true);
  // The cells chosen are row 41 of the first column and row 40 of the last. The text has those two
  // rows in table order and just those two columns; the ten columns between, with nothing
  // selected, are dropped. Each unselected corner becomes an empty field.
  table->setRangeSelected(QTableWidgetSelectionRange(39, 11, 39, 11), true);
  QCOMPARE(flightleak::gui::TableText(*table),
           QStringLiteral("NO.\tVIS50 gf.s/cm2\n\t3.182E-01\n41\t\n"));
  // Nothing selected: the whole table through the button.
  table->clearSelection();
  window->findChild<QPushButton*>("CopyTable")->click();
  const QStringList rows = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
  // One header line and 41 stations. Skipping empty parts drops the piece after the final line
  // end, which would otherwise make 43.
  QCOMPARE(rows.size(), 42);
  QCOMPARE(rows[1].split('\t').size(), 12);
  QCOMPARE(rows[1].split('\t')[0], QStringLiteral("1"));
}

void ResultsWindowTest::figuresExportToPngAndPdf() {
  Copy(kData + "/report_n160.txt", "n160.txt");
  ResultsWindow* window = Open("n160.txt");
  QVERIFY(window != nullptr);
  const QString png = temp_->filePath("pressure.png");
  // The export returns an error text, empty on success, so a failure prints its reason here.
  QCOMPARE(window->exportFigure(0, png, flightleak::figures::FigureFormat::Png), QString());
  // An image that fails to load has size 0 x 0, so this also proves that the file is a readable
  // picture.
  QCOMPARE(QImage(png).size(), QSize(1600, 1000));
  const QString pdf = temp_->filePath("field.pdf");
  QCOMPARE(window->exportFigure(2, pdf, flightleak::figures::FigureFormat::Pdf), QString());
  QVERIFY(ReadAll(pdf).startsWith("%PDF-"));
  // The folder "none" does not exist, so the export must report an error text.
  QVERIFY(!window
               ->exportFigure(2, temp_->filePath("none/field.pdf"),
                              flightleak::figures::FigureFormat::Pdf)
               .isEmpty());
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
  // The results window still shows its own file.
  QCOMPARE(ResultsWindows(), QList<ResultsWindow*>{window});
  QCOMPARE(window->findChild<QLabel*>("LeakageSummary")->text(), before);

  // And the fresh report opens beside it.
  DoubleClickItem(Files(), "result.txt");
  QCOMPARE(ResultsWindows().size(), 2);
}

// Creates the QApplication that widgets need and runs the private slots as tests, with init() and
// cleanup() around each.
QTEST_MAIN(ResultsWindowTest)
#include "results_window_tests.moc"
