#include "figures/FigurePlot.h"

#include <qcustomplot.h>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <cmath>

namespace flightleak::figures {

namespace {

QColor ToQColor(const Rgb& c) {
  return QColor(c.r, c.g, c.b);
}

Qt::PenStyle ToPenStyle(LineStyle style) {
  switch (style) {
    case LineStyle::Solid:
      return Qt::SolidLine;
    case LineStyle::Dashed:
      return Qt::DashLine;
    case LineStyle::Dotted:
      return Qt::DotLine;
    case LineStyle::DashDot:
      return Qt::DashDotLine;
  }
  return Qt::SolidLine;
}

QVector<double> ToVector(const std::vector<double>& v) {
  return QVector<double>(v.begin(), v.end());
}

QCPColorGradient ViridisGradient() {
  QCPColorGradient gradient;
  gradient.clearColorStops();
  for (std::size_t k = 0; k < kViridisStops.size(); ++k) {
    gradient.setColorStopAt(static_cast<double>(k) / (kViridisStops.size() - 1),
                            ToQColor(kViridisStops[k]));
  }
  gradient.setColorInterpolation(QCPColorGradient::ciRGB);
  gradient.setLevelCount(256);
  return gradient;
}

// A font of the plot's family: on screen (geometry.textSize 0) at
// `screenPoints` (0: the plot's size), printed at `printed` units.
QFont TextFont(const QCustomPlot& plot, const FigureGeometry& geometry, int screenPoints,
               int printed, bool bold = false) {
  QFont font = plot.font();
  if (geometry.textSize > 0) {
    font.setPixelSize(printed);  // one unit of the plot is one point of the page
  } else if (screenPoints > 0) {
    font.setPointSize(screenPoints);
  }
  font.setBold(bold);
  return font;
}

// The lines of `text` broken at blanks so that each fits `width` units in
// `font` (a longer word stands on a line of its own).
QStringList Wrapped(const std::string& text, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  QStringList lines;
  QString line;
  for (const QString& word : QString::fromStdString(text).split(QLatin1Char(' '))) {
    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty()) {
    lines << line;
  }
  return lines;
}

// The width the title and notes have: the plot's, less a margin on either
// side and, beside a colour field, the colour scale's column (its bar, tick
// labels and label).
double TextWidth(const Figure& figure, const QFont& font, const FigureGeometry& geometry) {
  const QFontMetricsF metrics(font);
  double width = geometry.width - 6.0 * metrics.averageCharWidth();
  if (figure.field) {
    width -= 20.0 + metrics.horizontalAdvance(QStringLiteral("0000")) + 3.0 * metrics.height();
  }
  return width;
}

// The notes of `figure` as the lines drawn under the title.
QStringList NoteLines(const Figure& figure, const QFont& font, const FigureGeometry& geometry) {
  QStringList lines;
  for (const std::string& note : figure.notes) {
    lines << Wrapped(note, font, TextWidth(figure, font, geometry));
  }
  return lines;
}

void StyleAxis(QCPAxis* axis, const QFont& font) {
  axis->setLabelFont(font);
  axis->setTickLabelFont(font);
}

// Legends with more entries than this stand below the axes, in columns.
constexpr int kMaxInsetEntries = 6;
// The least size of a plot whose legend is placed by measuring it.
constexpr int kMeasuredWidth = 200;
constexpr int kMeasuredHeight = 150;

Qt::Alignment AlignmentOf(LegendCorner corner) {
  switch (corner) {
    case LegendCorner::TopLeft:
      return Qt::AlignTop | Qt::AlignLeft;
    case LegendCorner::BottomLeft:
      return Qt::AlignBottom | Qt::AlignLeft;
    case LegendCorner::BottomRight:
      return Qt::AlignBottom | Qt::AlignRight;
    case LegendCorner::TopRight:
      break;
  }
  return Qt::AlignTop | Qt::AlignRight;
}

// Lays the plot out at its present size, so that the elements' rects are
// those it would be drawn with.
void UpdateLayout(QCustomPlot& plot) {
  plot.plotLayout()->setOuterRect(plot.rect());
  plot.plotLayout()->update(QCPLayoutElement::upPreparation);
  plot.plotLayout()->update(QCPLayoutElement::upMargins);
  plot.plotLayout()->update(QCPLayoutElement::upLayout);
}

// Moves the legend into a row of its own below everything else, with as many
// columns as fit the plot's width (filled row by row); a name wider than the
// plot is broken into lines.
void LegendBelow(QCustomPlot& plot) {
  QCPLegend* legend = plot.legend;
  if (QCPLayoutInset* inset = plot.axisRect()->insetLayout();
      inset->elements(false).contains(legend)) {
    inset->take(legend);
    inset->simplify();
  }
  const int row = plot.plotLayout()->rowCount();
  plot.plotLayout()->insertRow(row);
  // In a grid of its own whose margins keep the legend's frame on the page.
  auto* below = new QCPLayoutGrid;
  plot.plotLayout()->addElement(row, 0, below);
  plot.plotLayout()->setRowStretchFactor(row, 0.001);
  const QMargins frame(3, 0, 3, 3);
  below->setMargins(frame);
  below->addElement(0, 0, legend);
  const QMargins m = legend->margins();
  const double room = plot.width() - frame.left() - frame.right() - m.left() - m.right() - 4.0;
  const QFontMetricsF metrics(legend->font());
  const double icon = legend->iconSize().width() + legend->iconTextPadding() + 12.0;
  for (int k = 0; k < plot.plottableCount(); ++k) {
    QCPAbstractPlottable* p = plot.plottable(k);
    if (metrics.horizontalAdvance(p->name()) + icon > room) {
      p->setName(
          Wrapped(p->name().toStdString(), legend->font(), room - icon).join(QLatin1Char('\n')));
    }
  }
  // The widest items decide the columns: as many as fit.
  double widest = 0.0;
  for (int k = 0; k < legend->itemCount(); ++k) {
    widest = std::max(widest, static_cast<double>(legend->item(k)->minimumOuterSizeHint().width()));
  }
  int columns = 1;
  while (columns < legend->itemCount() &&
         (columns + 1) * widest + columns * legend->columnSpacing() <= room) {
    ++columns;
  }
  legend->setWrap(columns);
  legend->setFillOrder(QCPLegend::foColumnsFirst, true);
}

}  // namespace

bool LegendCoversData(QCustomPlot& plot) {
  const QRectF box = plot.legend->outerRect();
  for (int k = 0; k < plot.plottableCount(); ++k) {
    auto* curve = qobject_cast<QCPCurve*>(plot.plottable(k));
    if (curve == nullptr) {
      continue;
    }
    const bool lines = curve->lineStyle() != QCPCurve::lsNone;
    QPointF previous;
    bool first = true;
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it) {
      const QPointF at(plot.xAxis->coordToPixel(it->key), plot.yAxis->coordToPixel(it->value));
      if (box.contains(at)) {
        return true;
      }
      if (lines && !first) {
        for (int m = 1; m < 16; ++m) {
          if (box.contains(previous + (at - previous) * (m / 16.0))) {
            return true;
          }
        }
      }
      previous = at;
      first = false;
    }
  }
  return false;
}

namespace {

// The legend inside the axes, in the corner the figure chose or the first
// other one where it covers no curve; below the axes when it covers a curve
// in every corner, on paper (where the axes have no room to spare), and for
// many entries.
void PlaceLegend(const Figure& figure, QCustomPlot& plot, bool printed) {
  plot.legend->setVisible(true);
  plot.legend->setBrush(QColor(255, 255, 255, 230));
  if (printed) {
    // Small keys and little space between the entries: the page is narrow.
    const double unit = plot.legend->font().pixelSize();
    plot.legend->setIconSize(static_cast<int>(2.5 * unit), static_cast<int>(unit));
    plot.legend->setRowSpacing(0);
    plot.legend->setColumnSpacing(static_cast<int>(unit));
    plot.legend->setMargins(QMargins(3, 2, 3, 2));
  }
  if (printed || plot.legend->itemCount() > kMaxInsetEntries) {
    LegendBelow(plot);
    return;
  }
  // A plot not laid out yet (a window's, before it is shown) has no size to
  // measure in: the figure's corner.
  plot.axisRect()->insetLayout()->setInsetAlignment(0, AlignmentOf(figure.legend));
  if (plot.width() < kMeasuredWidth || plot.height() < kMeasuredHeight) {
    return;
  }
  std::vector<LegendCorner> corners = {figure.legend};
  for (const LegendCorner c : {LegendCorner::TopRight, LegendCorner::TopLeft,
                               LegendCorner::BottomRight, LegendCorner::BottomLeft}) {
    if (c != figure.legend) {
      corners.push_back(c);
    }
  }
  for (const LegendCorner corner : corners) {
    plot.axisRect()->insetLayout()->setInsetAlignment(0, AlignmentOf(corner));
    UpdateLayout(plot);
    if (!LegendCoversData(plot)) {
      return;
    }
  }
  LegendBelow(plot);
}

}  // namespace

void DrawFigure(const Figure& figure, QCustomPlot& plot, const FigureGeometry& geometry) {
  QLocale locale = figure.decimalSeparator == ',' ? QLocale(QLocale::German) : QLocale::c();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  plot.setLocale(locale);
  plot.setBackground(Qt::white);
  const bool printed = geometry.textSize > 0;
  const QFont textFont = TextFont(plot, geometry, 0, geometry.textSize);
  const QFont noteFont = TextFont(plot, geometry, 8, geometry.textSize);

  plot.plotLayout()->insertRow(0);
  const QFont titleFont = TextFont(plot, geometry, 11, 9, true);
  auto* title =
      new QCPTextElement(&plot,
                         Wrapped(figure.title, titleFont, TextWidth(figure, titleFont, geometry))
                             .join(QLatin1Char('\n')),
                         titleFont);
  plot.plotLayout()->addElement(0, 0, title);
  if (!figure.notes.empty()) {
    plot.plotLayout()->insertRow(1);
    auto* caption = new QCPTextElement(
        &plot, NoteLines(figure, noteFont, geometry).join(QLatin1Char('\n')), noteFont);
    caption->setObjectName(QStringLiteral("notes"));
    caption->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
    plot.plotLayout()->addElement(1, 0, caption);
  }
  const int mainRow = plot.plotLayout()->rowCount() - 1;
  if (printed) {
    for (QCPAxis* axis : {plot.xAxis, plot.yAxis, plot.xAxis2, plot.yAxis2}) {
      StyleAxis(axis, textFont);
    }
    plot.legend->setFont(textFont);
  }

  plot.xAxis->setLabel(QString::fromStdString(figure.x.label));
  plot.yAxis->setLabel(QString::fromStdString(figure.y.label));
  plot.xAxis->setRange(figure.x.min, figure.x.max);
  plot.yAxis->setRange(figure.y.min, figure.y.max);
  // A frame on all four sides, ticks without labels on the far ones.
  plot.xAxis2->setVisible(true);
  plot.yAxis2->setVisible(true);
  plot.xAxis2->setTickLabels(false);
  plot.yAxis2->setTickLabels(false);
  QObject::connect(plot.xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot.xAxis2,
                   qOverload<const QCPRange&>(&QCPAxis::setRange));
  QObject::connect(plot.yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot.yAxis2,
                   qOverload<const QCPRange&>(&QCPAxis::setRange));
  plot.xAxis2->setRange(plot.xAxis->range());
  plot.yAxis2->setRange(plot.yAxis->range());

  if (figure.field) {
    const ColourField& f = *figure.field;
    auto* map = new QCPColorMap(plot.xAxis, plot.yAxis);
    const int nx = static_cast<int>(f.x.size());
    const int ny = static_cast<int>(f.y.size());
    map->data()->setSize(nx, ny);
    // The first and last cells centred on the first and last nodes: every
    // cell's edges lie half-way between its node and the next.
    map->data()->setRange(QCPRange(f.x.front(), f.x.back()), QCPRange(f.y.front(), f.y.back()));
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        map->data()->setCell(i, j, f.values[static_cast<std::size_t>(j) * f.x.size() + i]);
      }
    }
    map->setInterpolate(false);
    map->setTightBoundary(false);
    map->setGradient(ViridisGradient());

    auto* scale = new QCPColorScale(&plot);
    scale->setType(QCPAxis::atRight);
    scale->axis()->setLabel(QString::fromStdString(f.label));
    if (printed) {
      StyleAxis(scale->axis(), textFont);
    }

    plot.plotLayout()->addElement(mainRow, 1, scale);
    // The map takes its gradient from the scale it is given.
    map->setColorScale(scale);
    scale->setGradient(ViridisGradient());
    map->setDataRange(QCPRange(f.min, f.max));
    auto* margins = new QCPMarginGroup(&plot);
    plot.axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    scale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
  }

  // Each band as one closed outline, lower edge out and upper edge back,
  // filled half-transparent so that the curves and the grid show through.
  for (const Band& b : figure.bands) {
    auto* band = new QCPCurve(plot.xAxis, plot.yAxis);
    band->setName(QString::fromStdString(b.name));
    QVector<double> xs(b.x.begin(), b.x.end());
    QVector<double> ys(b.lower.begin(), b.lower.end());
    for (std::size_t k = b.x.size(); k-- > 0;) {
      xs.push_back(b.x[k]);
      ys.push_back(b.upper[k]);
    }
    band->setData(xs, ys);
    QColor fill = ToQColor(b.colour);
    fill.setAlpha(70);
    band->setPen(QPen(fill, 0.0));
    band->setBrush(fill);
  }

  for (const Series& s : figure.series) {
    auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
    curve->setName(QString::fromStdString(s.name));
    curve->setData(ToVector(s.x), ToVector(s.y));
    QPen pen(ToQColor(s.colour), geometry.lineWidth, ToPenStyle(s.style));
    pen.setCapStyle(Qt::FlatCap);
    curve->setPen(pen);
    if (!s.line) {
      curve->setLineStyle(QCPCurve::lsNone);
    }
    if (s.markers) {
      const double size = printed ? 0.6 * geometry.textSize : 6.0;
      if (s.marker == Marker::Cross) {
        QPen cross(ToQColor(s.colour), geometry.lineWidth);
        curve->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ssCross, cross, QBrush(), 1.5 * size));
      } else {
        curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, ToQColor(s.colour),
                                               ToQColor(s.colour), size));
      }
    }
  }

  // The regions a warning concerns: hatched over what they cover, framed,
  // with their note at the top left on screen.
  for (const MarkedRegion& r : figure.regions) {
    auto* rect = new QCPItemRect(&plot);
    rect->topLeft->setCoords(r.x0, r.y1);
    rect->bottomRight->setCoords(r.x1, r.y0);
    const QColor ink(40, 40, 40);
    rect->setPen(QPen(ink, 0.0, Qt::DashLine));
    // Half-transparent, so that the colours under the hatching still read.
    rect->setBrush(QBrush(QColor(0, 0, 0, 110), Qt::BDiagPattern));
    rect->setClipToAxisRect(true);
    // The note inside the region on screen only: on paper the region is
    // too small for it, and the notes under the title say what is hatched.
    if (printed) {
      continue;
    }
    auto* note = new QCPItemText(&plot);
    note->position->setCoords(r.x0, r.y1);
    note->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setText(QString::fromStdString(r.note));
    note->setFont(noteFont);
    note->setColor(ink);
    note->setBrush(QColor(255, 255, 255, 220));
    note->setPadding(QMargins(2, 1, 2, 1));
    note->setClipToAxisRect(true);
  }

  if (!figure.series.empty() || !figure.bands.empty()) {
    PlaceLegend(figure, plot, printed);
  }
  plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
}

void LayOutFigure(const Figure& figure, QCustomPlot& plot, const FigureGeometry& geometry) {
  const int w = geometry.width;
  const int h = geometry.height;
  plot.resize(w, h);
  DrawFigure(figure, plot, geometry);
  UpdateLayout(plot);
  if (geometry.textSize <= 0) {
    return;  // the screen's size is the window's or the file's
  }
  // A printed figure grows by the title's lines beyond the first, the notes
  // and a legend below the axes, so that they never squeeze the plot.
  double extra = 0.0;
  for (int k = 0; k < plot.plotLayout()->rowCount(); ++k) {
    QCPLayoutElement* e = plot.plotLayout()->element(k, 0);
    if (e == nullptr || e == plot.axisRect()) {
      continue;
    }
    extra += e->minimumOuterSizeHint().height() + plot.plotLayout()->rowSpacing();
    if (auto* text = qobject_cast<QCPTextElement*>(e); text != nullptr && k == 0) {
      extra -= QFontMetricsF(text->font()).height() + text->margins().top() +
               text->margins().bottom() + plot.plotLayout()->rowSpacing();
    }
  }
  plot.resize(w, h + static_cast<int>(std::ceil(std::max(0.0, extra))));
  UpdateLayout(plot);
  // A vertical axis label longer than the axes are high, in two lines or more.
  for (QCPAxis* axis : {plot.yAxis}) {
    const QFontMetricsF metrics(axis->labelFont());
    const double height = plot.axisRect()->rect().height();
    if (metrics.horizontalAdvance(axis->label()) > height) {
      axis->setLabel(
          Wrapped(axis->label().toStdString(), axis->labelFont(), height).join(QLatin1Char('\n')));
      UpdateLayout(plot);
    }
  }
}

QCPColorScale* ColourScaleOf(const QCustomPlot& plot) {
  for (int k = 0; k < plot.plotLayout()->elementCount(); ++k) {
    if (auto* scale = qobject_cast<QCPColorScale*>(plot.plotLayout()->elementAt(k))) {
      return scale;
    }
  }
  return nullptr;
}

namespace {

QString Save(const Figure& figure, const QString& path, FigureFormat format,
             const FigureGeometry& geometry) {
  QCustomPlot plot;
  LayOutFigure(figure, plot, geometry);
  const int w = plot.width();
  const int h = plot.height();
  // Say why a file cannot be written, which QCustomPlot does not.
  QFile probe(path);
  if (!probe.open(QIODevice::WriteOnly)) {
    return QStringLiteral("cannot write %1: %2").arg(path, probe.errorString());
  }
  probe.close();
  const bool saved =
      format == FigureFormat::Png
          ? plot.savePng(path, w, h, geometry.pngScale, 80,
                         geometry.dotsPerInch > 0 ? geometry.dotsPerInch : -1, QCP::ruDotsPerInch)
          : plot.savePdf(path, w, h, QCP::epAllowCosmetic, QStringLiteral("flightleak"),
                         QString::fromStdString(figure.title));
  if (!saved || QFileInfo(path).size() == 0) {
    return QStringLiteral("cannot write %1").arg(path);
  }
  return {};
}

}  // namespace

QString SaveFigure(const Figure& figure, const QString& path, FigureFormat format, int width,
                   int height) {
  FigureGeometry geometry = GeometryOf(FigureSize::Screen);
  geometry.width = static_cast<int>(width / geometry.pngScale);
  geometry.height = static_cast<int>(height / geometry.pngScale);
  return Save(figure, path, format, geometry);
}

QString SaveFigure(const Figure& figure, const QString& path, FigureFormat format,
                   FigureSize size) {
  return Save(figure, path, format, GeometryOf(size));
}

}  // namespace flightleak::figures
