#include "window/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cctype>
#include <cmath>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "run/RunFinish.h"
#include "run/RunInputs.h"
#include "solver/Method.h"
#include "window/FinishDialog.h"
#include "window/ResultsWindow.h"
#include "window/WindowArt.h"

namespace flightleak::gui {

namespace {

// Outer size of the window with an ordinary frame around its 656 x 430 client
// area; used to centre it before the frame is known.
constexpr int kOuterWidth = 672;
constexpr int kOuterHeight = 467;
constexpr int kClientWidth = 656;
constexpr int kClientHeight = 430;

constexpr int kInputRowStep = 19;
constexpr int kFolderItemHeight = 16;
constexpr int kFileItemHeight = 12;

const QString kBoxTitle = QStringLiteral("flightleak");
constexpr int kPathRole = Qt::UserRole;

QFrame* MakePanel(QWidget* parent, const char* name, QFrame::Shadow shadow, bool doubleBevel) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  // A raised outer edge, and with a lowered inner bevel a second edge inside.
  panel->setFrameStyle((doubleBevel ? QFrame::Box : QFrame::Panel) | shadow);
  panel->setLineWidth(1);
  panel->setMidLineWidth(0);
  return panel;
}

// A picture drawn by `painter` that fills `panel`.
void FillWithPicture(QFrame* panel, PictureBox::Painter painter, const char* name) {
  auto* picture = new PictureBox(painter, panel);
  picture->setObjectName(QString::fromLatin1(name));
  auto* fill = new QVBoxLayout(panel);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(picture);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                  int width) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(WindowFont(12));
  SetTextColour(label, Qt::blue);
  label->setGeometry(LabelBox(label->font(), left, top, width));
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, int number, const QString& text, const QRect& box,
                    int pixelSize) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QStringLiteral("Edit%1").arg(number));
  edit->setFont(WindowFont(pixelSize));
  edit->setGeometry(box);
  return edit;
}

// A group frame whose line runs through the middle of its caption, as the
// classic group box draws it: the line stays above the controls placed below
// the caption, whatever the style.
class CaptionFrame : public QGroupBox {
 public:
  CaptionFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // The caption's baseline where the Japanese Gothic has it, 0.86 of the
    // pixel size below the top, whatever font stands in; the line through
    // the middle of its capitals.
    const int baseline = static_cast<int>(std::lround(0.86 * font().pixelSize()));
    const int line = baseline - static_cast<int>(std::lround(metrics.capHeight() / 2.0));
    const QRect frame(0, line, width() - 2, height() - line - 2);
    // An etched line: shadow, and the light edge one pixel below and right.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    // A gap in the two lines for the caption.
    const int captionLeft = 6;
    const int captionWidth = metrics.horizontalAdvance(title()) + 4;
    painter.fillRect(QRect(captionLeft, line, captionWidth, 2), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QPoint(captionLeft + 2, baseline), title());
  }
};

// What a run running on another thread would have shown, kept in order and
// shown on the window's thread once the run has ended.
class DeferredView : public flightleak::RunView {
 public:
  enum class Kind { Message, Error };

  void ShowMessage(const std::string& text) override { shown_.emplace_back(Kind::Message, text); }
  void ShowError(const std::string& text) override { shown_.emplace_back(Kind::Error, text); }

  void ShowOn(flightleak::RunView& view) const {
    for (const auto& [kind, text] : shown_) {
      switch (kind) {
        case Kind::Message:
          view.ShowMessage(text);
          break;
        case Kind::Error:
          view.ShowError(text);
          break;
      }
    }
  }

 private:
  std::vector<std::pair<Kind, std::string>> shown_;
};

// The folder list: a path from the root down with the subfolders of its last
// folder, always open, so without the tree's open/close marks.
class FolderTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  void drawBranches(QPainter* /*painter*/, const QRect& /*rect*/,
                    const QModelIndex& /*index*/) const override {}
};

// Rows of a list show the item height exactly where the window font fits it;
// a font with a taller line gets rows as tall as its line.
int RowHeight(const QFont& font, int itemHeight) {
  return std::max(itemHeight, QFontMetrics(font).height());
}

}  // namespace

QPoint WindowTopLeft(const QRect& area, const QSize& outer) {
  // Centred; a window larger than the area keeps its top-left corner on it.
  return {area.x() + std::max(0, (area.width() - outer.width()) / 2),
          area.y() + std::max(0, (area.height() - outer.height()) / 2)};
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Flow Analysis of Screw Flight Clearance"));
  setWindowIcon(ApplicationIcon());
  setFont(WindowFont(12));

  QFrame* panel = MakePanel(this, "Panel1", QFrame::Raised, true);
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->setSpacing(0);
  fill->addWidget(panel);
  BuildMethodMenu(fill);

  ReadDecimalSeparator();
  BuildInputGroup(panel);
  BuildFolderControls(panel);

  runButton_ = new QPushButton(OkGlyph(), QStringLiteral("OK"), panel);
  runButton_->setObjectName(QStringLiteral("BitBtn1"));
  runButton_->setGeometry(547, 345, 90, 30);
  runButton_->setFont(WindowFont(15));
  runButton_->setFocusPolicy(Qt::NoFocus);
  runButton_->setDefault(true);
  connect(runButton_, &QPushButton::clicked, this, &MainWindow::RunCalculation);

  closeButton_ = new QPushButton(CloseGlyph(), QStringLiteral("Close(&C)"), panel);
  closeButton_->setObjectName(QStringLiteral("BitBtn2"));
  closeButton_->setGeometry(548, 386, 90, 30);
  closeButton_->setFont(WindowFont(15));
  closeButton_->setFocusPolicy(Qt::NoFocus);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);

  // Tab visits Edit1..Edit10 only; Enter in any edit box runs.
  for (int k = 0; k + 1 < 10; ++k) {
    setTabOrder(edits_[k], edits_[k + 1]);
  }
  for (QLineEdit* edit : edits_) {
    edit->installEventFilter(this);
  }

  // The panel keeps its size; the menu bar, where it is part of the window,
  // comes on top of it.
  const QWidget* menuBar = fill->menuBar();
  const int menuHeight =
      menuBar != nullptr && !menuBar->isHidden() ? menuBar->sizeHint().height() : 0;
  resize(kClientWidth, kClientHeight + menuHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(WindowTopLeft(screen->availableGeometry(), QSize(kOuterWidth, kOuterHeight + menuHeight)));
  }

  folder_ = QDir::currentPath();
  FillDriveList();
  FillDirectoryList();
  FillFileList();
  ShowReportPath();
  edits_[0]->setFocus();
}

MainWindow::~MainWindow() {
  SetBusy(false);
}

void MainWindow::BuildMethodMenu(QLayout* layout) {
  auto* bar = new QMenuBar(this);
  bar->setObjectName(QStringLiteral("MenuBar"));
  QMenu* menu = bar->addMenu(QStringLiteral("&Method"));
  menu->setObjectName(QStringLiteral("MethodMenu"));
  menu->setToolTipsVisible(true);
  menu->setFont(font());  // a window of its own: it does not take the window's font
  methods_ = new QActionGroup(this);
  methods_->setExclusive(true);
  for (const flightleak::CaseMethod* entry : flightleak::Methods()) {
    const flightleak::MethodTraits& traits = entry->Traits();
    QString name =
        QString::fromUtf8(traits.name.data(), static_cast<qsizetype>(traits.name.size()));
    QAction* action = menu->addAction(name.left(1).toUpper() + name.mid(1));
    action->setObjectName(QStringLiteral("Method_%1").arg(name));
    action->setToolTip(
        QString::fromUtf8(traits.help.data(), static_cast<qsizetype>(traits.help.size())));
    action->setCheckable(true);
    action->setData(name);
    methods_->addAction(action);
    const flightleak::Method handle = traits.handle();
    connect(action, &QAction::triggered, this, [this, handle] { ChooseMethod(handle); });
  }
  layout->setMenuBar(bar);

  // The choice of an earlier start; none, or one no method has: the default.
  const QSettings settings(QString::fromLatin1(kSettingsOrganization),
                           QString::fromLatin1(kSettingsApplication));
  const QString saved = settings.value(QString::fromLatin1(kMethodSetting)).toString();
  method_ = flightleak::MethodFromName(saved.toStdString()).value_or(kWindowDefaultMethod);
  for (QAction* action : methods_->actions()) {
    action->setChecked(action->data().toString().toStdString() == method_.name());
  }
}

void MainWindow::ChooseMethod(flightleak::Method method) {
  method_ = method;
  for (QAction* action : methods_->actions()) {
    action->setChecked(action->data().toString().toStdString() == method.name());
  }
  QSettings settings(QString::fromLatin1(kSettingsOrganization),
                     QString::fromLatin1(kSettingsApplication));
  settings.setValue(QString::fromLatin1(kMethodSetting),
                    QString::fromLatin1(flightleak::MethodName(method)));
}

void MainWindow::BuildInputGroup(QWidget* panel) {
  auto* inputs = new CaptionFrame(QStringLiteral("Input Condition"), panel);
  inputs->setObjectName(QStringLiteral("GroupBox1"));
  inputs->setGeometry(10, 12, 366, 407);
  inputs->setFont(WindowFont(15));

  auto* coefficients = new CaptionFrame(QStringLiteral("Coefficients of Viscosity"), inputs);
  coefficients->setObjectName(QStringLiteral("GroupBox2"));
  coefficients->setGeometry(11, 218, 344, 180);
  coefficients->setFont(WindowFont(13));

  QFrame* formulaPanel = MakePanel(coefficients, "Panel2", QFrame::Raised, false);
  formulaPanel->setGeometry(10, 19, 325, 25);
  FillWithPicture(formulaPanel, &PaintViscosityFormula, "Image1");

  // Rows 1..10 in the upper group, the coefficients 11..16 in the lower one.
  static_assert(flightleak::kWindowInputCount == 16,
                "the window lays out ten process inputs and six coefficients");
  for (int k = 0; k < flightleak::kWindowInputCount; ++k) {
    const flightleak::InputRow& field = flightleak::kInputs[static_cast<std::size_t>(k)];
    const bool process = k < 10;
    QWidget* group = process ? static_cast<QWidget*>(inputs) : coefficients;
    const int row = process ? k : k - 10;
    const int labelLeft = process ? 12 : 72;
    const int labelTop = (process ? 22 : 58) + row * kInputRowStep;
    const int editLeft = process ? 275 : 240;
    const int editTop = (process ? 17 : 55) + row * kInputRowStep;
    const int editWidth = process ? 74 : 85;
    MakeLabel(group, QStringLiteral("Label%1").arg(k + 1), QString::fromUtf8(field.caption),
              labelLeft, labelTop, editLeft - labelLeft - 2);
    QLineEdit* edit = MakeEdit(
        group, k + 1, QString::fromStdString(flightleak::DefaultText(field, decimalSeparator_)),
        QRect(editLeft, editTop, editWidth, 21), 13);
    edit->setEnabled(field.editable);
    edits_[static_cast<std::size_t>(k)] = edit;
  }
}

void MainWindow::BuildFolderControls(QWidget* panel) {
  QFrame* sketchPanel = MakePanel(panel, "Panel3", QFrame::Raised, true);
  sketchPanel->setGeometry(391, 17, 259, 171);
  FillWithPicture(sketchPanel, &PaintClearanceSketch, "Image2");

  drives_ = new QComboBox(panel);
  drives_->setObjectName(QStringLiteral("DriveComboBox1"));
  drives_->setGeometry(390, 203, 124, 18);
  drives_->setFocusPolicy(Qt::NoFocus);
  connect(drives_, &QComboBox::activated, this, &MainWindow::ChooseDrive);

  directories_ = new FolderTree(panel);
  directories_->setObjectName(QStringLiteral("DirectoryListBox1"));
  directories_->setGeometry(389, 230, 126, 103);
  directories_->setFocusPolicy(Qt::NoFocus);
  directories_->setHeaderHidden(true);
  directories_->setRootIsDecorated(false);
  directories_->setItemsExpandable(false);
  directories_->setExpandsOnDoubleClick(false);
  directories_->setUniformRowHeights(true);
  directories_->setIndentation(8);
  connect(directories_, &QTreeWidget::itemDoubleClicked, this, &MainWindow::DirectoryDoubleClicked);

  files_ = new QListWidget(panel);
  files_->setObjectName(QStringLiteral("FileListBox1"));
  files_->setGeometry(526, 203, 129, 129);
  files_->setFocusPolicy(Qt::NoFocus);
  files_->setUniformItemSizes(true);
  // A double click opens the file in a results window beside this one.
  connect(files_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    ShowResultsWindow(QDir(folder_).filePath(item->text()), this);
  });

  auto* saveGroup = new CaptionFrame(QStringLiteral("Save File Name"), panel);
  saveGroup->setObjectName(QStringLiteral("GroupBox3"));
  saveGroup->setGeometry(393, 347, 137, 63);
  saveGroup->setFont(WindowFont(12));
  SetTextColour(saveGroup, Qt::red);
  QLineEdit* name = MakeEdit(saveGroup, flightleak::kWindowInputCount + 1,
                             QStringLiteral("result.txt"), {24, 26, 91, 20}, 12);
  SetTextColour(name, Qt::black);
  name->setFocusPolicy(Qt::ClickFocus);
  edits_[flightleak::kWindowInputCount] = name;
  connect(name, &QLineEdit::textChanged, this, &MainWindow::ShowReportPath);
}

QString MainWindow::ReportPath() const {
  // The name as a run takes it: the file system's bytes, clipped.
  const std::string name = flightleak::ClipResultFileName(
      QFile::encodeName(edits_[flightleak::kWindowInputCount]->text()).toStdString());
  return QDir::toNativeSeparators(
      QDir(folder_).absoluteFilePath(QFile::decodeName(QByteArray::fromStdString(name))));
}

void MainWindow::ShowReportPath() {
  QLineEdit* name = edits_[flightleak::kWindowInputCount];
  if (name != nullptr) {
    name->setToolTip(ReportPath());
  }
}

void MainWindow::SetFinishDialog(FinishDialog* finishDialog) {
  finishDialog_ = finishDialog;
}

// --- handlers ---------------------------------------------------------------

void MainWindow::RunCalculation() {
  if (running_) {
    return;
  }
  running_ = true;
  // The window's boxes; the inputs it does not show keep their defaults. Its
  // request is the command line's, read by the window's rules: numbers
  // without units, every input calculated as given.
  flightleak::RequestOptions options;
  for (std::size_t k = 0; k < static_cast<std::size_t>(flightleak::kWindowInputCount); ++k) {
    options.typed[k] = true;
    options.inputTexts[k] = edits_[k]->text().toStdString();
  }
  options.decimalSeparator = decimalSeparator_;
  options.unitsInTexts = false;
  options.refuseImpossible = false;
  options.method = method_;  // of the calculation and of the checks
  flightleak::PreparedRequest prepared = flightleak::PrepareRequest(options);
  if (prepared.refusal) {
    // Not with these options: no file, material or limit is read.
    ShowError(prepared.refusal->message);
    running_ = false;
    return;
  }
  flightleak::RunRequest request = std::move(prepared.request);
  // The name as the file system spells it.
  // The field's name, clipped to the 255 bytes a file name may have, as
  // ReportPath shows it.
  request.resultFileName = flightleak::ClipResultFileName(
      QFile::encodeName(edits_[flightleak::kWindowInputCount]->text()).toStdString());

  // The calculation runs on a thread of its own while this one keeps the
  // window painted; input stays blocked (it waits, as it would while the
  // calculation held the window's thread) and the cursor busy until the run
  // has ended. What the run shows is then shown in order here.
  SetBusy(true);
  DeferredView deferred;
  std::exception_ptr failure;
  flightleak::RunResult result;
  QEventLoop waiting;
  std::thread worker([&] {
    try {
      result = flightleak::RunCalculation(request, deferred);
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (!failure && result.outcome != flightleak::Outcome::InputRejected) {
    // The checks of the command line, with their numbers in the report's
    // units, for the results window and the not-converged box.
    flightleak::CheckCases(result.cases, result.inputs, prepared.checks, prepared.units);
    notConvergedDetail_ = NotConvergedDetail(result, request);
  }
  deferred.ShowOn(*this);
  notConvergedDetail_.clear();
  if (!failure) {
    MarkWrongField(result, request);
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      ShowError(error.what());
    }
  } else {
    // A results file that holds a whole run, or the cases up to one that did
    // not converge: the finish dialog for a whole run, the file list for both.
    // Once the dialog is closed, a whole run's file opens in a results window,
    // so that its answer is one OK away.
    const bool completed = result.outcome == flightleak::Outcome::Completed;
    if (completed) {
      ShowFinished();
    }
    if (completed || result.outcome == flightleak::Outcome::NotConverged) {
      RefreshFileList();
    }
    if (completed) {
      // The run as calculated, every node of it, rather than the file's
      // five heights.
      ShowResultsWindow(
          QDir::current().absoluteFilePath(QFile::decodeName(result.resultFileName.c_str())),
          request, result, this);
    }
  }
  SetBusy(false);
  running_ = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The calculation works on this window's request: it ends first.
    event->ignore();
    return;
  }
  setAttribute(Qt::WA_DeleteOnClose);
  event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) {
    ReadDecimalSeparator();
  }
  QWidget::changeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // There is no dialog to own a default button: Enter in an edit box presses
  // the run button here, and nothing else sees the key.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      RunCalculation();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- what the user sees of a run ---------------------------------------------

void MainWindow::ShowMessage(const std::string& text) {
  SetBusy(false);
  QMessageBox box(QMessageBox::NoIcon, kBoxTitle, QString::fromStdString(text), QMessageBox::Ok,
                  this);
  if (text == flightleak::kNotConvergedMessage && !notConvergedDetail_.empty()) {
    box.setInformativeText(QString::fromStdString(notConvergedDetail_));
  }
  box.exec();
}

void MainWindow::MarkWrongField(const flightleak::RunResult& result,
                                const flightleak::RunRequest& request) {
  QLineEdit* wrong = nullptr;
  if (result.outcome == flightleak::Outcome::InputRejected) {
    // The first box whose text is no number: the request keeps no value for
    // it, and the run stopped reading there.
    for (std::size_t k = 0; k < static_cast<std::size_t>(flightleak::kWindowInputCount); ++k) {
      if (!request.inputValues[k]) {
        wrong = edits_[k];
        break;
      }
    }
  } else if (result.outcome == flightleak::Outcome::FileNotOpened) {
    wrong = edits_[flightleak::kWindowInputCount];
  }
  if (wrong != nullptr) {
    wrong->setFocus(Qt::OtherFocusReason);
    wrong->selectAll();
  }
}

std::string MainWindow::NotConvergedDetail(const flightleak::RunResult& result,
                                           const flightleak::RunRequest& request) {
  const std::optional<flightleak::GivenUpExplanation> why = flightleak::ExplainGivenUp(
      result, request.method, request.maxMarches, request.messageUnits, request.decimalSeparator);
  if (!why) {
    return {};
  }
  // As the command line explains it, with the window's own way to another
  // method; the window has no march limit to raise.
  std::string text = why->what;
  if (!text.empty()) {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
  text += ".\n\nWhat may help:";
  for (const flightleak::Method m : why->backFlowMethods) {
    text += std::string("\n- the ") + flightleak::MethodName(m) +
            " method (Method menu), which also follows back flow and reverse flow";
  }
  text += std::string("\n- ") + flightleak::kUsualInputsHelp;
  bool first = true;
  for (const flightleak::CaseResult& c : result.cases) {
    for (const flightleak::CaseWarning& w : c.warnings) {
      if (first) {
        text += "\n\nWarnings:";
        first = false;
      }
      text += std::string("\n- ") +
              (c.adiabatic ? "Case 1 (adiabatic flight)" : "Case 2 (isothermal flight)") + ", " +
              w.code + ": " + w.message;
    }
  }
  return text;
}

void MainWindow::ShowError(const std::string& text) {
  SetBusy(false);
  QMessageBox::critical(this, kBoxTitle, QString::fromStdString(text));
}

void MainWindow::ShowFinished() {
  SetBusy(false);
  if (finishDialog_ != nullptr) {
    finishDialog_->exec();
  }
}

void MainWindow::RefreshFileList() {
  QDir::setCurrent(folder_);
  FillFileList();
}

void MainWindow::ReadDecimalSeparator() {
  const char before = decimalSeparator_;
  decimalSeparator_ = flightleak::DecimalSeparatorFromEnvironment();
  // Default texts follow the separator; what the user typed stays.
  for (std::size_t k = 0; k < static_cast<std::size_t>(flightleak::kWindowInputCount); ++k) {
    QLineEdit* edit = edits_[k];
    const flightleak::InputRow& field = flightleak::kInputs[k];
    if (edit != nullptr &&
        (!field.editable || edit->text().toStdString() == flightleak::DefaultText(field, before))) {
      edit->setText(QString::fromStdString(flightleak::DefaultText(field, decimalSeparator_)));
    }
  }
}

void MainWindow::SetBusy(bool busy) {
  if (busy == busy_) {
    return;
  }
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

// --- folder selection --------------------------------------------------------

void MainWindow::FillDriveList() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir()) {
      roots << volume.rootPath();
    }
  }
  roots.removeDuplicates();
  roots.sort();
  drives_->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const QString& root : roots) {
    drives_->addItem(icon, QDir::toNativeSeparators(root), root);
  }
  drives_->setCurrentIndex(drives_->findData(QStorageInfo(folder_).rootPath()));
}

void MainWindow::ChooseDrive(int index) {
  const QString root = drives_->itemData(index).toString();
  const QString last = driveFolders_.value(root);
  OpenFolder(!last.isEmpty() && QFileInfo(last).isDir() ? last : root);
}

void MainWindow::DirectoryDoubleClicked(QTreeWidgetItem* item) {
  if (item != nullptr) {
    OpenFolder(item->data(0, kPathRole).toString());
  }
}

void MainWindow::OpenFolder(const QString& path) {
  if (!QDir::setCurrent(path)) {
    QMessageBox::critical(
        this, kBoxTitle,
        QStringLiteral("The folder %1 cannot be opened.").arg(QDir::toNativeSeparators(path)));
    return;
  }
  folder_ = QDir::currentPath();
  const QString root = QStorageInfo(folder_).rootPath();
  driveFolders_.insert(root, folder_);
  drives_->setCurrentIndex(drives_->findData(root));
  FillDirectoryList();
  FillFileList();
  ShowReportPath();
}

void MainWindow::FillDirectoryList() {
  directories_->clear();
  const QSize row(0, RowHeight(directories_->font(), kFolderItemHeight));
  // Drawn here rather than taken from the style, which may give both the
  // same picture.
  const QIcon open = OpenFolderIcon();
  const QIcon closed = ClosedFolderIcon();
  const auto add = [&](QTreeWidgetItem* parent, const QString& path, const QString& name,
                       const QIcon& icon) {
    auto* item =
        parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(directories_);
    item->setText(0, name);
    item->setData(0, kPathRole, path);
    item->setIcon(0, icon);
    item->setSizeHint(0, row);
    return item;
  };

  // The shown folder with its parents up to the root, each under the last.
  QStringList chain;
  QDir dir(folder_);
  chain.prepend(dir.absolutePath());
  while (!dir.isRoot() && dir.cdUp()) {
    chain.prepend(dir.absolutePath());
  }
  QTreeWidgetItem* shown = nullptr;
  for (const QString& path : chain) {
    const QString name =
        QDir(path).isRoot() ? QDir::toNativeSeparators(path) : QFileInfo(path).fileName();
    shown = add(shown, path, name, open);
  }
  // Its subfolders below it.
  const QFileInfoList subfolders =
      QDir(folder_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& subfolder : subfolders) {
    add(shown, subfolder.absoluteFilePath(), subfolder.fileName(), closed);
  }
  directories_->expandAll();
  directories_->setCurrentItem(shown);
  directories_->scrollToItem(shown);
}

void MainWindow::FillFileList() {
  files_->clear();
  const QSize row(0, RowHeight(files_->font(), kFileItemHeight));
  // Plain files only: no folders, and without QDir::Hidden and QDir::System
  // no hidden files, devices, sockets or broken links.
  const QStringList names = QDir(folder_).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) {
    auto* item = new QListWidgetItem(name, files_);
    item->setSizeHint(row);
  }
}

}  // namespace flightleak::gui
