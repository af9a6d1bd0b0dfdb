// The look shared by the two windows: the font, the placing of label texts,
// and the pictures (the viscosity formula, the sketch of the clearance, the
// glyphs of the buttons and the application icon), all drawn with QPainter so
// that they stay sharp at any screen scale.
#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace flightleak::gui {

// The window font at the given height in pixels: the Japanese proportional
// Gothic where the machine has it, otherwise a Japanese-capable sans-serif,
// otherwise the default sans-serif.
QFont WindowFont(int pixelSize);

// The box of a one-line label whose text starts at (left, top) in the window
// font's layout. Tops are those of the Japanese Gothic, whose baseline lies
// 0.86 of the pixel size below the top; another font is moved so that its
// baseline lies there too, and the box is as tall as the font's line.
QRect LabelBox(const QFont& font, int left, int top, int width);

// ln eta = a0 + a1 ln gamma' + ... typeset as black text on a light ground,
// scaled to fit `area`.
void PaintViscosityFormula(QPainter& painter, const QRectF& area);

// Cross-section of the clearance between barrel and flight land on a pale
// yellow ground, scaled to fit `area`.
void PaintClearanceSketch(QPainter& painter, const QRectF& area);

QIcon ApplicationIcon();
// The folder list's icons: an open folder for the folders of the opened path,
// a closed one for the folders merely listed.
QIcon OpenFolderIcon();
QIcon ClosedFolderIcon();
QIcon OkGlyph();
QIcon CloseGlyph();

// A fixed picture: repaints itself with one of the painters above.
class PictureBox : public QWidget {
 public:
  using Painter = void (*)(QPainter&, const QRectF&);
  PictureBox(Painter painter, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Painter painter_;
};

}  // namespace flightleak::gui
