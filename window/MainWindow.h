// The main window: the sixteen inputs, the results file name with the drive,
// folder and file lists that choose where it goes, and the run and Close
// buttons. A run is the run command of RunCommand.h with this window as what
// the user sees of it. After a whole run, once the finish dialog is closed,
// the file it wrote opens in a results window (ResultsWindow.h) beside this
// one, in place of the window already showing that file; double-clicking a
// file in the list opens it the same way.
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

class QActionGroup;
class QComboBox;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace flightleak::gui {

class FinishDialog;

// The window's method when the user has chosen none: the standard method,
// whose report is the one users compare.
inline constexpr flightleak::Method kWindowDefaultMethod = flightleak::Method::Standard;

// Where the window keeps its settings: QSettings(kSettingsOrganization,
// kSettingsApplication), in the user's native format (on Linux
// flightleak/flightleak-gui.conf under $XDG_CONFIG_HOME, ~/.config).
inline constexpr char kSettingsOrganization[] = "flightleak";
inline constexpr char kSettingsApplication[] = "flightleak-gui";

// The settings key of the method chosen in the Method menu: its name
// (MethodName); a name no method has reads as kWindowDefaultMethod.
inline constexpr char kMethodSetting[] = "window/method";

// Where the window's top-left corner goes on a screen whose available area is
// `area`, for an outer size `outer`: centred, but never left of or above the
// area, so that a window larger than the screen keeps its title bar and left
// edge on it.
QPoint WindowTopLeft(const QRect& area, const QSize& outer);

// The object names of the controls ("Form1", "Edit1".."Edit17", "BitBtn1" the
// run button, "BitBtn2" the Close button, "FileListBox1", ...) are the names
// users' scripts and the tests find them by; they stay as they are.
class MainWindow : public QWidget, private flightleak::RunView {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The dialog shown after every fully successful run.
  void SetFinishDialog(FinishDialog* finishDialog);

  // Run button, and Enter in any edit box: one calculation.
  void RunCalculation();

  // The method the next run calculates with; choosing one is remembered.
  flightleak::Method method() const { return method_; }
  void ChooseMethod(flightleak::Method method);

 protected:
  // Refused while a run is going on; otherwise the window is destroyed once
  // closed, which ends the application.
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the user sees of a run.
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ShowFinished();
  // After a refused run: focus and select the box that is wrong.
  void MarkWrongField(const flightleak::RunResult& result, const flightleak::RunRequest& request);
  // Why the case of a not-converged run was given up, what may help and
  // the warnings of its cases; empty for any other run.
  static std::string NotConvergedDetail(const flightleak::RunResult& result,
                                        const flightleak::RunRequest& request);
  void RefreshFileList();

  void BuildMethodMenu(QLayout* layout);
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

  std::array<QLineEdit*, flightleak::kWindowInputCount + 1> edits_{};  // Edit1..Edit17
  QComboBox* drives_ = nullptr;                                        // DriveComboBox1
  QTreeWidget* directories_ = nullptr;                                 // DirectoryListBox1
  QListWidget* files_ = nullptr;                                       // FileListBox1
  QPushButton* runButton_ = nullptr;                                   // BitBtn1
  QPushButton* closeButton_ = nullptr;                                 // BitBtn2
  QPointer<FinishDialog> finishDialog_;
  QActionGroup* methods_ = nullptr;  // the Method menu's choices

  flightleak::Method method_ = kWindowDefaultMethod;
  // Shown under the text of the next message box of the not-converged
  // message: why the case was given up, what may help, the run's warnings.
  std::string notConvergedDetail_;

  QString folder_;                        // shown in the folder and file lists
  QHash<QString, QString> driveFolders_;  // last folder opened on each drive
  char decimalSeparator_ = '.';
  bool busy_ = false;
  bool running_ = false;
};

}  // namespace flightleak::gui
