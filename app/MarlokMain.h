// The main window: the sixteen inputs, the results file name with the drive,
// folder and file lists that choose where it goes, and the run and Close
// buttons. A run is the run command of RunCommand.h with this window as what
// the user sees of it.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <string>

#include "app/InputReading.h"
#include "app/RunCommand.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QLocale;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFinishForm;

// The decimal separator of numbers under `locale`: its decimal point when that
// is a single ASCII character, otherwise ".".
char DecimalSeparatorOf(const QLocale& locale);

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
  void ShowFinished() override;
  void RefreshFileList() override;

  void BuildInputGroup(QWidget* panel);
  void BuildFolderControls(QWidget* panel);
  void ReadDecimalSeparator();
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
