// The main window and the finish dialog, driven as a user would: keys, clicks
// and double clicks, with every modal box closed by its OK button. Each test
// starts the window in a fresh temporary folder holding
//   notes.txt, .hidden.txt (hidden), sub/ (with inside.dat)
// and made the current directory.
#include <sys/stat.h>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <optional>
#include <string>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "TestLocale.h"

#include "base/InputReading.h"
#include "base/Version.h"
#include "report/ResultsFile.h"
#include "run/RunCommand.h"
#include "run/RunFinish.h"
#include "solver/Method.h"
#include "window/FinishDialog.h"
#include "window/MainWindow.h"
#include "window/ResultsWindow.h"

using flightleak::gui::FinishDialog;
using flightleak::gui::MainWindow;
using flightleak::gui::ResultsWindow;

namespace {

const QString kBadInput = QString::fromLatin1(flightleak::kBadInputMessage);
const QString kFileNotOpened = QString::fromLatin1(flightleak::kFileOpenMessage);
const QString kNotConverged = QString::fromLatin1(flightleak::kNotConvergedMessage);

// What one modal box showed, and how things stood while it was up.
struct ShownBox {
  QString kind;  // "message", "error", "finish" or the class of anything else
  QString text;
  QString detail;  // a message box's informative text, under its text
  int buttons = 0;
  bool cursorBusy = false;
  bool applicationModal = false;
  QRect frame;
  QStringList fileList;     // as the window's file list showed it
  QStringList filesOnDisk;  // in the current directory
};

QStringList Names(const QListWidget& list) {
  QStringList names;
  for (int i = 0; i < list.count(); ++i) {
    names << list.item(i)->text();
  }
  return names;
}

// Closes every modal box that comes up, as a user would with its OK button,
// and notes what it showed.
class BoxCloser : public QObject {
 public:
  explicit BoxCloser(const QListWidget* fileList) : fileList_(fileList) {
    connect(&timer_, &QTimer::timeout, this, &BoxCloser::CloseActiveBox);
    timer_.start(10);
  }

  QStringList Kinds() const {
    QStringList kinds;
    for (const ShownBox& box : shown) {
      kinds << box.kind;
    }
    return kinds;
  }

  QList<ShownBox> shown;

 private:
  void CloseActiveBox() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
      return;
    }
    ShownBox box;
    box.cursorBusy = QApplication::overrideCursor() != nullptr;
    box.applicationModal = modal->windowModality() == Qt::ApplicationModal;
    box.frame = modal->frameGeometry();
    if (fileList_ != nullptr) {
      box.fileList = Names(*fileList_);
    }
    box.filesOnDisk = QDir::current().entryList(QDir::Files, QDir::Name);
    if (auto* message = qobject_cast<QMessageBox*>(modal)) {
      box.kind = message->icon() == QMessageBox::Critical ? "error" : "message";
      box.text = message->text();
      box.detail = message->informativeText();
      box.buttons = static_cast<int>(message->buttons().size());
      shown << box;
      if (QAbstractButton* ok = message->button(QMessageBox::Ok)) {
        ok->click();
      } else {
        message->reject();
      }
    } else if (auto* finish = qobject_cast<FinishDialog*>(modal)) {
      box.kind = "finish";
      shown << box;
      finish->findChild<QPushButton*>("BitBtn1")->click();
    } else {
      box.kind = modal->metaObject()->className();
      shown << box;
      modal->close();
    }
  }

  QPointer<const QListWidget> fileList_;
  QTimer timer_;
};

// A double click as the system delivers it: press and release, then the
// double click and its release. (QTest::mouseDClick sends only the second
// half, and item views take a double click only on the item just pressed.)
void DoubleClick(QAbstractItemView* view, QPoint at) {
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
  QCOMPARE(file.write(content), content.size());
}

// Every entry of a folder, hidden ones included, with the contents of files.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
  QMap<QString, QByteArray> entries;
  const QFileInfoList infos =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& info : infos) {
    QFile file(info.absoluteFilePath());
    entries.insert(info.fileName(),
                   info.isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : "<folder>");
  }
  return entries;
}

// The window's settings, in the test's own location (see init()).
std::unique_ptr<QSettings> WindowSettings() {
  return std::make_unique<QSettings>(QString::fromLatin1(flightleak::gui::kSettingsOrganization),
                                     QString::fromLatin1(flightleak::gui::kSettingsApplication));
}

// The Method menu's choice of `window` that is checked, by its object name.
QStringList CheckedMethods(const MainWindow& window) {
  QStringList checked;
  for (const QAction* action : window.findChildren<QAction*>()) {
    if (action->objectName().startsWith("Method_") && action->isChecked()) {
      checked << action->objectName();
    }
  }
  return checked;
}

QAction* MethodAction(const MainWindow& window, const char* name) {
  return window.findChild<QAction*>(QStringLiteral("Method_%1").arg(name));
}

// The results windows the main window opened.
QList<ResultsWindow*> ResultsWindowsOf(const MainWindow& window) {
  return window.findChildren<ResultsWindow*>(Qt::FindDirectChildrenOnly);
}

class QuietView : public flightleak::RunView {
 public:
  void ShowMessage(const std::string& /*text*/) override {}
  void ShowError(const std::string& /*text*/) override {}
};

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void opensWithDefaultsInItsStartingFolder();
  void tabVisitsTheTenInputsInOrder();
  void enterInAnyEditBoxStartsOneRun_data();
  void enterInAnyEditBoxStartsOneRun();
  void finishedRunListsTheFileOnlyAfterTheDialogCloses();
  void runWritesIntoTheFolderLastOpened();
  void rejectedRunTouchesNoFile_data();
  void rejectedRunTouchesNoFile();
  void runEndingEarlyShowsOneBox_data();
  void runEndingEarlyShowsOneBox();
  void choosingAFileChangesNothing();
  void closingEndsTheApplication_data();
  void closingEndsTheApplication();
  void escapeDoesNothing();
  void defaultRunUnderADecimalCommaLocale();
  void groupFramesLeaveTheControlsClear();
  void openedFoldersShowAnOpenFolder();
  void nameBoxShowsTheFullReportPath();
  void windowLargerThanTheScreenStaysOnIt_data();
  void windowLargerThanTheScreenStaysOnIt();
  void windowKeepsPaintingDuringALongRun();
  void namedPipeIsRefusedAtOnce();
  void informationOptionsPrintAndExit_data();
  void informationOptionsPrintAndExit();
  void methodMenuLiesOutsideTheControls();
  void methodChoiceIsRememberedFromOneStartToTheNext_data();
  void methodChoiceIsRememberedFromOneStartToTheNext();
  void runCalculatesWithTheChosenMethod_data();
  void runCalculatesWithTheChosenMethod();
  void resultsWindowShowsTheRunsOwnChecksAndNodes();

 private:
  QLineEdit* Edit(int number) const {
    return mainWindow_->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(number));
  }
  QListWidget* Files() const { return mainWindow_->findChild<QListWidget*>("FileListBox1"); }
  QTreeWidget* Folders() const { return mainWindow_->findChild<QTreeWidget*>("DirectoryListBox1"); }
  QPushButton* RunButton() const { return mainWindow_->findChild<QPushButton*>("BitBtn1"); }
  QTreeWidgetItem* FolderItem(const QString& path) const;
  static QString PathOf(const QTreeWidgetItem* item) {
    return item->data(0, Qt::UserRole).toString();
  }

  QString startDir_;
  std::unique_ptr<QTemporaryDir> temp_;
  QString folder_;  // the temporary folder, as the current directory spells it
  std::unique_ptr<QTemporaryDir> settings_;  // the window's settings, never the user's
  std::unique_ptr<FinishDialog> finish_;
  QPointer<MainWindow> mainWindow_;
};

QTreeWidgetItem* WindowTest::FolderItem(const QString& path) const {
  for (QTreeWidgetItemIterator it(Folders()); *it != nullptr; ++it) {
    if (PathOf(*it) == path) {
      return *it;
    }
  }
  return nullptr;
}

void WindowTest::initTestCase() {
  startDir_ = QDir::currentPath();
  // Numbers as the default texts write them, whatever the machine's settings.
  qputenv("LC_ALL", "C");
}

void WindowTest::init() {
  // Each test starts with no settings, in a folder of its own.
  settings_ = std::make_unique<QTemporaryDir>();
  QVERIFY(settings_->isValid());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_->path());
  temp_ = std::make_unique<QTemporaryDir>();
  QVERIFY(temp_->isValid());
  QVERIFY(QDir::setCurrent(temp_->path()));
  folder_ = QDir::currentPath();
  WriteFile("notes.txt", "notes\n");
  WriteFile(".hidden.txt", "hidden\n");
  QVERIFY(QDir().mkdir("sub"));
  WriteFile("sub/inside.dat", "data\n");

  mainWindow_ = new MainWindow;
  finish_ = std::make_unique<FinishDialog>();
  mainWindow_->SetFinishDialog(finish_.get());
  mainWindow_->show();
  QVERIFY(QTest::qWaitForWindowActive(mainWindow_));
}

void WindowTest::cleanup() {
  delete mainWindow_;
  finish_.reset();
  QVERIFY(QDir::setCurrent(startDir_));
  temp_.reset();
  settings_.reset();
}

void WindowTest::opensWithDefaultsInItsStartingFolder() {
  for (int k = 1; k <= flightleak::kWindowInputCount; ++k) {
    const flightleak::InputField& field = flightleak::kInputFields[static_cast<std::size_t>(k - 1)];
    QCOMPARE(mainWindow_->findChild<QLabel*>(QStringLiteral("Label%1").arg(k))->text(),
             QString::fromUtf8(field.caption));
    QCOMPARE(Edit(k)->text(), QString::fromUtf8(field.defaultText));
  }
  QCOMPARE(Edit(17)->text(), QStringLiteral("result.txt"));
  QCOMPARE(QApplication::focusWidget(), Edit(1));

  // The coefficients take no typing.
  for (int k = 11; k <= 16; ++k) {
    const QString before = Edit(k)->text();
    QTest::keyClicks(Edit(k), "9");
    QTest::keyClick(Edit(k), Qt::Key_Backspace);
    QCOMPARE(Edit(k)->text(), before);
    QVERIFY(!Edit(k)->isEnabled());
  }

  // The folder it started in, under its parent, over its subfolders.
  QTreeWidgetItem* shown = Folders()->currentItem();
  QVERIFY(shown != nullptr);
  QCOMPARE(PathOf(shown), folder_);
  QVERIFY(shown->parent() != nullptr);
  QCOMPARE(PathOf(shown->parent()), QFileInfo(folder_).absolutePath());
  QCOMPARE(shown->childCount(), 1);
  QCOMPARE(shown->child(0)->text(0), QStringLiteral("sub"));
  // Files only: no folders, nothing hidden.
  QCOMPARE(Names(*Files()), QStringList{"notes.txt"});
  QCOMPARE(QDir::currentPath(), folder_);
}

void WindowTest::tabVisitsTheTenInputsInOrder() {
  Edit(1)->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), Edit(1));
  QStringList visited;
  for (int i = 0; i < 10; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  QCOMPARE(visited, QStringList({"Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8",
                                 "Edit9", "Edit10", "Edit1"}));
}

void WindowTest::enterInAnyEditBoxStartsOneRun_data() {
  QTest::addColumn<int>("edit");
  QTest::addColumn<int>("key");
  QTest::newRow("Return in the first input") << 1 << int(Qt::Key_Return);
  QTest::newRow("keypad Enter in the last input") << 10 << int(Qt::Key_Enter);
  QTest::newRow("Return in the file name") << 17 << int(Qt::Key_Return);
}

// A bad text ends the run right after reading, so each run is one message.
void WindowTest::enterInAnyEditBoxStartsOneRun() {
  QFETCH(int, edit);
  QFETCH(int, key);
  Edit(2)->setText("x");
  BoxCloser closer(Files());
  Edit(edit)->setFocus();
  QTest::keyClick(Edit(edit), static_cast<Qt::Key>(key),
                  key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
  QCOMPARE(closer.Kinds(), QStringList{"message"});
  QCOMPARE(closer.shown[0].text, kBadInput);
}

void WindowTest::finishedRunListsTheFileOnlyAfterTheDialogCloses() {
  BoxCloser closer(Files());
  Edit(4)->setFocus();
  QTest::keyClick(Edit(4), Qt::Key_Return);

  QCOMPARE(closer.Kinds(), QStringList{"finish"});
  const ShownBox& finish = closer.shown[0];
  QVERIFY(finish.applicationModal);
  QVERIFY(!finish.cursorBusy);
  QVERIFY(finish.filesOnDisk.contains("result.txt"));
  QVERIFY(!finish.fileList.contains("result.txt"));
  const QPoint screenCentre = finish_->screen()->availableGeometry().center();
  QVERIFY2((finish.frame.center() - screenCentre).manhattanLength() <= 2,
           qPrintable(QStringLiteral("dialog at %1,%2 %3x%4")
                          .arg(finish.frame.x())
                          .arg(finish.frame.y())
                          .arg(finish.frame.width())
                          .arg(finish.frame.height())));

  QCOMPARE(Names(*Files()), QStringList({"notes.txt", "result.txt"}));
  QVERIFY(QFileInfo("result.txt").size() > 0);
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void WindowTest::runWritesIntoTheFolderLastOpened() {
  const QString sub = folder_ + "/sub";
  QTreeWidgetItem* item = FolderItem(sub);
  QVERIFY(item != nullptr);
  Folders()->scrollToItem(item);
  const QPoint at = Folders()->visualItemRect(item).center();

  // A single click only selects.
  QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {}, at);
  QCOMPARE(Folders()->currentItem(), item);
  QCOMPARE(QDir::currentPath(), folder_);
  QCOMPARE(Names(*Files()), QStringList{"notes.txt"});

  DoubleClick(Folders(), at);
  QCOMPARE(QDir::currentPath(), sub);
  QCOMPARE(PathOf(Folders()->currentItem()), sub);
  QCOMPARE(Names(*Files()), QStringList{"inside.dat"});

  BoxCloser closer(Files());
  QTest::mouseClick(RunButton(), Qt::LeftButton);
  QCOMPARE(closer.Kinds(), QStringList{"finish"});
  QVERIFY(QFileInfo::exists(sub + "/result.txt"));
  QVERIFY(!QFileInfo::exists(folder_ + "/result.txt"));
  QCOMPARE(Names(*Files()), QStringList({"inside.dat", "result.txt"}));
}

void WindowTest::rejectedRunTouchesNoFile_data() {
  QTest::addColumn<QList<int>>("edits");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<bool>("resultExists");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("marked");  // the box given the focus, its text selected
  QTest::newRow("unit after a number")
      << QList<int>{1} << QStringList{"15.0 cm"} << true << kBadInput << 1;
  QTest::newRow("thousands separator")
      << QList<int>{4} << QStringList{"1,000.0"} << false << kBadInput << 4;
  QTest::newRow("empty input") << QList<int>{10} << QStringList{""} << true << kBadInput << 10;
  QTest::newRow("two bad inputs: the first is marked")
      << QList<int>{7, 3} << QStringList{"18O.0", "abc"} << false << kBadInput << 3;
  QTest::newRow("file in a missing folder")
      << QList<int>{17} << QStringList{"missing/result.txt"} << true << kFileNotOpened << 17;
  QTest::newRow("empty file name")
      << QList<int>{17} << QStringList{""} << false << kFileNotOpened << 17;
}

void WindowTest::rejectedRunTouchesNoFile() {
  QFETCH(QList<int>, edits);
  QFETCH(QStringList, texts);
  QFETCH(bool, resultExists);
  QFETCH(QString, message);
  QFETCH(int, marked);
  Edit(5)->setFocus();  // in none of the rows: the focus must move
  QTRY_COMPARE(QApplication::focusWidget(), Edit(5));
  if (resultExists) {
    WriteFile("result.txt", "kept\r\n");
    // Listed by opening the folder again.
    DoubleClick(Folders(), Folders()->visualItemRect(Folders()->currentItem()).center());
  }
  const QStringList listed = Names(*Files());
  QCOMPARE(listed.contains("result.txt"), resultExists);
  // A file the list has not seen yet: it shows up only if the list is re-read.
  WriteFile("late.txt", "late\n");
  const QMap<QString, QByteArray> before = Snapshot(folder_);
  for (qsizetype i = 0; i < edits.size(); ++i) {
    Edit(edits[i])->setText(texts[i]);
  }

  BoxCloser closer(Files());
  QTest::mouseClick(RunButton(), Qt::LeftButton);

  QCOMPARE(closer.Kinds(), QStringList{"message"});
  QCOMPARE(closer.shown[0].text, message);
  QCOMPARE(closer.shown[0].buttons, 1);
  QVERIFY(!closer.shown[0].cursorBusy);
  QCOMPARE(Snapshot(folder_), before);
  QCOMPARE(Names(*Files()), listed);
  // The box that is wrong has the focus, its whole text selected for typing over.
  // (The window's focus, which it has again once it is active.)
  QTRY_COMPARE(mainWindow_->focusWidget(), Edit(marked));
  QCOMPARE(Edit(marked)->selectedText(), Edit(marked)->text());
  QCOMPARE(Edit(marked)->text(), texts[edits.indexOf(marked)]);
}

void WindowTest::runEndingEarlyShowsOneBox_data() {
  QTest::addColumn<int>("edit");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("refreshed");
  // What the box says under its text: parts of it, in order.
  QTest::addColumn<QStringList>("detail");
  // Division by zero: abandoned with the error box, nothing re-read.
  QTest::newRow("zero clearance") << 2 << "0"
                                  << "error" << false << QStringList{};
  // A case given up: its message, explained under it as on the command line;
  // then the list is re-read.
  QTest::newRow("zero melt density")
      << 8 << "0"
      << "message" << true
      << QStringList{"Case 1 (adiabatic flight) gave up after ", " of axial length",
                     "What may help:", "\n- the accurate method (Method menu), which also follows",
                     "\n- inputs nearer the usual"};
}

void WindowTest::runEndingEarlyShowsOneBox() {
  QFETCH(int, edit);
  QFETCH(QString, text);
  QFETCH(QString, kind);
  QFETCH(bool, refreshed);
  QFETCH(QStringList, detail);
  WriteFile("late.txt", "late\n");
  Edit(edit)->setText(text);

  BoxCloser closer(Files());
  QTest::mouseClick(RunButton(), Qt::LeftButton);

  QCOMPARE(closer.Kinds(), QStringList{kind});
  const ShownBox& box = closer.shown[0];
  QVERIFY(!box.cursorBusy);
  QCOMPARE(box.buttons, 1);
  if (kind == "message") {
    QCOMPARE(box.text, kNotConverged);
  } else {
    QVERIFY(!box.text.isEmpty());
  }
  qsizetype from = 0;
  for (const QString& part : detail) {
    const qsizetype at = box.detail.indexOf(part, from);
    QVERIFY2(
        at >= 0,
        qPrintable(QStringLiteral("'%1' not after %2 in: %3").arg(part).arg(from).arg(box.detail)));
    from = at + part.size();
  }
  QCOMPARE(box.detail.isEmpty(), detail.isEmpty());
  QVERIFY(box.filesOnDisk.contains("result.txt"));
  QVERIFY(!box.fileList.contains("result.txt"));
  const QStringList expected =
      refreshed ? QStringList({"late.txt", "notes.txt", "result.txt"}) : QStringList{"notes.txt"};
  QCOMPARE(Names(*Files()), expected);
}

void WindowTest::choosingAFileChangesNothing() {
  QTreeWidgetItem* shownFolder = Folders()->currentItem();
  QListWidgetItem* notes = Files()->item(0);
  QVERIFY(notes != nullptr);
  const QPoint at = Files()->visualItemRect(notes).center();
  BoxCloser closer(Files());
  DoubleClick(Files(), at);

  QCOMPARE(Files()->currentItem(), notes);  // the click was taken
  QVERIFY(closer.shown.isEmpty());
  QCOMPARE(Edit(17)->text(), QStringLiteral("result.txt"));
  for (int k = 1; k <= flightleak::kWindowInputCount; ++k) {
    QCOMPARE(
        Edit(k)->text(),
        QString::fromUtf8(flightleak::kInputFields[static_cast<std::size_t>(k - 1)].defaultText));
  }
  QCOMPARE(Folders()->currentItem(), shownFolder);
  QCOMPARE(QDir::currentPath(), folder_);
  QCOMPARE(Names(*Files()), QStringList{"notes.txt"});
}

void WindowTest::closingEndsTheApplication_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Alt+C") << "Alt+C";
  QTest::newRow("Close button") << "button";
  QTest::newRow("window close box") << "close box";
}

void WindowTest::closingEndsTheApplication() {
  QFETCH(QString, how);
  if (how == "Alt+C") {
    QTest::keyClick(Edit(1), Qt::Key_C, Qt::AltModifier);
  } else if (how == "button") {
    QTest::mouseClick(mainWindow_->findChild<QPushButton*>("BitBtn2"), Qt::LeftButton);
  } else {
    QVERIFY(mainWindow_->close());
  }
  // Destroyed; with no other window left shown, the application ends.
  QTRY_VERIFY(mainWindow_.isNull());
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
  }
}

void WindowTest::escapeDoesNothing() {
  BoxCloser closer(Files());
  QTest::keyClick(Edit(1), Qt::Key_Escape);
  QTest::keyClick(mainWindow_, Qt::Key_Escape);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(!mainWindow_.isNull());
  QVERIFY(mainWindow_->isVisible());
  QVERIFY(closer.shown.isEmpty());
  QCOMPARE(Edit(1)->text(), QStringLiteral("15.0"));
  QVERIFY(!QFileInfo::exists("result.txt"));
}

void WindowTest::defaultRunUnderADecimalCommaLocale() {
#if defined(__SANITIZE_ADDRESS__)
  // glibc keeps a locale loaded through LOCPATH for good.
  __lsan_disable();
#endif
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const std::optional<std::string> path =
      flightleak::testing_files::CommaLocalePath(scratch.path().toStdString());
  if (!path) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    QSKIP("the decimal-comma locale is neither installed nor can be compiled");
  }
  if (!path->empty()) {
    qputenv("LOCPATH", QByteArray::fromStdString(*path));
  }
  qputenv("LC_ALL", flightleak::testing_files::kCommaLocale);
  QEvent change(QEvent::LocaleChange);
  QApplication::sendEvent(mainWindow_, &change);
  const QString comma = Edit(1)->text();
  const QString coefficient = Edit(15)->text();

  BoxCloser closer(Files());
  QTest::keyClick(Edit(1), Qt::Key_Return);
  qputenv("LC_ALL", "C");
  qunsetenv("LOCPATH");
  QApplication::sendEvent(mainWindow_, &change);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif

  QCOMPARE(comma, QStringLiteral("15,0"));
  QCOMPARE(coefficient, QStringLiteral("-0,47079E-6"));
  QCOMPARE(closer.Kinds(), QStringList{"finish"});
  QFile report("result.txt");
  QVERIFY(report.open(QIODevice::ReadOnly));
  QFile reference(QStringLiteral(FLIGHTLEAK_TEST_DATA "/report_default.txt"));
  QVERIFY(reference.open(QIODevice::ReadOnly));
  const std::string expected =
      flightleak::testing_files::WithSeparator(reference.readAll().toStdString(), ',');
  QCOMPARE(report.readAll().toStdString(), expected);
  // Back under the full stop, the defaults read as before.
  QCOMPARE(Edit(1)->text(), QStringLiteral("15.0"));
  QCOMPARE(Edit(15)->text(), QStringLiteral("-0.47079E-6"));
}

// No frame line or caption of a group runs under a control of the group.
void WindowTest::groupFramesLeaveTheControlsClear() {
  const QList<QGroupBox*> groups = mainWindow_->findChildren<QGroupBox*>();
  QCOMPARE(groups.size(), 3);
  for (QGroupBox* group : groups) {
    // The group's own drawing alone, on a transparent ground. Its ink is
    // what differs from its inside (which a style may fill), taken at a
    // point well inside the frame.
    QImage picture(group->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    group->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRgb inside = picture.pixel(picture.width() - 6, picture.height() / 2);
    const auto ink = [&](int x, int y) { return picture.pixel(x, y) != inside; };
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        drawn += ink(x, y) ? 1 : 0;
      }
    }
    QVERIFY2(drawn > 0, qPrintable(group->objectName()));
    for (const QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      const QRect box = child->geometry() & picture.rect();
      int under = 0;
      for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
          under += ink(x, y) ? 1 : 0;
        }
      }
      QVERIFY2(under == 0, qPrintable(QStringLiteral("%1 draws %2 pixels under %3")
                                          .arg(group->objectName())
                                          .arg(under)
                                          .arg(child->objectName())));
    }
  }
}

void WindowTest::openedFoldersShowAnOpenFolder() {
  const auto picture = [](const QTreeWidgetItem* item) {
    return item->icon(0).pixmap(QSize(16, 16)).toImage();
  };
  QTreeWidgetItem* shown = Folders()->currentItem();
  QVERIFY(shown != nullptr && shown->parent() != nullptr && shown->childCount() == 1);
  const QImage open = picture(shown);
  QVERIFY(!open.isNull());
  QCOMPARE(picture(shown->parent()), open);
  QVERIFY(picture(shown->child(0)) != open);

  // After opening "sub", it shows open and its old parent too.
  DoubleClick(Folders(), Folders()->visualItemRect(shown->child(0)).center());
  QTreeWidgetItem* sub = Folders()->currentItem();
  QCOMPARE(PathOf(sub), folder_ + "/sub");
  QCOMPARE(picture(sub), open);
  QCOMPARE(picture(sub->parent()), open);
}

void WindowTest::nameBoxShowsTheFullReportPath() {
  QCOMPARE(Edit(17)->toolTip(), QDir::toNativeSeparators(folder_ + "/result.txt"));
  Edit(17)->setText("run50.txt");
  QCOMPARE(Edit(17)->toolTip(), QDir::toNativeSeparators(folder_ + "/run50.txt"));
  DoubleClick(Folders(), Folders()->visualItemRect(FolderItem(folder_ + "/sub")).center());
  QCOMPARE(QDir::currentPath(), folder_ + "/sub");
  QCOMPARE(Edit(17)->toolTip(), QDir::toNativeSeparators(folder_ + "/sub/run50.txt"));
  Edit(17)->setText("/tmp/elsewhere.txt");
  QCOMPARE(Edit(17)->toolTip(), QDir::toNativeSeparators("/tmp/elsewhere.txt"));
}

void WindowTest::windowLargerThanTheScreenStaysOnIt_data() {
  QTest::addColumn<QRect>("area");
  QTest::addColumn<QPoint>("topLeft");
  const QSize outer(672, 467);
  QTest::newRow("fits: centred") << QRect(0, 0, 1920, 1040) << QPoint(624, 286);
  QTest::newRow("1280 wide at 200%") << QRect(0, 0, 640, 340) << QPoint(0, 0);
  QTest::newRow("second screen, too narrow")
      << QRect(1280, 20, 640, 1000) << QPoint(1280, 20 + (1000 - 467) / 2);
  QTest::newRow("too low only") << QRect(0, 0, 1000, 400) << QPoint((1000 - 672) / 2, 0);
}

void WindowTest::windowLargerThanTheScreenStaysOnIt() {
  QFETCH(QRect, area);
  QFETCH(QPoint, topLeft);
  QCOMPARE(flightleak::gui::WindowTopLeft(area, QSize(672, 467)), topLeft);
}

// A run that takes seconds leaves the window painted, with the busy cursor,
// before any box of the run comes up.
void WindowTest::windowKeepsPaintingDuringALongRun() {
  // A case that runs its 21 marches without converging.
  const char* const texts[] = {"27.18", "0.0099", "2.757", "146.4", "0.0", "168.1", "158.0"};
  for (int k = 0; k < 7; ++k) {
    Edit(k + 1)->setText(texts[k]);
  }
  struct Look {
    bool busy = false;
    bool boxShown = false;
  };
  QList<Look> looks;
  const auto look = [&] {
    looks << Look{QApplication::overrideCursor() != nullptr &&
                      QApplication::overrideCursor()->shape() == Qt::WaitCursor,
                  QApplication::activeModalWidget() != nullptr};
  };
  QTimer::singleShot(0, mainWindow_, [&] {
    look();
    mainWindow_->update();
  });
  QTimer::singleShot(50, mainWindow_, look);
  BoxCloser closer(Files());
  QTest::keyClick(Edit(1), Qt::Key_Return);
  QCOMPARE(closer.Kinds(), QStringList{"message"});
  QCOMPARE(closer.shown[0].text, QStringLiteral("This case does not CONVERGE!"));
  QCOMPARE(looks.size(), 2);
  for (const Look& seen : looks) {
    QVERIFY(seen.busy);
    QVERIFY(!seen.boxShown);
  }
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

// A named pipe as the results file: refused at once, never waited on.
void WindowTest::namedPipeIsRefusedAtOnce() {
  QVERIFY(::mkfifo("pipe", 0600) == 0);
  Edit(17)->setText("pipe");
  BoxCloser closer(Files());
  QTest::mouseClick(RunButton(), Qt::LeftButton);
  QCOMPARE(closer.Kinds(), QStringList{"message"});
  QCOMPARE(closer.shown[0].text, kFileNotOpened);
}

void WindowTest::informationOptionsPrintAndExit_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("firstLine");
  const QString version = QStringLiteral("flightleak-gui %1").arg(flightleak::ProgramVersion());
  QTest::newRow("--help") << "--help"
                          << "Usage: flightleak-gui [--view FILE]";
  QTest::newRow("-h") << "-h"
                      << "Usage: flightleak-gui [--view FILE]";
  QTest::newRow("--version") << "--version" << version;
  QTest::newRow("-V") << "-V" << version;
  QTest::newRow("after --view") << "--view result.txt --version" << version;
}

// The program itself, beside this test program: it answers and ends, without
// a window (one would keep it running on the offscreen platform).
void WindowTest::informationOptionsPrintAndExit() {
  QFETCH(QString, option);
  QFETCH(QString, firstLine);
  const QString program = QCoreApplication::applicationDirPath() + "/flightleak-gui";
  QVERIFY2(QFileInfo(program).isExecutable(),
           qPrintable(program + " is not built; it is built with the window's tests"));
  QProcess gui;
  gui.start(program, option.split(' '));
  QVERIFY(gui.waitForStarted());
  const bool ended = gui.waitForFinished(30000);
  if (!ended) {
    gui.kill();
    gui.waitForFinished();
  }
  QVERIFY2(ended, "the program kept running: it opened a window");
  QCOMPARE(gui.exitStatus(), QProcess::NormalExit);
  QCOMPARE(gui.exitCode(), 0);
  const QString out = QString::fromUtf8(gui.readAllStandardOutput());
  QCOMPARE(out.section('\n', 0, 0), firstLine);
  QVERIFY(out.endsWith('\n'));
  QCOMPARE(gui.readAllStandardError(), QByteArray());
}

// The Method menu sits in a menu bar above the panel of the controls, which
// keeps its size; it lists every method, one of them checked.
void WindowTest::methodMenuLiesOutsideTheControls() {
  auto* panel = mainWindow_->findChild<QWidget*>("Panel1");
  auto* bar = mainWindow_->findChild<QMenuBar*>("MenuBar");
  QVERIFY(panel != nullptr && bar != nullptr);
  QVERIFY(!panel->isAncestorOf(bar));
  QCOMPARE(panel->size(), QSize(656, 430));
  QVERIFY2(bar->geometry().bottom() < panel->geometry().top(),
           qPrintable(QStringLiteral("menu bar bottom %1, panel top %2")
                          .arg(bar->geometry().bottom())
                          .arg(panel->geometry().top())));
  auto* menu = mainWindow_->findChild<QMenu*>("MethodMenu");
  QVERIFY(menu != nullptr);
  QStringList listed;
  for (const QAction* action : menu->actions()) {
    listed << action->objectName();
    QVERIFY(action->isCheckable());
  }
  QStringList expected;
  for (const flightleak::CaseMethod* m : flightleak::Methods()) {
    expected << QStringLiteral("Method_%1").arg(QString::fromUtf8(m->Traits().name.data()));
  }
  QCOMPARE(listed, expected);
  QCOMPARE(CheckedMethods(*mainWindow_), QStringList{"Method_standard"});
}

void WindowTest::methodChoiceIsRememberedFromOneStartToTheNext_data() {
  QTest::addColumn<QString>("saved");  // empty: nothing saved
  QTest::addColumn<QString>("shown");
  QTest::newRow("nothing chosen: standard") << ""
                                            << "standard";
  QTest::newRow("accurate chosen") << "accurate"
                                   << "accurate";
  QTest::newRow("standard chosen") << "standard"
                                   << "standard";
  QTest::newRow("a name no method has: standard") << "fastest"
                                                  << "standard";
}

void WindowTest::methodChoiceIsRememberedFromOneStartToTheNext() {
  QFETCH(QString, saved);
  QFETCH(QString, shown);
  // The test's own settings, never the user's.
  QVERIFY(WindowSettings()->fileName().startsWith(settings_->path()));
  if (!saved.isEmpty()) {
    WindowSettings()->setValue(QString::fromLatin1(flightleak::gui::kMethodSetting), saved);
  }
  auto window = std::make_unique<MainWindow>();
  QCOMPARE(CheckedMethods(*window), QStringList{"Method_" + shown});
  QCOMPARE(QString::fromLatin1(flightleak::MethodName(window->method())), shown);

  // Choosing the other one from the menu: kept for the next start.
  const char* other = shown == "standard" ? "accurate" : "standard";
  QAction* action = MethodAction(*window, other);
  QVERIFY(action != nullptr);
  action->trigger();
  QCOMPARE(CheckedMethods(*window), QStringList{QStringLiteral("Method_%1").arg(other)});
  QCOMPARE(QString::fromLatin1(flightleak::MethodName(window->method())), QString(other));
  window.reset();
  QCOMPARE(WindowSettings()->value(QString::fromLatin1(flightleak::gui::kMethodSetting)).toString(),
           QString(other));
  const MainWindow next;
  QCOMPARE(CheckedMethods(next), QStringList{QStringLiteral("Method_%1").arg(other)});
}

void WindowTest::runCalculatesWithTheChosenMethod_data() {
  QTest::addColumn<QString>("method");  // empty: none chosen
  QTest::addColumn<bool>("standardReport");
  QTest::newRow("none chosen") << "" << true;
  QTest::newRow("accurate") << "accurate" << false;
  QTest::newRow("standard after accurate") << "standard" << true;
}

// The default inputs: the standard method's report to the byte unless
// another method was chosen; the results window names the method.
void WindowTest::runCalculatesWithTheChosenMethod() {
  QFETCH(QString, method);
  QFETCH(bool, standardReport);
  if (!method.isEmpty()) {
    MethodAction(*mainWindow_, "accurate")->trigger();
    MethodAction(*mainWindow_, method.toLatin1().constData())->trigger();
  }
  BoxCloser closer(Files());
  QTest::mouseClick(RunButton(), Qt::LeftButton);
  QCOMPARE(closer.Kinds(), QStringList{"finish"});
  QFile report("result.txt");
  QVERIFY(report.open(QIODevice::ReadOnly));
  QFile reference(QStringLiteral(FLIGHTLEAK_TEST_DATA "/report_default.txt"));
  QVERIFY(reference.open(QIODevice::ReadOnly));
  QCOMPARE(report.readAll() == reference.readAll(), standardReport);
  const QList<ResultsWindow*> windows = ResultsWindowsOf(*mainWindow_);
  QCOMPARE(windows.size(), 1);
  QCOMPARE(windows.front()->methodName(), method.isEmpty() ? QStringLiteral("standard") : method);
}

// The results window of a run shows the run as calculated: the warnings of
// the command line's checks with their numbers, every node, and the summary
// and grid of the method's own calculation.
void WindowTest::resultsWindowShowsTheRunsOwnChecksAndNodes() {
  BoxCloser closer(Files());
  QTest::mouseClick(RunButton(), Qt::LeftButton);
  QCOMPARE(closer.Kinds(), QStringList{"finish"});
  const QList<ResultsWindow*> windows = ResultsWindowsOf(*mainWindow_);
  QCOMPARE(windows.size(), 1);
  const ResultsWindow& shown = *windows.front();
  QCOMPARE(shown.kind(), flightleak::gui::ShownKind::Run);
  QCOMPARE(shown.path(), QDir(folder_).absoluteFilePath("result.txt"));

  // The same run, checked as the command line checks it.
  flightleak::RunRequest request = flightleak::DefaultRunRequest();
  request.method = flightleak::gui::kWindowDefaultMethod;
  request.writeReport = false;
  QuietView quiet;
  flightleak::RunResult expected = flightleak::RunCalculation(request, quiet);
  flightleak::CheckSettings checks;
  checks.method = request.method;
  flightleak::CheckCases(expected.cases, expected.inputs, checks, flightleak::UnitSystem::Report);
  QCOMPARE(expected.cases.size(), std::size_t{2});
  std::size_t listed = 0;
  for (std::size_t k = 0; k < 2; ++k) {
    const flightleak::CaseResult& c = expected.cases[k];
    // Their texts as the command line prints them, and their places.
    std::vector<flightleak::CaseWarning> printed = c.warnings;
    for (flightleak::CaseWarning& w : printed) {
      w.measured.clear();
    }
    QCOMPARE(shown.warnings(static_cast<int>(k)), printed);
    listed += c.warnings.size();
    const std::optional<flightleak::gui::ShownSummary>& summary =
        shown.summary(static_cast<int>(k));
    QVERIFY(summary.has_value());
    QVERIFY(summary->maxTemp == c.maxTemp);
    QVERIFY(summary->maxTempX == c.maxTempX);
    QVERIFY(summary->maxTempY == c.maxTempY);
    QVERIFY(summary->exitMixingCupTemp == c.exitMixingCupTemp);
    QVERIFY(summary->grid == c.grid);
    QVERIFY(shown.findChild<QLabel*>("LeakageSummary")
                ->text()
                .contains(flightleak::gui::SummaryText(*summary).toHtmlEscaped()));
  }
  // Both cases' warnings, one line each.
  QVERIFY(listed >= 2);
  QCOMPARE(shown.findChild<QListWidget*>("WarningList")->count(), static_cast<int>(listed));
  // Every node: the profiles only a run's nodes give.
  QStringList names;
  for (const auto& figure : shown.figures()) {
    names << QString::fromStdString(figure.name);
  }
  QVERIFY2(names.contains("case1_velocity_profiles") && names.contains("case2_shear_rate_profiles"),
           qPrintable(names.join(' ')));
}

QTEST_MAIN(WindowTest)
#include "gui_tests.moc"
