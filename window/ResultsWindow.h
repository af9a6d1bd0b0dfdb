// The results window: one results file read back and shown. The input
// section, each case's leakage flow and the warnings of the checks that the
// file's data supports (the oscillation of the march), the station tables (selectable, copied
// as tab-separated text for a spreadsheet) and the figures of the run, each
// with export to PNG and PDF. Opened by double-clicking a file in the main
// window's file list and by `flightleak-gui --view FILE`; it never changes
// what the main window does.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "figures/FigureData.h"
#include "figures/FigureFiles.h"
#include "report/ResultsFileReader.h"
#include "solver/Calculation.h"

class QCustomPlot;
class QListWidget;
class QTabWidget;
class QTableWidget;

namespace flightleak::gui {

class ResultsWindow : public QWidget {
  Q_OBJECT

 public:
  // Reads `path`. A file that cannot be read or is not a results file gives
  // a window that says why, and nothing else.
  explicit ResultsWindow(const QString& path, QWidget* parent = nullptr);

  bool readable() const { return contents_.has_value(); }
  QString errorText() const { return error_; }
  const ResultsFileContents& contents() const { return *contents_; }

  // The figures, in the order of their tabs, and the plot of each.
  const std::vector<figures::Figure>& figures() const { return figures_; }
  QCustomPlot* plot(int index) const { return plots_.at(static_cast<std::size_t>(index)); }

  // The warnings of case 1 (index 0) or case 2 as the window lists them;
  // empty for a case the file does not hold.
  const std::vector<CaseWarning>& warnings(int caseIndex) const {
    return warnings_.at(static_cast<std::size_t>(caseIndex));
  }

  // The station table of case 1 (index 0) or case 2, nullptr when the file
  // does not hold that case.
  QTableWidget* stationTable(int caseIndex) const;

  // Writes figure `index` to `path`; returns the error text, empty on success.
  QString exportFigure(int index, const QString& path, figures::FigureFormat format) const;

 private:
  void BuildSummary(QTabWidget* tabs, const QString& name);
  QListWidget* BuildWarningList(QWidget* page);
  void BuildStationTable(QTabWidget* tabs, const ReportedCase& reported);
  void BuildFigureTab(QTabWidget* tabs, int index);
  void AskAndExport(int index, figures::FigureFormat format);

  QString path_;
  QString error_;
  std::optional<ResultsFileContents> contents_;
  std::vector<figures::Figure> figures_;
  std::vector<QCustomPlot*> plots_;
  std::vector<QTableWidget*> tables_;
  std::array<std::vector<CaseWarning>, 2> warnings_;
};

// The checks a case read back from a results file supports (see
// CheckProfiles): its five temperature columns at nodes 1, 6, 11, 16 and 21,
// its positions and pressures, as printed.
std::vector<CaseWarning> CheckReportedCase(const ReportedCase& reported);

// The selected cells of `table` as tab-separated lines, with the column
// headers first: the rows and columns that hold a selected cell, cells not
// selected left empty. The whole table when nothing is selected.
QString TableText(const QTableWidget& table);

// Opens `path` in a results window beside `parent` (a window of its own that
// closes with it).
ResultsWindow* ShowResultsWindow(const QString& path, QWidget* parent);

}  // namespace flightleak::gui
