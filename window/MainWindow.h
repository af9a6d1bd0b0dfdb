// The main window: the sixteen inputs, the results file name with the drive,
// folder and file lists that choose where it goes, and the run and Close
// buttons. A run is the run command of RunCommand.h with this window as what
// the user sees of it.
#pragma once

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <array>
#include <string>

#include "base/InputReading.h"
#include "run/RunCommand.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFinishForm;

// Where the window's top-left corner goes on a screen whose available area is
// `area`, for an outer size `outer`: centred, but never left of or above the
// area, so that a window larger than the screen keeps its title bar and left
// edge on it.
QPoint WindowTopLeft(const QRect& area, const QSize& outer);

class TForm1 : public QWidget, private flightleak::RunView {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The dialog shown after every fully successful run.
  void SetFinishForm(TFinishForm* finishForm);

  // Run button, and Enter in any edit box: one calculation.
  void BitBtn1Click();
  // Close button: closes the window.
  void BitBtn2Click();
  // The window is about to close: it is destroyed, which ends the application.
  void FormClose(QCloseEvent* event);
  // The window is destroyed.
  void FormDestroy();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the user sees of a run.
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowFinished();
  void RefreshFileList();

  void BuildInputGroup(QWidget* panel);
  void BuildFolderControls(QWidget* panel);
  // The decimal separator of the user's settings; default texts follow it.
  void ReadDecimalSeparator();
  // Full path of the report that a run would write, as the name box's tooltip.
  QString ReportPath() const;
  void ShowReportPath();
  void SetBusy(bool busy);

  // Folder selection.
  void FillDriveList();
  void ChooseDrive(int index);
  void OpenFolder(const QString& path);
  void FillDirectoryList();
  void FillFileList();
  void DirectoryDoubleClicked(QTreeWidgetItem* item);

  std::array<QLineEdit*, flightleak::kInputCount + 1> edits_{};  // Edit1..Edit17
  QComboBox* drives_ = nullptr;                                  // DriveComboBox1
  QTreeWidget* directories_ = nullptr;                           // DirectoryListBox1
  QListWidget* files_ = nullptr;                                 // FileListBox1
  QPushButton* runButton_ = nullptr;                             // BitBtn1
  QPushButton* closeButton_ = nullptr;                           // BitBtn2
  QPointer<TFinishForm> finishForm_;

  QString folder_;                        // shown in the folder and file lists
  QHash<QString, QString> driveFolders_;  // last folder opened on each drive
  char decimalSeparator_ = '.';
  bool busy_ = false;
  bool running_ = false;
};
