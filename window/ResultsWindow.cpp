/*
 * Turns a results file, or a run that has just finished, into a window of tabs with a summary,
 * figures and tables that can be copied. A constructor calls Begin, then a reader that fills the
 * shared members (the kind, the inputs, cases, warnings, figures and rows), then Build, which
 * makes the widgets from those members alone. The order matters: the tab builders trust what the
 * reader left and do not look at the file again. A reader that fails throws, and the window then
 * gets an error text in place of the tabs. ShowResultsWindow is the way in from outside, and swaps
 * a new window for one already showing the same path.
 */
#include "window/ResultsWindow.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "base/CsvText.h"
#include "base/InputNames.h"
#include "base/InputReading.h"
#include "figures/FigurePlot.h"
#include "figures/ResultsKind.h"
#include "figures/RunFigures.h"
#include "figures/ScrewFigures.h"
#include "figures/StudyFigures.h"
#include "run/ResultJsonReader.h"
#include "run/RunFinish.h"
#include "screw/ScrewJsonReader.h"
#include "screw/ScrewOutput.h"
#include "solver/Method.h"
#include "study/StudyColumns.h"
#include "trust/Warnings.h"
#include "window/WindowArt.h"

namespace flightleak::gui {

namespace {

// The results window's text: the main window's family, a little larger for
// tables of numbers.
constexpr int kFontPixels = 13;

// The adiabatic case is case 1 and sits at index 0 of warnings_, summaries_ and missingCase_; the
// isothermal one is case 2 at index 1. Code that indexes those arrays has to keep to this pairing.
QString CaseTitle(bool adiabatic) {
  return adiabatic ? QStringLiteral("Case 1 (adiabatic flight)")
                   : QStringLiteral("Case 2 (isothermal flight)");
}

// The tab of a case.
QString CaseTabLabel(int number) {
  return number == 1 ? QStringLiteral("Case 1: adiabatic flight")
                     : QStringLiteral("Case 2: isothermal flight");
}

// Where a figure of a run goes, by the stem of its name ("pressure", or
// "temperature_field" of "case1_temperature_field"), and its tab's label.
struct FigurePlace {
  // Compared as a whole with the stem FigureCase gives, so it must match the figure's name exactly
  // once "case1_" or "case2_" is taken off.
  const char* stem;
  bool perCase;  // in the case's tab; otherwise in "Along the land"
  const char* label;
};
// The order here does not set the order of the tabs: BuildRunTabs walks figures_ and looks up a
// label by stem. A figure without an entry still gets a tab, under its own title.
constexpr FigurePlace kFigurePlaces[] = {
    {"pressure", false, "Pressure"},
    {"temperature_along_land", false, "Temperature"},
    {"temperature_field", true, "Temperature field"},
    {"temperature_profiles", true, "Temperature profiles"},
    {"velocity_profiles", true, "Velocity profiles"},
    {"shear_rate_profiles", true, "Shear-rate profiles"},
};

// The case number of a figure named "caseN_...", 0 for a figure of both.
int FigureCase(const std::string& name, std::string& stem) {
  // "caseN_" is six characters, so a longer name has the characters at 4 and 5 and leaves a stem
  // that is not empty. "case1_pressure" gives 1 and "pressure"; "case3_pressure" fails the digit
  // test, keeps its whole name as the stem and gives 0.
  if (name.size() > 6 && name.rfind("case", 0) == 0 && name[5] == '_' &&
      (name[4] == '1' || name[4] == '2')) {
    stem = name.substr(6);
    return name[4] - '0';
  }
  stem = name;
  return 0;
}

// A number at full precision: the shortest text that reads back as the same
// double.
std::string ExactText(double value) {
  // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so 32
  // leave room. to_chars writes no closing null, which is why the string is built from the two
  // pointers, and it uses a point whatever the locale.
  char buffer[32];
  const auto [end, error] = std::to_chars(std::begin(buffer), std::end(buffer), value);
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Pairs the text the tables show with the value the checks calculate with, both from one double,
// so that the two cannot disagree.
ReportedNumber Exact(double value) {
  return {ExactText(value), value};
}

// What became of a case that a JSON holds without results, for the reader.
QString OutcomeForReader(const std::string& outcome, const std::string& detail) {
  // Gives plain text, not HTML; BuildSummary escapes it. An outcome the code does not know is
  // shown by its own name. For example "fault" with the detail "x" becomes "stopped by a
  // calculation fault: x".
  QString text;
  if (outcome == "not_converged") {
    text = QStringLiteral("did not converge");
  } else if (outcome == "not_run") {
    text = QStringLiteral("not calculated: the run ended before it");
  } else if (outcome == "fault") {
    text = QStringLiteral("stopped by a calculation fault");
  } else if (outcome == "interrupted") {
    text = QStringLiteral("interrupted before it finished");
  } else {
    text = QStringLiteral("no results (%1)").arg(QString::fromStdString(outcome));
  }
  // The text for a case that was not run already says why, so a detail is added to the other
  // outcomes only.
  if (!detail.empty() && outcome != "not_run") {
    text += QStringLiteral(": %1").arg(QString::fromStdString(detail));
  }
  return text;
}

// A number of the summary, to six significant digits.
QString SummaryNumber(double value) {
  // With 'g' and six digits, 215.123456 reads 215.123 and 1234567 reads 1.23457e+06.
  // QString::number uses a point in any locale.
  return QString::number(value, 'g', 6);
}

QString UnitLabel(const std::string& unit) {
  return QString::fromStdString(figures::UnitText(unit));
}

}  // namespace

// The one call of arg with seven texts fills the markers together, so a percent sign inside a unit
// is not taken for a marker. %2 stands twice in the sentence and gives both temperatures their
// unit. The result is plain text, and the caller escapes it before putting it in a label.
QString SummaryText(const ShownSummary& summary) {
  QString text = QStringLiteral(
                     "Highest temperature %1 %2 at %3 %4 along the land, %5 %6 from "
                     "the flight; exit mixing-cup temperature %7 %2")
                     .arg(SummaryNumber(summary.maxTemp), UnitLabel(summary.temperatureUnit),
                          SummaryNumber(summary.maxTempX), UnitLabel(summary.lengthUnit),
                          SummaryNumber(summary.maxTempY), UnitLabel(summary.lengthUnit),
                          SummaryNumber(summary.exitMixingCupTemp));
  // The grid is optional; without it the sentence ends after the exit temperature.
  if (summary.grid) {
    text += QStringLiteral(
                "; solved on a grid of %1 strips across the clearance x %2 steps "
                "along the land")
                .arg(summary.grid->strips)
                .arg(summary.grid->steps);
  }
  return text;
}

namespace {

// The fields of one line of a study's CSV.
std::vector<QString> CsvFields(std::string_view line) {
  std::vector<QString> fields;
  for (const std::string& field : SplitCsvLine(line)) {
    fields.push_back(QString::fromStdString(field));
  }
  return fields;
}

// The flags leave out ItemIsEditable but keep the item selectable, which copying a part of the
// table depends on. The table that gets the item through setItem becomes its owner.
QTableWidgetItem* ReadOnlyItem(const QString& text, Qt::Alignment alignment) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  item->setTextAlignment(alignment | Qt::AlignVCenter);
  return item;
}

// A table whose Copy key puts the selection on the clipboard as text for a
// spreadsheet.
class CopyableTable : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;

 protected:
  // The base class would copy the current cell alone, so the copy key is caught before it. Other
  // keys go on to the base class, or moving and selecting by keyboard would stop working.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      QApplication::clipboard()->setText(TableText(*this));
      event->accept();
      return;
    }
    QTableWidget::keyPressEvent(event);
  }
};

// A table set up for reading and copying, with `headers`.
CopyableTable* MakeTable(QWidget* parent, int rows, const QStringList& headers) {
  // The cells have no items until a caller sets them, so code that reads the table back has to
  // expect null items, as TableText does.
  auto* table = new CopyableTable(rows, static_cast<int>(headers.size()), parent);
  table->setHorizontalHeaderLabels(headers);
  table->verticalHeader()->setVisible(false);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectItems);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return table;
}

// `table` above a button that copies it.
QWidget* TablePage(QWidget* parent, QTableWidget* table) {
  // The table arrives with another parent and moves to the page here, so that it is shown with the
  // page and deleted with it.
  auto* page = new QWidget(parent);
  table->setParent(page);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(table);
  auto* copy = new QPushButton(QStringLiteral("Copy (tab-separated)"), page);
  copy->setObjectName(QStringLiteral("CopyTable"));
  copy->setToolTip(
      QStringLiteral("Copies the selected cells, or the whole table when none is "
                     "selected, for a spreadsheet (also Ctrl+C)"));
  // The table is the context object of the connection, so Qt drops the connection when the table
  // is destroyed and the captured pointer is not used after that.
  QObject::connect(copy, &QPushButton::clicked, table,
                   [table] { QApplication::clipboard()->setText(TableText(*table)); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(copy);
  layout->addLayout(buttons);
  return page;
}

QTabWidget* MakeTabs(QWidget* parent, const QString& name) {
  auto* tabs = new QTabWidget(parent);
  tabs->setObjectName(name);
  return tabs;
}

}  // namespace

// Rebuilds, from the printed columns, the profiles that CheckProfiles expects: a row of
// temperatures for each reported height, with one entry per station. Read uses it for results
// files, and ShowRun for a case whose JSON brings no warnings.
std::vector<CaseWarning> CheckReportedCase(const ReportedCase& reported) {
  // The order must be that of kReportedHeights, from the flight to the barrel, because one index k
  // picks both the height and its column below. A height added there needs its column here.
  constexpr StationColumn kTemperatureColumns[] = {StationColumn::TempFlight, StationColumn::Temp25,
                                                   StationColumn::Temp50, StationColumn::Temp75,
                                                   StationColumn::TempBarrel};
  StationProfiles profiles;
  for (std::size_t k = 0; k < kReportedHeights.size(); ++k) {
    // Gives a height the node number it would have on a grid of kMaxNodes nodes, counted from 1:
    // height 0 is node 1 and height 1 is node kMaxNodes. Were kMaxNodes 101, height 0.25 would be
    // node 26. The cast cuts off a fraction.
    profiles.nodes.push_back(1 + static_cast<int>(kReportedHeights[k] * (kMaxNodes - 1)));
    profiles.temperature.emplace_back();
  }
  // x, pressure and the temperature rows grow together, one entry per station, so the same index
  // means the same station in all of them.
  for (const ReportedStation& s : reported.stations) {
    profiles.x.push_back(s[StationColumn::X].value);
    profiles.pressure.push_back(s[StationColumn::Pressure].value);
    for (std::size_t k = 0; k < kReportedHeights.size(); ++k) {
      profiles.temperature[k].push_back(s[kTemperatureColumns[k]].value);
    }
  }
  return CheckProfiles(profiles);
}

// Copies the rows and columns that the selection touches, with a blank for a cell among them that
// is not selected, so that columns stay lined up in the spreadsheet. With cells (0,1) and (2,3)
// selected, the text has the headers of columns 1 and 3, then row 0 with a blank second field and
// row 2 with a blank first one. With nothing selected the whole table is copied.
QString TableText(const QTableWidget& table) {
  QList<int> rows, columns;
  const QModelIndexList selected = table.selectionModel() != nullptr
                                       ? table.selectionModel()->selectedIndexes()
                                       : QModelIndexList{};
  for (const QModelIndex& index : selected) {
    rows << index.row();
    columns << index.column();
  }
  const bool all = selected.isEmpty();
  if (all) {
    for (int r = 0; r < table.rowCount(); ++r) {
      rows << r;
    }
    for (int c = 0; c < table.columnCount(); ++c) {
      columns << c;
    }
  }
  // The indexes come one per cell, so a row or column repeats, and in no order to rely on.
  // std::unique removes equal neighbours only, hence the sort before it.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());

  QStringList lines;
  QStringList header;
  for (const int c : columns) {
    // The station tables put the unit on a second line of the header. That line break would split
    // the header row of the copied text, so it becomes a space. A column without a header item
    // keeps its place as an empty field.
    const QTableWidgetItem* h = table.horizontalHeaderItem(c);
    header << (h != nullptr ? h->text().replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString());
  }
  lines << header.join(QLatin1Char('\t'));
  for (const int r : rows) {
    QStringList cells;
    for (const int c : columns) {
      const QTableWidgetItem* item = table.item(r, c);
      // When all is set nothing is selected, so isSelected must not decide then, or the copied
      // table would be blank.
      cells << (item != nullptr && (all || item->isSelected()) ? item->text() : QString());
    }
    lines << cells.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Makes a window for a file on disk. path_ is made absolute because ShowInPlace finds a window by
// comparing absolute paths. Whatever goes wrong, the constructor still ends with a window that can
// be shown, holding an error text if there are no results.
ResultsWindow::ResultsWindow(const QString& path, QWidget* parent)
    : QWidget(parent, Qt::Window), path_(QFileInfo(path).absoluteFilePath()) {
  Begin();
  const QString name = QFileInfo(path).fileName();
  QFile file(path);
  // A folder is tested for by itself so that the message can say what it is, rather than leave it
  // to the error text of the open call.
  if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
    ShowError(QStringLiteral("%1 cannot be read: %2")
                  .arg(name, QFileInfo(path).isDir() ? QStringLiteral("it is a folder")
                                                     : file.errorString()));
    return;
  }
  const QByteArray bytes = file.readAll();
  // A reader can throw after it has filled some of the members. Build is skipped in that case, so
  // no tab is made from half-read results.
  try {
    Read(bytes);
  } catch (const std::exception& e) {
    // The errors of the three readers: where the file breaks their format.
    kind_ = ShownKind::Unreadable;
    ShowError(QStringLiteral("%1 cannot be shown as results: %2")
                  .arg(name, QString::fromStdString(e.what())));
    return;
  }
  Build();
}

// Makes a window for a run still in memory. The file at path is not opened: the path gives the
// title, the name in the summary, the folder suggested for exports and the key by which
// ShowInPlace finds the window.
ResultsWindow::ResultsWindow(const QString& path, const RunRequest& request,
                             const RunResult& result, QWidget* parent)
    : QWidget(parent, Qt::Window), path_(QFileInfo(path).absoluteFilePath()) {
  Begin();
  // The run as its JSON holds it, in the program's units, read by the one
  // reader of that JSON: every node at full precision and the warnings of
  // its checks, as the command line prints them.
  try {
    ShowRun(ReadParsedRunJson(CheckedRunJson(request, result, UnitSystem::Report)));
  } catch (const std::exception& e) {
    kind_ = ShownKind::Unreadable;
    ShowError(QStringLiteral("The run cannot be shown: %1").arg(QString::fromStdString(e.what())));
    return;
  }
  // Has to follow ShowRun, which sets kind_ to RunJson. Build and BuildWarningList treat the two
  // kinds alike.
  kind_ = ShownKind::Run;
  Build();
}

// The steps both constructors share. path_ must be set before, since the title is taken from it.
// The window deletes itself when it is closed, so a pointer to it must not be used after that
// unless it is a guarded one.
void ResultsWindow::Begin() {
  setObjectName(QStringLiteral("ResultsWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  // Before any child is made, so that the tables, tabs and figures take it.
  setFont(WindowFont(kFontPixels));
  setWindowTitle(QStringLiteral("Results - %1").arg(QFileInfo(path_).fileName()));
}

// Runs once, after a reader has succeeded. The summary tab is added first and so is the one in
// front when the window opens. A results file, a run's JSON and a run from memory share
// BuildRunTabs, because their readers fill the same members.
void ResultsWindow::Build() {
  auto* layout = new QVBoxLayout(this);
  auto* tabs = MakeTabs(this, QStringLiteral("ResultTabs"));
  layout->addWidget(tabs);
  BuildSummary(tabs, QFileInfo(path_).fileName());
  if (kind_ == ShownKind::StudyCsv) {
    BuildStudyTabs(tabs);
  } else if (kind_ == ShownKind::ScrewJson) {
    BuildScrewTabs(tabs);
  } else {
    BuildRunTabs(tabs);
  }
  resize(1000, 680);
}

// Sets its own layout on the window, and a widget can have one layout only. The constructors
// therefore call either this or Build and return straight after it.
void ResultsWindow::ShowError(const QString& why) {
  error_ = why;
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(error_, this);
  label->setObjectName(QStringLiteral("ErrorText"));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  resize(520, 140);
}

// Finds the kind from the contents, not from the file's name, and hands the text to the reader for
// that kind. Failures leave as exceptions, which the constructor turns into the error text.
void ResultsWindow::Read(const QByteArray& bytes) {
  // Told apart as `flightleak plot` tells them, the kind first.
  const figures::ResultsText kind = figures::ResultsKindOf(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // An empty reason means that the kind can be shown; any other text becomes the message the user
  // reads.
  if (const std::string why = figures::NotDrawableReason(kind.kind); !why.empty()) {
    throw std::runtime_error(why);
  }
  const QByteArray text(kind.text.data(), static_cast<qsizetype>(kind.text.size()));
  if (kind.kind == figures::ResultsKind::RunJson) {
    ReadRunJson(text);
    return;
  }
  if (kind.kind == figures::ResultsKind::StudyCsv) {
    ReadStudyCsv(text);
    return;
  }
  if (kind.kind == figures::ResultsKind::ScrewJson) {
    ReadScrewJson(kind.text);
    return;
  }
  // What is left after the three tests above is the printed results file, which is handled here
  // rather than in a reader of its own.
  contents_ = ParseResultsFile(kind.text);
  kind_ = ShownKind::ResultsFile;
  method_ = QString::fromStdString(contents_->method);  // empty when the file names none
  model_ = contents_->model;
  for (const ReportedInput& in : contents_->inputs) {
    inputs_.emplace_back(QString::fromStdString(in.caption),
                         QString::fromStdString(in.number.text));
  }
  cases_ = contents_->cases;
  for (const ReportedCase& c : cases_) {
    // The warnings are worked out here from the printed values, on the five heights the file
    // keeps.
    warnings_[c.adiabatic ? 0 : 1] = CheckReportedCase(c);
  }
  // Both entries are filled without looking at which case is there. BuildSummary reads an entry
  // only when cases_ lacks that case.
  for (QString& missing : missingCase_) {
    missing = QStringLiteral("not in the file (the run ended before it)");
  }
  note_ = QStringLiteral(
      "A results file keeps the temperature at five heights across the clearance. To see "
      "every node, with the velocity and shear-rate profiles, save the run as JSON "
      "(flightleak --json FILE) and open that file here.");
  // The figures get the separator found in the file, whereas ShowRun and ReadScrewJson pass a
  // point.
  figures_ = figures::RunFigures(figures::SourceFromResultsFile(*contents_), contents_->separator);
}

void ResultsWindow::ReadRunJson(const QByteArray& bytes) {
  ShowRun(flightleak::ReadRunJson(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

// Brings a run into the same members a results file fills, so that the tables and tabs need no
// second version. It serves both a JSON file and a run from memory. A converged case goes to
// cases_ and warnings_, and to summaries_ when its figures are complete; another leaves its
// outcome in missingCase_.
void ResultsWindow::ShowRun(const RunJson& run) {
  const figures::RunFigureSource source = figures::SourceFromRunJson(run);
  kind_ = ShownKind::RunJson;
  method_ = QString::fromStdString(run.method);
  model_ = run.model;
  figures_ = figures::RunFigures(source, '.');

  // The inputs as the run used them; a unit other than the program's is named.
  for (const RunJsonInput& input : run.inputs) {
    // k is used for kInputNames and for kInputFields, so the two must list the inputs in the same
    // order. The input's key has to be one of kInputNames, as the search otherwise ends one past
    // the last entry.
    const auto k = static_cast<std::size_t>(
        std::find_if(kInputNames.begin(), kInputNames.end(),
                     [&](const InputName& name) { return input.key == name.key; }) -
        kInputNames.begin());
    // An input that has a number is shown at full precision; one without is shown as the text the
    // JSON holds for it.
    QString text = input.value ? QString::fromStdString(ExactText(*input.value))
                               : QString::fromStdString(input.text);
    if (!input.unit.empty() && input.unit != kInputNames[k].unit) {
      text += QStringLiteral(" %1").arg(QString::fromStdString(input.unit));
    }
    inputs_.emplace_back(QString::fromUtf8(kInputFields[k].caption), text);
  }

  // Each case in the columns of a results file, at full precision.
  for (const RunJsonCase& c : run.cases) {
    const std::size_t index = c.number == 1 ? 0 : 1;
    // A case that did not converge gets no entry in cases_. It therefore has no tab and no table,
    // and the summary shows the outcome kept here in place of its leakage flow.
    if (!c.converged) {
      missingCase_[index] = OutcomeForReader(c.outcome, c.detail);
      continue;
    }
    // The rows at the heights of a results file's columns, and mid-gap.
    const auto row = [&c](double height) {
      // The rows run evenly from the flight at height 0 to the barrel at height 1. With 21 rows,
      // height 0.25 is row 5 and height 0.75 row 15. With 11 rows, 0.25 falls on 2.5, which lround
      // takes to row 3; a plain cast would take the row below.
      return static_cast<std::size_t>(
          std::lround(height * static_cast<double>(c.temperature.size() - 1)));
    };
    const std::size_t mid = row(0.5);
    ReportedCase r;
    r.adiabatic = c.number == 1;
    r.leakageFlow = Exact(c.leakageFlow.value_or(0.0));
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      ReportedStation s;
      // The index counts from 0, but the NO. column of the table counts stations from 1.
      s.number = static_cast<int>(i) + 1;
      const auto set = [&s](StationColumn column, ReportedNumber number) {
        s.columns[static_cast<std::size_t>(column)] = std::move(number);
      };
      set(StationColumn::X, Exact(c.x[i]));
      set(StationColumn::Pressure, Exact(c.pressure[i]));
      set(StationColumn::TempFlight, Exact(c.temperature[row(0.0)][i]));
      set(StationColumn::Temp25, Exact(c.temperature[row(0.25)][i]));
      set(StationColumn::Temp50, Exact(c.temperature[mid][i]));
      set(StationColumn::Temp75, Exact(c.temperature[row(0.75)][i]));
      set(StationColumn::TempBarrel, Exact(c.temperature[row(1.0)][i]));
      set(StationColumn::MixingCup, Exact(c.mixingCup[i]));
      set(StationColumn::Velocity50, Exact(c.velocity[mid][i]));
      set(StationColumn::ShearRate50, Exact(c.shearRate[mid][i]));
      // The JSON may come without viscosity, and indexing the empty rows would read past their
      // end. The column then keeps its default value.
      if (!c.viscosity.empty()) {
        set(StationColumn::Viscosity50, Exact(c.viscosity[mid][i]));
      }
      r.stations.push_back(std::move(s));
    }
    // The sentence of the summary needs all four numbers, so if one is missing there is no summary
    // for the case and BuildSummary leaves the line out.
    if (c.maxTemp && c.maxTempX && c.maxTempY && c.exitMixingCupTemp) {
      ShownSummary& summary = summaries_[index].emplace();
      summary.maxTemp = *c.maxTemp;
      summary.maxTempX = *c.maxTempX;
      summary.maxTempY = *c.maxTempY;
      summary.exitMixingCupTemp = *c.exitMixingCupTemp;
      summary.temperatureUnit = c.units.temperature;
      summary.lengthUnit = c.units.length;
      summary.grid = c.grid;
    }
    // The warnings the run found on every node; a JSON without them gets the
    // checks of the five heights.
    if (c.warnings) {
      warnings_[index] = *c.warnings;
    } else {
      warnings_[index] = CheckReportedCase(r);
    }
    // The move comes last because CheckReportedCase above still reads the stations of r.
    cases_.push_back(std::move(r));
  }
  // The JSON may list the cases in another order. The tabs and the warning list follow cases_, so
  // the adiabatic case is put first here.
  std::sort(cases_.begin(), cases_.end(), [](const ReportedCase& a, const ReportedCase& b) {
    return a.adiabatic && !b.adiabatic;
  });
}

// Takes the figure and the rows from the same bytes in two separate passes, so that a study whose
// figure fails still shows its table. The first row kept is the header; BuildSummary and
// BuildStudyTabs read it without a test, so there must be at least one row.
void ResultsWindow::ReadStudyCsv(const QByteArray& bytes) {
  kind_ = ShownKind::StudyCsv;
  // The rows are shown even when they make no figure; the summary says why.
  try {
    const figures::StudyData study = figures::StudyDataFromCsv(bytes.toStdString());
    if (!study.points.empty()) {
      figures_.push_back(figures::StudyFigure(study, DecimalSeparatorFromEnvironment()));
    } else {
      note_ = QStringLiteral("No point completed: there is no figure to draw.");
    }
  } catch (const figures::FigureSourceError& e) {
    // note_ goes into the summary label as HTML without being escaped again, so a message that may
    // quote the file is escaped here.
    note_ = QStringLiteral("No figure: %1.").arg(QString::fromStdString(e.what()).toHtmlEscaped());
  }
  for (const std::string_view line : CsvLines(
           std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), true)) {
    studyRows_.push_back(CsvFields(line));
  }
}

// Fills the inputs, figures and note from the screw run, then writes the run as CSV text and
// splits it into studyRows_. The table of clearances is thus made from rows of the same shape as a
// study's.
void ResultsWindow::ReadScrewJson(std::string_view text) {
  const ScrewReport report = ReadScrewJsonText(text);
  kind_ = ShownKind::ScrewJson;
  const PreparedScrew& p = report.prepared;
  const screw::ScrewResult& r = report.result;
  method_ = QString::fromLatin1(MethodName(p.options.calculation.method));
  figures_ = figures::ScrewFigures(p, r, '.');
  // The inputs as the run used them, in its units.
  for (const InputRow& inputRow : kInputs) {
    const std::string_view key = inputRow.key;
    // These two rows are left out by their key, so a key changed in kInputs has to be changed here
    // too, or the row comes back into the list.
    if (key == "clearance" || key == "back_pressure") {
      continue;
    }
    // The report is const, so slot works on a local copy of the inputs and the run's own are left
    // alone.
    CalculationInputs land = p.inputs.land;
    // A coefficient is shown as it is held. Other quantities are converted to the units of the
    // run, which is what the label added to the caption below names.
    const double value = inputRow.quantity == Quantity::Coefficient
                             ? inputRow.slot(land)
                             : OutputUnitOf(inputRow.quantity, p.units).Apply(inputRow.slot(land));
    QString caption = QString::fromUtf8(inputRow.caption);
    if (inputRow.quantity != Quantity::Coefficient && p.units != UnitSystem::Report) {
      caption += QStringLiteral(" [%1]").arg(
          QString::fromStdString(OutputUnitOf(inputRow.quantity, p.units).label));
    }
    inputs_.emplace_back(caption, QString::fromStdString(ExactText(value)));
  }
  // The screw's own inputs follow those of the land in the same list, with the same conversion and
  // captions.
  screw::ScrewInputs copy = p.inputs;
  for (const ScrewInputRow& inputRow : kScrewInputs) {
    const double value = inputRow.quantity == Quantity::Coefficient
                             ? inputRow.slot(copy)
                             : OutputUnitOf(inputRow.quantity, p.units).Apply(inputRow.slot(copy));
    QString caption = QString::fromUtf8(inputRow.caption);
    if (inputRow.quantity != Quantity::Coefficient && p.units != UnitSystem::Report) {
      caption += QStringLiteral(" [%1]").arg(
          QString::fromStdString(OutputUnitOf(inputRow.quantity, p.units).label));
    }
    inputs_.emplace_back(caption, QString::fromStdString(ExactText(value)));
  }
  std::size_t completed = 0;
  for (const screw::ClearanceResult& c : r.clearances) {
    completed += c.zone.completed() ? 1 : 0;
  }
  // The numbers and names are filled in first and the finished sentence is escaped once, so
  // nothing in it can act as markup.
  note_ = QStringLiteral(
              "A screw run of %1 clearances: %2 completed, the first the reference "
              "(as new). The clearance by the %3 method, %4 model, case %5.")
              .arg(r.clearances.size())
              .arg(completed)
              .arg(method_, QString::fromLatin1(ModelName(p.options.calculation.model)))
              .arg(p.options.adiabaticFlight ? 1 : 2)
              .toHtmlEscaped();
  // The summary is escaped by itself before it is joined, because escaping the joined note would
  // turn the line breaks into visible text.
  if (const std::string summary = MaxLossSummary(p, r); !summary.empty()) {
    note_ += QStringLiteral("<br><br>") + QString::fromStdString(summary).toHtmlEscaped();
  }
  // The lines are views into this text, so it is kept in a variable that outlives the loop.
  // Passing the result of the call straight to CsvLines would leave the views pointing at freed
  // text.
  const std::string csv = ScrewCsvText(p, r);
  for (const std::string_view line : CsvLines(csv, true)) {
    studyRows_.push_back(CsvFields(line));
  }
}

// Collects paragraphs of HTML in lines and joins them into one label. A study gets the label alone
// and returns early. A screw run adds the table of inputs, and a run adds its cases and the
// warning list as well. Text that comes from a file has to be escaped before it is put into lines.
void ResultsWindow::BuildSummary(QTabWidget* tabs, const QString& name) {
  auto* page = new QWidget(tabs);
  auto* layout = new QHBoxLayout(page);
  QStringList lines;
  lines << QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped());

  if (kind_ == ShownKind::StudyCsv) {
    const std::vector<QString>& header = studyRows_.front();
    // Gives -1 for a column the header does not have. The counts below then stay at zero instead
    // of reading a wrong column.
    const auto column = [&header](const char* wanted) {
      const auto at = std::find(header.begin(), header.end(), QString::fromLatin1(wanted));
      return at == header.end() ? -1 : static_cast<int>(at - header.begin());
    };
    const int point = column(kPointColumn);
    const int outcome = column(kOutcomeColumn);
    // A point can take several rows, one per case, so the points are counted as distinct texts and
    // the cases as rows. Four rows with the points 1, 1, 2, 2, one of them not completed, read "A
    // study of 2 points: 3 of 4 cases completed."
    QSet<QString> points;
    int completed = 0;
    for (std::size_t r = 1; r < studyRows_.size(); ++r) {
      const std::vector<QString>& row = studyRows_[r];
      // A row can be shorter than the header, so the index is checked against the row itself.
      if (point >= 0 && point < static_cast<int>(row.size())) {
        points.insert(row[static_cast<std::size_t>(point)]);
      }
      if (outcome >= 0 && outcome < static_cast<int>(row.size()) &&
          row[static_cast<std::size_t>(outcome)] == QStringLiteral("completed")) {
        ++completed;
      }
    }
    lines << QStringLiteral("A study of %1 points: %2 of %3 cases completed.")
                 .arg(points.size())
                 .arg(completed)
                 .arg(studyRows_.size() - 1);
    if (!note_.isEmpty()) {
      lines << note_;
    }
    auto* summary = new QLabel(lines.join(QStringLiteral("<br><br>")), page);
    summary->setObjectName(QStringLiteral("LeakageSummary"));
    summary->setWordWrap(true);
    summary->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(summary);
    tabs->addTab(page, QStringLiteral("Summary"));
    return;
  }

  // The note of a screw run stands directly under the name, where a run has its leakage flows. The
  // test further down keeps it from being added a second time.
  if (kind_ == ShownKind::ScrewJson) {
    lines << note_;
  }
  auto* inputs = new QTableWidget(static_cast<int>(inputs_.size()), 2, page);
  inputs->setObjectName(QStringLiteral("InputTable"));
  inputs->setHorizontalHeaderLabels({QStringLiteral("Input"), QStringLiteral("Value")});
  inputs->verticalHeader()->setVisible(false);
  for (std::size_t k = 0; k < inputs_.size(); ++k) {
    const int row = static_cast<int>(k);
    inputs->setItem(row, 0, ReadOnlyItem(inputs_[k].first, Qt::AlignLeft));
    inputs->setItem(row, 1, ReadOnlyItem(inputs_[k].second, Qt::AlignRight));
  }
  inputs->resizeColumnsToContents();
  inputs->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(inputs, 1);

  // Goes through both cases, case 1 first, so that the reader is told about a case without results
  // too.
  for (const bool adiabatic : {true, false}) {
    if (kind_ == ShownKind::ScrewJson) {
      break;  // no cases of a single run
    }
    const auto found = std::find_if(cases_.begin(), cases_.end(), [adiabatic](const auto& c) {
      return c.adiabatic == adiabatic;
    });
    if (found != cases_.end()) {
      // The length that the flow is given per depends on the clearance model. A model name that
      // ModelFromName does not know is taken as the circumferential one.
      QString line = QStringLiteral("%1: leakage flow <b>%2</b> cm\u00b3/s per cm of %3")
                         .arg(CaseTitle(adiabatic), QString::fromStdString(found->leakageFlow.text),
                              QString::fromLatin1(flightleak::ModelLeakageLength(
                                  flightleak::ModelFromName(model_).value_or(
                                      flightleak::ClearanceModel::Circumferential))));
      // Filled by ShowRun alone, so a printed results file shows the leakage flow without this
      // second line.
      if (const std::optional<ShownSummary>& shown = summaries_[adiabatic ? 0 : 1]) {
        line += QStringLiteral("<br>") + SummaryText(*shown).toHtmlEscaped();
      }
      lines << line;
    } else {
      lines << QStringLiteral("%1: %2").arg(CaseTitle(adiabatic),
                                            missingCase_[adiabatic ? 0 : 1].toHtmlEscaped());
    }
  }
  // The method is empty when a results file names none, and the line is then left out. For a screw
  // run the note already names it.
  if (!method_.isEmpty() && kind_ != ShownKind::ScrewJson) {
    lines << QStringLiteral("Calculated by the %1 method.").arg(method_.toHtmlEscaped());
  }
  if (!note_.isEmpty() && kind_ != ShownKind::ScrewJson) {
    lines << note_;
  }
  auto* summary = new QLabel(lines.join(QStringLiteral("<br><br>")), page);
  summary->setObjectName(QStringLiteral("LeakageSummary"));
  summary->setWordWrap(true);
  summary->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* column = new QVBoxLayout;
  column->addWidget(summary);
  if (kind_ == ShownKind::ScrewJson) {
    column->addStretch(1);  // the zone's run has no checks of its own
  } else {
    column->addWidget(new QLabel(QStringLiteral("<b>Warnings</b>"), page));
    column->addWidget(BuildWarningList(page), 1);
  }
  layout->addLayout(column, 1);
  tabs->addTab(page, QStringLiteral("Summary"));
}

// Walks cases_ and not warnings_, so a case without results adds nothing to the list. An empty
// list gets a line saying so, so that it cannot be mistaken for one that failed to fill.
QListWidget* ResultsWindow::BuildWarningList(QWidget* page) {
  auto* list = new QListWidget(page);
  list->setObjectName(QStringLiteral("WarningList"));
  list->setWordWrap(true);
  list->setToolTip(kind_ == ShownKind::RunJson || kind_ == ShownKind::Run
                       ? QStringLiteral("The checks the run made on every node")
                       : QStringLiteral("Checks on the values the file holds: the temperature "
                                        "at five heights and the pressure, as printed"));
  for (const ReportedCase& c : cases_) {
    for (const CaseWarning& w : warnings_[c.adiabatic ? 0 : 1]) {
      // Giving the list as the parent adds the item to it, so there is no call of addItem; one
      // more would be superfluous.
      auto* item =
          new QListWidgetItem(QStringLiteral("%1, %2: %3")
                                  .arg(CaseTitle(c.adiabatic), QString::fromStdString(w.code),
                                       QString::fromStdString(w.message)),
                              list);
      item->setIcon(list->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
  }
  if (list->count() == 0) {
    new QListWidgetItem(
        QStringLiteral("None: the checks found nothing in the values the file holds."), list);
  }
  return list;
}

// Shows the text of each number and not its value, so a results file appears with the digits it
// was printed with and a JSON run at full precision.
QWidget* ResultsWindow::BuildStationTable(QWidget* parent, const ReportedCase& reported) {
  const int rows = static_cast<int>(reported.stations.size());
  QStringList headers{QStringLiteral("NO.")};
  for (const StationColumnInfo& column : kStationColumns) {
    headers << QStringLiteral("%1\n%2").arg(QString::fromUtf8(column.name),
                                            QString::fromUtf8(column.unit));
  }
  CopyableTable* table = MakeTable(parent, rows, headers);
  table->setObjectName(reported.adiabatic ? QStringLiteral("StationTable1")
                                          : QStringLiteral("StationTable2"));
  for (int r = 0; r < rows; ++r) {
    const ReportedStation& s = reported.stations[static_cast<std::size_t>(r)];
    table->setItem(r, 0, ReadOnlyItem(QString::number(s.number), Qt::AlignRight));
    for (int c = 0; c < kStationColumnCount; ++c) {
      // Column 0 holds the station number, so the column c of the station stands at c + 1, in line
      // with the headers made above.
      table->setItem(
          r, c + 1,
          ReadOnlyItem(QString::fromStdString(s.columns[static_cast<std::size_t>(c)].text),
                       Qt::AlignRight));
    }
  }
  table->resizeColumnsToContents();
  // Kept so that stationTable can find the table later. The pointer does not own it; the page made
  // on the next line does.
  tables_.push_back(table);
  return TablePage(parent, table);
}

// index is the place in both figures_ and plots_. The caller has to size plots_ to figures_ first,
// since at() throws on an index past the end. The export buttons remember the index, so figures_
// must keep its order while the window lives.
QWidget* ResultsWindow::BuildFigurePage(QWidget* parent, int index) {
  const figures::Figure& figure = figures_[static_cast<std::size_t>(index)];
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  auto* plot = new QCustomPlot(page);
  plot->setObjectName(QString::fromStdString(figure.name));
  figures::DrawFigure(figure, *plot);
  // The legend takes the application's font, not the plot's: the window's
  // family, at the legend's size.
  QFont legendFont = plot->legend->font();
  legendFont.setFamily(font().family());
  plot->legend->setFont(legendFont);
  for (int k = 0; k < plot->legend->itemCount(); ++k) {
    if (QCPAbstractLegendItem* item = plot->legend->item(k)) {  // in columns, cells may be empty
      item->setFont(legendFont);
    }
  }
  layout->addWidget(plot, 1);
  plots_.at(static_cast<std::size_t>(index)) = plot;

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* png = new QPushButton(QStringLiteral("Export PNG..."), page);
  auto* pdf = new QPushButton(QStringLiteral("Export PDF..."), page);
  connect(png, &QPushButton::clicked, this,
          [this, index] { AskAndExport(index, figures::FigureFormat::Png); });
  connect(pdf, &QPushButton::clicked, this,
          [this, index] { AskAndExport(index, figures::FigureFormat::Pdf); });
  buttons->addWidget(png);
  buttons->addWidget(pdf);
  layout->addLayout(buttons);
  return page;
}

// Works in three passes: the tab groups of the cases, the figures sorted into the groups, then the
// station tables and the groups themselves. The groups come first because a figure page needs its
// group as parent, and the tables come after the figures so that they stand last in their group.
void ResultsWindow::BuildRunTabs(QTabWidget* tabs) {
  plots_.assign(figures_.size(), nullptr);
  // "Along the land" first, then a tab per case; in each, the figures in the
  // order they were made.
  QTabWidget* along = nullptr;
  // An entry stays null for a case that has no results, which the figure loop tests for.
  std::array<QTabWidget*, 2> perCase{};
  for (const ReportedCase& c : cases_) {
    const int number = c.adiabatic ? 1 : 2;
    perCase[static_cast<std::size_t>(number - 1)] =
        MakeTabs(tabs, QStringLiteral("Case%1Tabs").arg(number));
  }
  for (std::size_t k = 0; k < figures_.size(); ++k) {
    std::string stem;
    // "case1_temperature_field" gives case 1 and the label "Temperature field", so it goes under
    // the first case. "pressure" gives 0 and goes with the figures along the land.
    const int number = FigureCase(figures_[k].name, stem);
    const auto place = std::find_if(std::begin(kFigurePlaces), std::end(kFigurePlaces),
                                    [&stem](const FigurePlace& p) { return stem == p.stem; });
    // A figure of no known place: under its own title, with the figures of
    // both cases.
    const QString label = place != std::end(kFigurePlaces)
                              ? QString::fromLatin1(place->label)
                              : QString::fromStdString(figures_[k].title);
    QTabWidget* group = number > 0 ? perCase[static_cast<std::size_t>(number - 1)] : nullptr;
    // Reached by a figure of both cases and by one whose case has no group. The group along the
    // land is made when the first such figure comes, so there is no empty tab without one.
    if (group == nullptr) {
      if (along == nullptr) {
        along = MakeTabs(tabs, QStringLiteral("AlongTheLandTabs"));
      }
      group = along;
    }
    group->addTab(BuildFigurePage(group, static_cast<int>(k)), label);
  }
  if (along != nullptr) {
    tabs->addTab(along, QStringLiteral("Along the land"));
  }
  // The groups looked up here were made from the same cases_ in the first loop, so none of them is
  // null.
  for (const ReportedCase& c : cases_) {
    QTabWidget* group = perCase[c.adiabatic ? 0 : 1];
    group->addTab(BuildStationTable(group, c), QStringLiteral("Table by station"));
    tabs->addTab(group, CaseTabLabel(c.adiabatic ? 1 : 2));
  }
}

// ReadStudyCsv makes one figure at most, hence the fixed index 0. Without a figure the table of
// points still appears, and the summary gives the reason.
void ResultsWindow::BuildStudyTabs(QTabWidget* tabs) {
  plots_.assign(figures_.size(), nullptr);
  if (!figures_.empty()) {
    tabs->addTab(BuildFigurePage(tabs, 0), QStringLiteral("Leakage flow"));
  }
  QStringList headers;
  for (const QString& h : studyRows_.front()) {
    headers << h;
  }
  // The first of the rows is the header, so row r of the table is row r + 1 of studyRows_.
  const int rows = static_cast<int>(studyRows_.size()) - 1;
  CopyableTable* table = MakeTable(tabs, rows, headers);
  table->setObjectName(QStringLiteral("StudyTable"));
  for (int r = 0; r < rows; ++r) {
    const std::vector<QString>& row = studyRows_[static_cast<std::size_t>(r) + 1];
    // Stops at the shorter of the row and the header. Fields beyond the header are left out, and a
    // short row leaves cells without items, which TableText copies as blanks.
    for (std::size_t c = 0; c < row.size() && c < static_cast<std::size_t>(headers.size()); ++c) {
      table->setItem(r, static_cast<int>(c), ReadOnlyItem(row[c], Qt::AlignRight));
    }
  }
  table->resizeColumnsToContents();
  tabs->addTab(TablePage(tabs, table), QStringLiteral("Points"));
}

// Puts the figures straight into the window's tabs, since a screw run is not divided into cases,
// and the table of clearances after them.
void ResultsWindow::BuildScrewTabs(QTabWidget* tabs) {
  plots_.assign(figures_.size(), nullptr);
  static const std::pair<const char*, const char*> kLabels[] = {
      {"wear_loss", "Wear: output loss"},
      {"wear_temperature", "Wear: temperatures"},
      {"screw_characteristic", "Characteristic"},
      {"leakage_share", "Leakage share"}};
  // The short labels are found by the figure's name. A figure that is not among them keeps its
  // title as the label, so a new one appears without a change here.
  for (std::size_t k = 0; k < figures_.size(); ++k) {
    QString label = QString::fromStdString(figures_[k].title);
    for (const auto& [name, text] : kLabels) {
      if (figures_[k].name == name) {
        label = QString::fromLatin1(text);
      }
    }
    tabs->addTab(BuildFigurePage(tabs, static_cast<int>(k)), label);
  }
  QStringList headers;
  for (const QString& h : studyRows_.front()) {
    headers << h;
  }
  const int rows = static_cast<int>(studyRows_.size()) - 1;
  CopyableTable* table = MakeTable(tabs, rows, headers);
  table->setObjectName(QStringLiteral("ClearanceTable"));
  for (int r = 0; r < rows; ++r) {
    const std::vector<QString>& row = studyRows_[static_cast<std::size_t>(r) + 1];
    for (std::size_t c = 0; c < row.size() && c < static_cast<std::size_t>(headers.size()); ++c) {
      table->setItem(r, static_cast<int>(c), ReadOnlyItem(row[c], Qt::AlignRight));
    }
  }
  table->resizeColumnsToContents();
  tabs->addTab(TablePage(tabs, table), QStringLiteral("Clearances"));
}

// caseIndex counts from 0 and the object names from 1, so 0 finds StationTable1. The result is
// null when that case has no results or when the window shows a study, a screw run or an error.
QTableWidget* ResultsWindow::stationTable(int caseIndex) const {
  for (QTableWidget* table : tables_) {
    if (table->objectName() == QStringLiteral("StationTable%1").arg(caseIndex + 1)) {
      return table;
    }
  }
  return nullptr;
}

// Draws the file anew from the stored figure at a fixed size, so the size of the window makes no
// difference to it. Returns an empty text on success and the reason otherwise; an index out of
// range throws.
QString ResultsWindow::exportFigure(int index, const QString& path,
                                    figures::FigureFormat format) const {
  return figures::SaveFigure(figures_.at(static_cast<std::size_t>(index)), path, format,
                             figures::kFigureFileWidth, figures::kFigureFileHeight);
}

void ResultsWindow::AskAndExport(int index, figures::FigureFormat format) {
  const bool png = format == figures::FigureFormat::Png;
  // Suggests the folder of the results file and the name of the figure: for /tmp/run.txt and the
  // figure "pressure", a PNG is offered as /tmp/pressure.png.
  const QString suggested = QFileInfo(path_).dir().filePath(
      QString::fromStdString(figures_.at(static_cast<std::size_t>(index)).name) +
      (png ? QStringLiteral(".png") : QStringLiteral(".pdf")));
  const QString target = QFileDialog::getSaveFileName(
      this, png ? QStringLiteral("Export PNG") : QStringLiteral("Export PDF"), suggested,
      png ? QStringLiteral("PNG image (*.png)") : QStringLiteral("PDF document (*.pdf)"));
  // The dialog gives an empty name when the user cancels, which ends the export without a message.
  if (target.isEmpty()) {
    return;
  }
  const QString error = exportFigure(index, target, format);
  if (!error.isEmpty()) {
    QMessageBox::warning(this, windowTitle(), error);
  }
}

namespace {

// Shows the window `make` makes for `path` beside `parent`, in place of one
// already showing that file.
template <class Make>
ResultsWindow* ShowInPlace(const QString& path, QWidget* parent, Make make) {
  // Made absolute in the same way as path_ in the constructors, so that a relative and an absolute
  // spelling of one path match. The comparison is of text: a link and the file it points to count
  // as two files.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  std::optional<QRect> place;
  if (parent != nullptr) {
    for (ResultsWindow* shown : parent->findChildren<ResultsWindow*>(Qt::FindDirectChildrenOnly)) {
      // A closed window stays a child of parent, though hidden, until Qt gets to delete it. The
      // test for visible ones passes over it.
      if (shown->isVisible() && shown->path() == absolute) {
        place = shown->geometry();
        shown->close();  // deleted later
      }
    }
  }
  // Called after the old window is closed, so two windows for the file are not on the screen
  // together.
  ResultsWindow* window = make();
  // Comes after make, whose constructor sets a size of its own, and before show, so that the
  // window appears at once where the old one was.
  if (place) {
    window->setGeometry(*place);
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace

// With a null parent no earlier window is looked for, and a new one opens each time. The returned
// window deletes itself when closed, so the caller does not delete it.
ResultsWindow* ShowResultsWindow(const QString& path, QWidget* parent) {
  return ShowInPlace(path, parent, [&] { return new ResultsWindow(path, parent); });
}

// Looks for the window by path just as the other overload does, so a run that writes its file
// again takes the place of the window showing the earlier contents. request and result are read
// during this call and need not outlive it.
ResultsWindow* ShowResultsWindow(const QString& path, const RunRequest& request,
                                 const RunResult& result, QWidget* parent) {
  return ShowInPlace(path, parent,
                     [&] { return new ResultsWindow(path, request, result, parent); });
}

}  // namespace flightleak::gui
