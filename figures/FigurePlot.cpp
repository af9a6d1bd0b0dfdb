#include "figures/FigurePlot.h"

#include <qcustomplot.h>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace flightleak::figures {

namespace {

// Files are drawn at half their pixel size and scaled up twice, so that text
// and lines keep the proportions they have on screen.
constexpr double kFileScale = 2.0;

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

}  // namespace

void DrawFigure(const Figure& figure, QCustomPlot& plot) {
  QLocale locale = figure.decimalSeparator == ',' ? QLocale(QLocale::German) : QLocale::c();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  plot.setLocale(locale);
  plot.setBackground(Qt::white);

  plot.plotLayout()->insertRow(0);
  auto* title = new QCPTextElement(&plot, QString::fromStdString(figure.title),
                                   QFont(plot.font().family(), 11, QFont::Bold));
  plot.plotLayout()->addElement(0, 0, title);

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
    map->data()->setRange(QCPRange(f.x.front(), f.x.back()), QCPRange(f.y.front(), f.y.back()));
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        map->data()->setCell(i, j, f.values[static_cast<std::size_t>(j) * f.x.size() + i]);
      }
    }
    map->setInterpolate(true);
    map->setGradient(ViridisGradient());

    auto* scale = new QCPColorScale(&plot);
    scale->setType(QCPAxis::atRight);
    scale->axis()->setLabel(QString::fromStdString(f.label));
    plot.plotLayout()->addElement(1, 1, scale);
    // The map takes its gradient from the scale it is given.
    map->setColorScale(scale);
    scale->setGradient(ViridisGradient());
    map->setDataRange(QCPRange(f.min, f.max));
    auto* margins = new QCPMarginGroup(&plot);
    plot.axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    scale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
  }

  for (const Series& s : figure.series) {
    auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
    curve->setName(QString::fromStdString(s.name));
    curve->setData(ToVector(s.x), ToVector(s.y));
    QPen pen(ToQColor(s.colour), 2.0, ToPenStyle(s.style));
    pen.setCapStyle(Qt::FlatCap);
    curve->setPen(pen);
    if (s.markers) {
      curve->setScatterStyle(
          QCPScatterStyle(QCPScatterStyle::ssCircle, ToQColor(s.colour), ToQColor(s.colour), 6));
    }
  }
  if (!figure.series.empty()) {
    plot.legend->setVisible(true);
    plot.legend->setBrush(QColor(255, 255, 255, 230));
    Qt::Alignment corner = Qt::AlignTop | Qt::AlignRight;
    switch (figure.legend) {
      case LegendCorner::TopLeft:
        corner = Qt::AlignTop | Qt::AlignLeft;
        break;
      case LegendCorner::BottomLeft:
        corner = Qt::AlignBottom | Qt::AlignLeft;
        break;
      case LegendCorner::BottomRight:
        corner = Qt::AlignBottom | Qt::AlignRight;
        break;
      case LegendCorner::TopRight:
        break;
    }
    plot.axisRect()->insetLayout()->setInsetAlignment(0, corner);
  }
  plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
}

QCPColorScale* ColourScaleOf(const QCustomPlot& plot) {
  for (int k = 0; k < plot.plotLayout()->elementCount(); ++k) {
    if (auto* scale = qobject_cast<QCPColorScale*>(plot.plotLayout()->elementAt(k))) {
      return scale;
    }
  }
  return nullptr;
}

QString SaveFigure(const Figure& figure, const QString& path, FigureFormat format, int width,
                   int height) {
  QCustomPlot plot;
  const int w = static_cast<int>(width / kFileScale);
  const int h = static_cast<int>(height / kFileScale);
  plot.resize(w, h);
  DrawFigure(figure, plot);
  // Say why a file cannot be written, which QCustomPlot does not.
  QFile probe(path);
  if (!probe.open(QIODevice::WriteOnly)) {
    return QStringLiteral("cannot write %1: %2").arg(path, probe.errorString());
  }
  probe.close();
  const bool saved =
      format == FigureFormat::Png
          ? plot.savePng(path, w, h, kFileScale, 80)
          : plot.savePdf(path, w, h, QCP::epAllowCosmetic, QStringLiteral("flightleak"),
                         QString::fromStdString(figure.title));
  if (!saved || QFileInfo(path).size() == 0) {
    return QStringLiteral("cannot write %1").arg(path);
  }
  return {};
}

}  // namespace flightleak::figures
