// Drawing a figure with QCustomPlot, on screen or into a file. Only this code
// and the windows see Qt; what is drawn is decided in FigureData.h.
#pragma once

#include <QString>

#include "figures/FigureData.h"
#include "figures/FigureFiles.h"

class QCustomPlot;
class QCPColorScale;

namespace flightleak::figures {

// Draws `figure` on an empty plot: title, axes with their labels and ranges,
// every series with its legend entry, and the colour field with a colour
// scale whose range is the field's.
void DrawFigure(const Figure& figure, QCustomPlot& plot);

// The colour scale of a plot drawn by DrawFigure, nullptr when it has none.
QCPColorScale* ColourScaleOf(const QCustomPlot& plot);

// Draws `figure` into a PNG of width x height pixels or a PDF page of that
// size in points, on a plot of its own. Needs a QApplication. Returns the
// error text, empty on success.
QString SaveFigure(const Figure& figure, const QString& path, FigureFormat format, int width,
                   int height);

}  // namespace flightleak::figures
