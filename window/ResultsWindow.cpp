#include "window/ResultsWindow.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "figures/FigurePlot.h"
#include "figures/RunFigures.h"
#include "trust/Warnings.h"

namespace flightleak::gui {

namespace {

QString CaseTitle(bool adiabatic) {
  return adiabatic ? QStringLiteral("Case 1 (adiabatic flight)")
                   : QStringLiteral("Case 2 (isothermal flight)");
}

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
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      QApplication::clipboard()->setText(TableText(*this));
      event->accept();
      return;
    }
    QTableWidget::keyPressEvent(event);
  }
};

}  // namespace

std::vector<CaseWarning> CheckReportedCase(const ReportedCase& reported) {
  constexpr StationColumn kTemperatureColumns[] = {StationColumn::TempFlight, StationColumn::Temp25,
                                                   StationColumn::Temp50, StationColumn::Temp75,
                                                   StationColumn::TempBarrel};
  StationProfiles profiles;
  for (std::size_t k = 0; k < kReportedHeights.size(); ++k) {
    profiles.nodes.push_back(1 + static_cast<int>(kReportedHeights[k] * (kMaxNodes - 1)));
    profiles.temperature.emplace_back();
  }
  for (const ReportedStation& s : reported.stations) {
    profiles.x.push_back(s[StationColumn::X].value);
    profiles.pressure.push_back(s[StationColumn::Pressure].value);
    for (std::size_t k = 0; k < kReportedHeights.size(); ++k) {
      profiles.temperature[k].push_back(s[kTemperatureColumns[k]].value);
    }
  }
  return CheckProfiles(profiles);
}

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
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());

  QStringList lines;
  QStringList header;
  for (const int c : columns) {
    const QTableWidgetItem* h = table.horizontalHeaderItem(c);
    header << (h != nullptr ? h->text().replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString());
  }
  lines << header.join(QLatin1Char('\t'));
  for (const int r : rows) {
    QStringList cells;
    for (const int c : columns) {
      const QTableWidgetItem* item = table.item(r, c);
      cells << (item != nullptr && (all || item->isSelected()) ? item->text() : QString());
    }
    lines << cells.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

ResultsWindow::ResultsWindow(const QString& path, QWidget* parent)
    : QWidget(parent, Qt::Window), path_(path) {
  setObjectName(QStringLiteral("ResultsWindow"));
  setAttribute(Qt::WA_DeleteOnClose);
  const QString name = QFileInfo(path).fileName();
  setWindowTitle(QStringLiteral("Results - %1").arg(name));
  auto* layout = new QVBoxLayout(this);

  try {
    contents_ = ReadResultsFile(QFile::encodeName(path).toStdString());
  } catch (const ResultsFileFormatError& e) {
    error_ = QStringLiteral("%1 cannot be shown as results: %2")
                 .arg(name, QString::fromStdString(e.what()));
    auto* label = new QLabel(error_, this);
    label->setObjectName(QStringLiteral("ErrorText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    resize(520, 140);
    return;
  }

  for (const ReportedCase& c : contents_->cases) {
    warnings_[c.adiabatic ? 0 : 1] = CheckReportedCase(c);
  }
  figures_ = figures::RunFigures(figures::SourceFromResultsFile(*contents_), contents_->separator);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("ResultTabs"));
  layout->addWidget(tabs);
  BuildSummary(tabs, name);
  for (const ReportedCase& c : contents_->cases) {
    BuildStationTable(tabs, c);
  }
  for (std::size_t k = 0; k < figures_.size(); ++k) {
    BuildFigureTab(tabs, static_cast<int>(k));
  }
  resize(1000, 680);
}

void ResultsWindow::BuildSummary(QTabWidget* tabs, const QString& name) {
  auto* page = new QWidget(tabs);
  auto* layout = new QHBoxLayout(page);

  auto* inputs = new QTableWidget(static_cast<int>(contents_->inputs.size()), 2, page);
  inputs->setObjectName(QStringLiteral("InputTable"));
  inputs->setHorizontalHeaderLabels({QStringLiteral("Input"), QStringLiteral("Value")});
  inputs->verticalHeader()->setVisible(false);
  for (std::size_t k = 0; k < contents_->inputs.size(); ++k) {
    const ReportedInput& in = contents_->inputs[k];
    const int row = static_cast<int>(k);
    inputs->setItem(row, 0, ReadOnlyItem(QString::fromStdString(in.caption), Qt::AlignLeft));
    inputs->setItem(row, 1, ReadOnlyItem(QString::fromStdString(in.number.text), Qt::AlignRight));
  }
  inputs->resizeColumnsToContents();
  inputs->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(inputs, 1);

  QStringList lines;
  lines << QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped());
  for (const bool adiabatic : {true, false}) {
    const ReportedCase* found = nullptr;
    for (const ReportedCase& c : contents_->cases) {
      if (c.adiabatic == adiabatic) {
        found = &c;
      }
    }
    if (found != nullptr) {
      lines << QStringLiteral("%1: leakage flow <b>%2</b> cm3/s per cm of flight")
                   .arg(CaseTitle(adiabatic), QString::fromStdString(found->leakageFlow.text));
    } else {
      lines << QStringLiteral("%1: not in the file (the run ended before it)")
                   .arg(CaseTitle(adiabatic));
    }
  }
  lines << QStringLiteral(
      "Marches: not recorded in a results file.<br>A results file holds the temperature at five "
      "heights and the mid-gap velocity, shear rate and viscosity; the figures show what it "
      "holds. The JSON of a run (<tt>flightleak --json</tt>) holds every node.");
  auto* summary = new QLabel(lines.join(QStringLiteral("<br><br>")), page);
  summary->setObjectName(QStringLiteral("LeakageSummary"));
  summary->setWordWrap(true);
  summary->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* column = new QVBoxLayout;
  column->addWidget(summary);
  column->addWidget(new QLabel(QStringLiteral("<b>Warnings</b>"), page));
  column->addWidget(BuildWarningList(page), 1);
  layout->addLayout(column, 1);
  tabs->addTab(page, QStringLiteral("Summary"));
}

QListWidget* ResultsWindow::BuildWarningList(QWidget* page) {
  auto* list = new QListWidget(page);
  list->setObjectName(QStringLiteral("WarningList"));
  list->setWordWrap(true);
  list->setToolTip(
      QStringLiteral("Checks on the values the file holds: the temperature at five heights and "
                     "the pressure, as printed"));
  for (const ReportedCase& c : contents_->cases) {
    for (const CaseWarning& w : warnings_[c.adiabatic ? 0 : 1]) {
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

void ResultsWindow::BuildStationTable(QTabWidget* tabs, const ReportedCase& reported) {
  auto* page = new QWidget(tabs);
  auto* layout = new QVBoxLayout(page);
  const int rows = static_cast<int>(reported.stations.size());
  auto* table = new CopyableTable(rows, kStationColumnCount + 1, page);
  table->setObjectName(reported.adiabatic ? QStringLiteral("StationTable1")
                                          : QStringLiteral("StationTable2"));
  QStringList headers{QStringLiteral("NO.")};
  for (const StationColumnInfo& column : kStationColumns) {
    headers << QStringLiteral("%1\n%2").arg(QString::fromUtf8(column.name),
                                            QString::fromUtf8(column.unit));
  }
  table->setHorizontalHeaderLabels(headers);
  table->verticalHeader()->setVisible(false);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectItems);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int r = 0; r < rows; ++r) {
    const ReportedStation& s = reported.stations[static_cast<std::size_t>(r)];
    table->setItem(r, 0, ReadOnlyItem(QString::number(s.number), Qt::AlignRight));
    for (int c = 0; c < kStationColumnCount; ++c) {
      table->setItem(
          r, c + 1,
          ReadOnlyItem(QString::fromStdString(s.columns[static_cast<std::size_t>(c)].text),
                       Qt::AlignRight));
    }
  }
  table->resizeColumnsToContents();
  layout->addWidget(table);

  auto* copy = new QPushButton(QStringLiteral("Copy (tab-separated)"), page);
  copy->setObjectName(QStringLiteral("CopyTable"));
  copy->setToolTip(
      QStringLiteral("Copies the selected cells, or the whole table when none is "
                     "selected, for a spreadsheet (also Ctrl+C)"));
  connect(copy, &QPushButton::clicked, table,
          [table] { QApplication::clipboard()->setText(TableText(*table)); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(copy);
  layout->addLayout(buttons);

  tables_.push_back(table);
  tabs->addTab(page, QStringLiteral("Stations, case %1").arg(reported.adiabatic ? 1 : 2));
}

void ResultsWindow::BuildFigureTab(QTabWidget* tabs, int index) {
  const figures::Figure& figure = figures_[static_cast<std::size_t>(index)];
  auto* page = new QWidget(tabs);
  auto* layout = new QVBoxLayout(page);
  auto* plot = new QCustomPlot(page);
  plot->setObjectName(QString::fromStdString(figure.name));
  figures::DrawFigure(figure, *plot);
  layout->addWidget(plot, 1);
  plots_.push_back(plot);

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

  // Short tab names; the figure's title is inside it.
  QString tab = QString::fromStdString(figure.name);
  tab.replace(QLatin1Char('_'), QLatin1Char(' '));
  tabs->addTab(page, tab);
}

QTableWidget* ResultsWindow::stationTable(int caseIndex) const {
  for (QTableWidget* table : tables_) {
    if (table->objectName() == QStringLiteral("StationTable%1").arg(caseIndex + 1)) {
      return table;
    }
  }
  return nullptr;
}

QString ResultsWindow::exportFigure(int index, const QString& path,
                                    figures::FigureFormat format) const {
  return figures::SaveFigure(figures_.at(static_cast<std::size_t>(index)), path, format,
                             figures::kFigureFileWidth, figures::kFigureFileHeight);
}

void ResultsWindow::AskAndExport(int index, figures::FigureFormat format) {
  const bool png = format == figures::FigureFormat::Png;
  const QString suggested =
      QFileInfo(path_).dir().filePath(QString::fromStdString(figures_[index].name) +
                                      (png ? QStringLiteral(".png") : QStringLiteral(".pdf")));
  const QString target = QFileDialog::getSaveFileName(
      this, png ? QStringLiteral("Export PNG") : QStringLiteral("Export PDF"), suggested,
      png ? QStringLiteral("PNG image (*.png)") : QStringLiteral("PDF document (*.pdf)"));
  if (target.isEmpty()) {
    return;
  }
  const QString error = exportFigure(index, target, format);
  if (!error.isEmpty()) {
    QMessageBox::warning(this, windowTitle(), error);
  }
}

ResultsWindow* ShowResultsWindow(const QString& path, QWidget* parent) {
  auto* window = new ResultsWindow(path, parent);
  window->show();
  window->raise();
  return window;
}

}  // namespace flightleak::gui
