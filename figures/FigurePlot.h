// Drawing a figure with QCustomPlot, on screen or into a file. Only this code
// and the windows see Qt; what is drawn is decided in FigureData.h.
#pragma once

#include <QString>

#include "figures/FigureData.h"
#include "figures/FigureFiles.h"

class QCustomPlot;
class QCPColorScale;

namespace flightleak::figures {

// Draws `figure` on an empty plot: title and notes under it, axes with their
// labels and ranges, every series with its legend entry, the colour field
// cell by cell (no interpolation) with a colour scale whose range is the
// field's, and the marked regions hatched, each with its note on screen (on
// paper the notes under the title say what is hatched). The text and line
// sizes are those of `geometry`; the title and notes are broken into lines
// that fit its width. The legend stands inside the axes in the figure's
// corner, or the first other one where it covers no curve (measured at the
// plot's present size); below the axes, in as many columns as fit, when it
// covers a curve in every corner, has more than six entries, or on paper.
void DrawFigure(const Figure& figure, QCustomPlot& plot,
                const FigureGeometry& geometry = GeometryOf(FigureSize::Screen));

// Draws `figure` on an empty `plot` as SaveFigure does at `geometry`: the
// plot sized to the page (a printed page taller by the title's lines, the
// notes and a legend below the axes) and laid out, so that every element's
// rect is where it is drawn.
void LayOutFigure(const Figure& figure, QCustomPlot& plot, const FigureGeometry& geometry);

// Whether the legend of a laid-out plot covers a point of a curve or a
// stretch of its line.
bool LegendCoversData(QCustomPlot& plot);

// The colour scale of a plot drawn by DrawFigure, nullptr when it has none.
QCPColorScale* ColourScaleOf(const QCustomPlot& plot);

// Draws `figure` into a PNG of width x height pixels or a PDF page of that
// size in points, on a plot of its own, with the screen's text. Needs a
// QApplication. Returns the error text, empty on success.
QString SaveFigure(const Figure& figure, const QString& path, FigureFormat format, int width,
                   int height);

// Draws `figure` at `size` (GeometryOf): a PDF page of its size in points, a
// PNG of its pixels that states its resolution.
QString SaveFigure(const Figure& figure, const QString& path, FigureFormat format, FigureSize size);

}  // namespace flightleak::figures
