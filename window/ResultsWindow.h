// The results window: one file of results read back and shown, as
// `flightleak plot` reads it:
//   - a results file: the input section, each case's leakage flow, the warnings
//     of the checks that its data supports (the oscillation of the march), the
//     station tables as printed and the figures of the five reported heights;
//   - the JSON of a run (`flightleak --json`): the same at full precision, the
//     tables at the five heights of a results file, the warnings the run
//     found, and the figures of every node (velocity and shear-rate profiles
//     too);
//   - the CSV of a study: its rows as a table and its leakage-flow figure;
//   - the JSON of a screw run (`flightleak screw --json`): its inputs, the
//     summary of the loss, a tab per figure (figures/ScrewFigures.h) and its
//     clearances as the CSV's table;
//   - the run the main window has just made, from memory: as its JSON would
//     show it (every node, the warnings of its checks), with the grid each
//     case was solved on.
// The kind is told from the bytes (figures/ResultsKind.h): a JSON begins
// with '{' (a screw run's names its command), a study CSV with the header
// "point,"; anything else is read as a results file.
//
// The tabs: "Summary"; "Along the land" (pressure, temperature); one per case
// ("Case 1: adiabatic flight") holding its temperature field, its profiles
// across the clearance and its table by station; for a study, "Leakage flow"
// and "Points". Each figure exports to PNG and PDF; tables copy as
// tab-separated text for a spreadsheet.
//
// Opened by double-clicking a file in the main window's file list, after each
// fully successful run on that run, and by `flightleak-gui --view FILE`; it
// never changes what the main window does.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "figures/FigureData.h"
#include "figures/FigureFiles.h"
#include "report/ResultsFileReader.h"
#include "run/ResultJsonReader.h"
#include "run/RunCommand.h"
#include "solver/Calculation.h"
#include "solver/Grid.h"

class QCustomPlot;
class QListWidget;
class QTabWidget;
class QTableWidget;

namespace flightleak::gui {

// What a window shows: a file of one of the three kinds, or (Run) the run the
// main window has just made, from memory.
enum class ShownKind { Unreadable, ResultsFile, RunJson, StudyCsv, ScrewJson, Run };

// What the method took of a completed case on its own grid, of which the
// tables may be a sample: in the units named (a JSON may carry others than
// the program's).
struct ShownSummary {
  double maxTemp = 0.0;
  double maxTempX = 0.0;  // along the land from its entry
  double maxTempY = 0.0;  // across the clearance from the flight
  double exitMixingCupTemp = 0.0;
  std::string temperatureUnit = "degC";
  std::string lengthUnit = "cm";
  std::optional<GridSize> grid;  // known for a run in memory only
};

class ResultsWindow : public QWidget {
  Q_OBJECT

 public:
  // Reads `path`. A file that cannot be read, or is none of the kinds above,
  // gives a window that says why, and nothing else.
  explicit ResultsWindow(const QString& path, QWidget* parent = nullptr);
  // The run just made, whose results file is `path`: its cases from memory,
  // every node, with the warnings its checks gave them (CheckCases) and the
  // method and march limit of `request`.
  ResultsWindow(const QString& path, const RunRequest& request, const RunResult& result,
                QWidget* parent = nullptr);

  QString path() const { return path_; }
  ShownKind kind() const { return kind_; }
  bool readable() const { return kind_ != ShownKind::Unreadable; }
  QString errorText() const { return error_; }
  // What a results file holds; call only when kind() is ResultsFile.
  const ResultsFileContents& contents() const { return *contents_; }
  // The converged cases shown in the tables, as a results file would print
  // them (a JSON's numbers at full precision); case 1 first.
  const std::vector<ReportedCase>& cases() const { return cases_; }

  // The figures, in the order they are built, and the plot of each.
  const std::vector<figures::Figure>& figures() const { return figures_; }
  QCustomPlot* plot(int index) const { return plots_.at(static_cast<std::size_t>(index)); }

  // The warnings of case 1 (index 0) or case 2 as the window lists them;
  // empty for a case the file does not hold.
  const std::vector<CaseWarning>& warnings(int caseIndex) const {
    return warnings_.at(static_cast<std::size_t>(caseIndex));
  }

  // The summary of case 1 (index 0) or case 2 on the method's own grid;
  // none for a case not completed or a file that holds none (a results
  // file, an older JSON).
  const std::optional<ShownSummary>& summary(int caseIndex) const {
    return summaries_.at(static_cast<std::size_t>(caseIndex));
  }
  // The name of the method the results are of, empty when the file gives
  // none (a results file of the window's own method, which names none).
  QString methodName() const { return method_; }

  // The station table of case 1 (index 0) or case 2, nullptr when the file
  // does not hold that case.
  QTableWidget* stationTable(int caseIndex) const;

  // Writes figure `index` to `path`; returns the error text, empty on success.
  QString exportFigure(int index, const QString& path, figures::FigureFormat format) const;

 private:
  // Names the window after `path` and sets what every kind shares.
  void Begin();
  // The tabs of what was read.
  void Build();
  void Read(const QByteArray& bytes);
  void ReadRunJson(const QByteArray& bytes);
  void ShowRun(const RunJson& run);
  void ReadStudyCsv(const QByteArray& bytes);
  void ReadScrewJson(std::string_view text);
  void ShowError(const QString& why);

  void BuildSummary(QTabWidget* tabs, const QString& name);
  QListWidget* BuildWarningList(QWidget* page);
  QWidget* BuildStationTable(QWidget* parent, const ReportedCase& reported);
  QWidget* BuildFigurePage(QWidget* parent, int index);
  void BuildRunTabs(QTabWidget* tabs);
  void BuildStudyTabs(QTabWidget* tabs);
  void BuildScrewTabs(QTabWidget* tabs);
  void AskAndExport(int index, figures::FigureFormat format);

  QString path_;
  QString error_;
  ShownKind kind_ = ShownKind::Unreadable;
  std::optional<ResultsFileContents> contents_;
  // The inputs as (caption, value) for the summary.
  std::vector<std::pair<QString, QString>> inputs_;
  std::vector<ReportedCase> cases_;
  // For a case that is not shown: why, for the reader.
  std::array<QString, 2> missingCase_;
  // One sentence under the leakage flows, empty when there is nothing to say.
  QString note_;
  // A study's CSV, or a screw run's clearances as its CSV: the header and
  // the rows.
  std::vector<std::vector<QString>> studyRows_;
  std::vector<figures::Figure> figures_;
  std::vector<QCustomPlot*> plots_;
  std::vector<QTableWidget*> tables_;
  std::array<std::vector<CaseWarning>, 2> warnings_;
  std::array<std::optional<ShownSummary>, 2> summaries_;
  QString method_;
  // The clearance model the file names (its leakage flow's length); empty:
  // the circumferential model.
  std::string model_;
};

// The checks a case read back from a results file supports (see
// CheckProfiles): its five temperature columns at nodes 1, 6, 11, 16 and 21,
// its positions and pressures, as printed.
std::vector<CaseWarning> CheckReportedCase(const ReportedCase& reported);

// The summary of a case as the window writes it: "Highest temperature 231.5
// degC at 2.1 cm along the land, 0.0075 cm from the flight; exit mixing-cup
// temperature ..." and, when known, the grid it was solved on.
QString SummaryText(const ShownSummary& summary);

// The selected cells of `table` as tab-separated lines, with the column
// headers first: the rows and columns that hold a selected cell, cells not
// selected left empty. The whole table when nothing is selected.
QString TableText(const QTableWidget& table);

// Opens `path` in a results window beside `parent` (a window of its own that
// closes with it). A results window of `parent` already showing the same
// file is replaced by one that reads it again, in the same place: one window
// per file.
ResultsWindow* ShowResultsWindow(const QString& path, QWidget* parent);
// The same for the run just made, shown from memory (see the constructor).
ResultsWindow* ShowResultsWindow(const QString& path, const RunRequest& request,
                                 const RunResult& result, QWidget* parent);

}  // namespace flightleak::gui
