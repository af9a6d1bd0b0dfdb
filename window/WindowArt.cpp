/*
 * Draws vector pictures and measures text for widgets, keeping all geometry in fixed design units
 * that a painter transform or a fitted font size maps to pixels. Formula text is a list of pieces
 * that one routine both measures and draws, so fitting and drawing share the same widths. Icons go
 * through a function pointer: a drawing routine on a 16 by 16 grid is run once per pixel size and
 * the results are collected in one icon. PictureBox uses the same idea for whole pictures, calling
 * its stored painter on every paint event. Fonts and pixmaps need a running QGuiApplication, so
 * calls must come after it is created.
 */
#include "window/WindowArt.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <vector>

namespace flightleak::gui {

namespace {

// --- fonts -----------------------------------------------------------------

QString WindowFontFamily() {
  // The lookup runs once, at the first call, and its result is kept for the life of the process,
  // so a font installed later is not noticed. An empty string means that none of the candidates is
  // present, which WindowFont tests for.
  static const QString family = [] {
    // The order is the preference: the first family present wins. The same Gothic is asked for
    // under its Japanese and its English name, because the name a system lists can depend on its
    // language.
    for (const QString& name : {QStringLiteral(u"ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                                QStringLiteral("Noto Sans CJK JP")}) {
      if (QFontDatabase::hasFamily(name)) {
        return name;
      }
    }
    return QString();
  }();
  return family;
}

// --- typeset formulas -----------------------------------------------------

enum class Shift { None, Sub, Sup };

// One run of text in a single style. Typeset places pieces strictly side by side, so a subscript
// or superscript is its own piece after the letter it belongs to, and a Sub followed by a Sup
// would not stack.
struct Piece {
  QString text;
  bool italic = false;
  Shift shift = Shift::None;
  bool dotAbove = false;  // the dot of a rate, as over gamma
};

Piece Roman(const QString& text) {
  return {text, false, Shift::None, false};
}
Piece Var(const QString& text) {
  return {text, true, Shift::None, false};
}
Piece Rate(const QString& text) {
  return {text, true, Shift::None, true};
}
Piece Sub(const QString& text) {
  return {text, false, Shift::Sub, false};
}
Piece Sup(const QString& text) {
  return {text, false, Shift::Sup, false};
}

// The families are tried in order, with the serif hint for when none of them is there. The size is
// held to at least 1 because Qt rejects a pixel size of zero or less.
QFont MathFont(int pixelSize, bool italic) {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("Times New Roman"),
                    QStringLiteral("Noto Serif CJK JP")});
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(std::max(1, pixelSize));
  font.setItalic(italic);
  return font;
}

// Script size rounded to whole pixels: 12 gives 8.16, so 8, and 10 gives 6.8, so 7. The rounding
// means that widths do not grow exactly in proportion to the size.
int ScriptSize(int size) {
  return static_cast<int>(std::lround(size * 0.68));
}

// Lays out `pieces` with its baseline starting at `origin` and draws them when
// `painter` is given. Returns the advance width.
double Typeset(QPainter* painter, QPointF origin, const std::vector<Piece>& pieces, int size) {
  double x = origin.x();
  for (const Piece& piece : pieces) {
    const bool script = piece.shift != Shift::None;
    const QFont font = MathFont(script ? ScriptSize(size) : size, piece.italic);
    const QFontMetricsF metrics(font);
    // Screen y grows downwards, so a positive rise lowers the text. At size 12 a subscript drops
    // by 2.64 and a superscript climbs by 5.04. Both are taken from the full size, not from the
    // smaller script size.
    const double rise = piece.shift == Shift::Sub   ? 0.22 * size
                        : piece.shift == Shift::Sup ? -0.42 * size
                                                    : 0.0;
    const double width = metrics.horizontalAdvance(piece.text);
    if (painter != nullptr) {
      painter->setFont(font);
      painter->drawText(QPointF(x, origin.y() + rise), piece.text);
      if (piece.dotAbove) {
        // Centre of an italic letter leans right as it rises.
        const double top = origin.y() - metrics.xHeight() - 0.2 * size;
        // The lower bound keeps the dot visible in small text: at size 12 the product is 0.66 and
        // 0.7 is used instead, while at 20 it is 1.1.
        const double radius = std::max(0.7, 0.055 * size);
        const QColor ink = painter->pen().color();
        // The dot needs a brush and no pen, so the state is saved around it; otherwise the next
        // piece would be drawn without a pen and vanish.
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        painter->drawEllipse(QPointF(x + 0.6 * width, top), radius, radius);
        painter->restore();
      }
    }
    x += width;
  }
  return x - origin.x();
}

// The largest whole pixel size at which `pieces` fit into `box`, and the text
// drawn there centred.
void TypesetCentred(QPainter& painter, const QRectF& box, const std::vector<Piece>& pieces) {
  constexpr int kProbe = 100;
  // Measuring pass without a painter at a large size, where rounding matters little. A formula
  // 1000 wide at the probe size in a box 250 wide gives a scale of 0.25, hence size 25 if the
  // height allows it.
  const double probeWidth = Typeset(nullptr, {}, pieces, kProbe);
  const QFontMetricsF probe(MathFont(kProbe, false));
  // Room above for superscripts and below for subscripts.
  const double probeHeight = probe.ascent() + 0.3 * kProbe + probe.descent();
  const double scale = std::min(box.width() / probeWidth, box.height() / probeHeight);
  // Rounding down keeps the text inside the box. The minimum of 6 overrides the fit, so in a very
  // small box the text can run past the edges.
  const int size = std::max(6, static_cast<int>(std::floor(kProbe * scale)));
  // Measured again at the final size rather than scaled from the probe, since script sizes are
  // rounded and the centring depends on the true width.
  const double width = Typeset(nullptr, {}, pieces, size);
  const QFontMetricsF metrics(MathFont(size, false));
  // Half of ascent minus descent puts the middle of the line on the middle of the box. The extra
  // 0.05 of the size, 1 pixel at size 20, lowers the text a little, which leaves more room for the
  // raised exponents.
  const double baseline =
      box.center().y() + (metrics.ascent() - metrics.descent()) / 2.0 + 0.05 * size;
  Typeset(&painter, {box.center().x() - width / 2.0, baseline}, pieces, size);
}

// --- line art ---------------------------------------------------------------

void ArrowHead(QPainter& painter, QPointF tip, QPointF from, double length = 5.0) {
  const QPointF d = tip - from;
  const double norm = std::hypot(d.x(), d.y());
  // Coinciding points have no direction, and dividing by the zero length would give invalid
  // coordinates, so no head is drawn.
  if (norm <= 0.0) {
    return;
  }
  const QPointF u = d / norm;
  const QPointF n(-u.y(), u.x());
  // The head is a triangle with its point exactly on the tip: with the default length of 5 the
  // base lies 5 units back and is 3.8 wide, 1.9 to each side of the shaft.
  const QPointF base = tip - u * length;
  const double half = length * 0.38;
  // The fill colour is set for the head alone. If the brush stayed set, paths stroked afterwards
  // by the caller would be filled as well.
  painter.save();
  painter.setBrush(painter.pen().color());
  painter.drawPolygon(QPolygonF({tip, base + n * half, base - n * half}));
  painter.restore();
}

void Arrow(QPainter& painter, QPointF from, QPointF to) {
  painter.drawLine(from, to);
  ArrowHead(painter, to, from);
}

void DimensionArrow(QPainter& painter, QPointF a, QPointF b) {
  painter.drawLine(a, b);
  ArrowHead(painter, a, b);
  ArrowHead(painter, b, a);
}

// Diagonal section lines inside `outline`.
void Hatch(QPainter& painter, const QPainterPath& outline, double spacing) {
  // The clip would otherwise stay in force and cut off everything drawn after the hatching.
  painter.save();
  painter.setClipPath(outline, Qt::IntersectClip);
  const QRectF r = outline.boundingRect();
  // Each line climbs to the right at 45 degrees, so the first starts one full height left of the
  // outline for its upper end to reach the top left corner. For the wall, 16 high from x = 6, that
  // is x = -10. The spacing must be positive, or the loop would not end.
  for (double x = r.left() - r.height(); x < r.right(); x += spacing) {
    painter.drawLine(QPointF(x, r.bottom()), QPointF(x + r.height(), r.top()));
  }
  painter.restore();
}

void Label(QPainter& painter, QPointF origin, const std::vector<Piece>& pieces, int size = 12) {
  Typeset(&painter, origin, pieces, size);
}

// Runs a routine that thinks in a 16 by 16 grid on a pixmap of any size: at 24 pixels one unit
// becomes 1.5 pixels, pen widths included. The transparent fill comes first because a new pixmap
// has undefined contents.
QPixmap Glyph(int size, void (*draw)(QPainter&)) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 16.0, size / 16.0);
  draw(painter);
  return pixmap;
}

// Each size is drawn afresh from the vector shapes instead of being resampled from one bitmap, and
// QIcon then picks the size that suits the request.
QIcon IconOf(void (*draw)(QPainter&)) {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    icon.addPixmap(Glyph(size, draw));
  }
  return icon;
}

void DrawCheckMark(QPainter& painter) {
  QPen pen(QColor(0, 128, 0), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.0, 12.5), QPointF(13.5, 3.5)}));
}

void DrawExitDoor(QPainter& painter) {
  painter.setPen(QPen(QColor(90, 60, 20), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(6.5, 1.5, 8, 13));  // door frame
  painter.setBrush(QColor(200, 150, 70));
  // The door leaf hangs on the left side of the frame. Its free edge is shifted down by 2 units at
  // the top and 1 at the bottom, which makes it look swung open. It is painted after the frame so
  // that it covers part of it.
  painter.drawPolygon(
      QPolygonF({QPointF(6.5, 1.5), QPointF(11.5, 3.5), QPointF(11.5, 15.5), QPointF(6.5, 14.5)}));
  QPen arrow(QColor(0, 128, 0), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(arrow);
  painter.drawLine(QPointF(1.0, 8.0), QPointF(5.5, 8.0));
  painter.drawPolyline(QPolygonF({QPointF(3.5, 5.8), QPointF(5.8, 8.0), QPointF(3.5, 10.2)}));
}

// A screw in its barrel, the melt leaking over a flight.
void DrawApplicationIcon(QPainter& painter) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 250, 215));
  painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2.5, 2.5);
  // barrel walls
  painter.setBrush(QColor(90, 100, 120));
  painter.drawRect(QRectF(0.5, 1.5, 15, 2.2));
  painter.drawRect(QRectF(0.5, 12.3, 15, 2.2));
  // screw root and flights
  painter.setBrush(QColor(150, 160, 175));
  painter.drawRect(QRectF(0.5, 7.0, 15, 2.0));
  painter.setBrush(QColor(60, 80, 150));
  // The flights run from 4.4 to 11.6, while the walls end at 3.7 and begin at 12.3, so a gap of
  // 0.7 remains on both sides. Changing either pair of numbers changes that gap.
  for (const double x : {2.0, 7.0, 12.0}) {
    painter.drawPolygon(QPolygonF(
        {QPointF(x, 4.4), QPointF(x + 1.6, 4.4), QPointF(x + 2.6, 11.6), QPointF(x + 1.0, 11.6)}));
  }
  // the leakage over a flight land
  QPen flow(QColor(200, 30, 30), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(flow);
  // The line passes above the middle flight, whose top edge spans 7.0 to 8.6. It stops at 9.5,
  // underneath the arrow head that is painted next.
  painter.drawLine(QPointF(4.5, 4.2), QPointF(9.5, 4.2));
  painter.setBrush(QColor(200, 30, 30));
  painter.drawPolygon(QPolygonF({QPointF(11.0, 4.2), QPointF(9.0, 3.1), QPointF(9.0, 5.3)}));
}

}  // namespace

// An empty family is not passed on; the style hint then leaves the choice to Qt. The size must be
// positive and is set in pixels, which LabelBox relies on.
QFont WindowFont(int pixelSize) {
  QFont font;
  const QString family = WindowFontFamily();
  if (!family.isEmpty()) {
    font.setFamily(family);
  } else {
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPixelSize(pixelSize);
  return font;
}

// The font must have its size set in pixels, since pixelSize() returns -1 for one set in points.
// With size 12 and top 100 the baseline is 100 + 10 = 110; a font with an ascent of 12 then gets a
// box starting at 98, above the given top.
QRect LabelBox(const QFont& font, int left, int top, int width) {
  const QFontMetrics metrics(font);
  const int baseline = top + static_cast<int>(std::lround(0.86 * font.pixelSize()));
  return {left, baseline - metrics.ascent(), width, metrics.height()};
}

void PaintViscosityFormula(QPainter& painter, const QRectF& area) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Covers the whole area, not just the inset text box, because PictureBox promises Qt that each
  // pixel is painted.
  painter.fillRect(area, Qt::white);
  painter.setPen(Qt::black);
  const QString eta = QString(QChar(0x03B7));
  const QString gamma = QString(QChar(0x03B3));
  const std::vector<Piece> formula{
      Roman("ln "), Var(eta),       Roman(" = "),  Var("a"),    Sub("0"),     Roman(" + "),
      Var("a"),     Sub("1"),       Roman(" ln "), Rate(gamma), Roman(" + "), Var("a"),
      Sub("11"),    Roman(" (ln "), Rate(gamma),   Roman(")"),  Sup("2"),     Roman(" + "),
      Var("a"),     Sub("2"),       Roman(" "),    Var("T"),    Roman(" + "), Var("a"),
      Sub("22"),    Roman(" "),     Var("T"),      Sup("2"),    Roman(" + "), Var("a"),
      Sub("12"),    Roman(" ln "),  Rate(gamma),   Roman(" "),  Var("T")};
  TypesetCentred(painter, area.adjusted(4, 1, -4, -1), formula);
  painter.restore();
}

void PaintClearanceSketch(QPainter& painter, const QRectF& area) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Filled before the transform below, while `area` is still in the painter's own coordinates, so
  // the margins beside the scaled sheet are coloured too.
  painter.fillRect(area, QColor(255, 255, 204));

  // Drawn on a 256 x 168 sheet, scaled to the area and centred in it.
  constexpr double kWidth = 256.0;
  constexpr double kHeight = 168.0;
  // The smaller ratio keeps the proportions. An area of 512 x 252 gives min(2, 1.5) = 1.5, so the
  // sheet takes 384 x 252 and starts 64 from the left. Translating before scaling keeps that
  // offset in unscaled units.
  const double scale = std::min(area.width() / kWidth, area.height() / kHeight);
  painter.translate(area.center().x() - scale * kWidth / 2.0,
                    area.center().y() - scale * kHeight / 2.0);
  painter.scale(scale, scale);

  const QPen thin(Qt::black, 0.8);
  const QPen outline(Qt::black, 1.4);
  constexpr double kBarrel = 40.0;  // barrel surface
  constexpr double kFlight = 92.0;  // flight surface, origin of y
  constexpr double kLandLeft = 78.0;
  constexpr double kLandRight = 198.0;
  constexpr double kCut = 136.0;  // where the drawing of the flight stops

  // Barrel: a hatched wall moving to the right.
  QPainterPath wall;
  wall.addRect(QRectF(6, 24, 244, kBarrel - 24));
  painter.setPen(thin);
  // Hatching goes first so that the heavier outline lies on top of the line ends.
  Hatch(painter, wall, 7.0);
  painter.setPen(outline);
  painter.drawLine(QPointF(6, kBarrel), QPointF(250, kBarrel));
  painter.setPen(thin);
  Label(painter, QPointF(86, 16),
        {Var("V"), Sub("H"), Roman(" = \u03C0 "), Var("N"), Roman(" "), Var("D"), Sub("b")});
  Arrow(painter, QPointF(180, 12), QPointF(238, 12));

  // Flight land: a hatched block whose flanks turn down at both ends.
  QPainterPath land;
  land.moveTo(52, kCut);
  // The second control point is level with the end point, so the flank runs into the flat land
  // without a kink. The right flank mirrors this one about x = 138; move both together.
  land.cubicTo(58, 110, 64, kFlight, kLandLeft, kFlight);
  land.lineTo(kLandRight, kFlight);
  land.cubicTo(212, kFlight, 218, 110, 224, kCut);
  // The clip for the hatching uses a closed copy, while the open path is stroked below. That
  // leaves the cut without a solid edge, and a dashed line marks it instead.
  QPainterPath landArea = land;
  landArea.closeSubpath();
  painter.setPen(thin);
  Hatch(painter, landArea, 7.0);
  painter.setPen(outline);
  painter.drawPath(land);
  painter.setPen(QPen(Qt::black, 0.6, Qt::DashLine));
  painter.drawLine(QPointF(40, kCut), QPointF(236, kCut));

  // Land length l, under the block.
  painter.setPen(thin);
  painter.drawLine(QPointF(kLandLeft, kCut + 2), QPointF(kLandLeft, 154));
  painter.drawLine(QPointF(kLandRight, kCut + 2), QPointF(kLandRight, 154));
  DimensionArrow(painter, QPointF(kLandLeft, 149), QPointF(kLandRight, 149));
  Label(painter, QPointF((kLandLeft + kLandRight) / 2.0 - 2, 164), {Var("l")});

  // Gap height H, at the right.
  painter.drawLine(QPointF(kLandRight + 6, kFlight), QPointF(244, kFlight));
  DimensionArrow(painter, QPointF(236, kBarrel), QPointF(236, kFlight));
  Label(painter, QPointF(240, (kBarrel + kFlight) / 2.0 + 4), {Var("H")}, 11);

  // Coordinates: origin level with the flight surface.
  constexpr double kOriginX = 16.0;
  Arrow(painter, QPointF(kOriginX, kFlight), QPointF(kOriginX, kFlight - 40));
  Arrow(painter, QPointF(kOriginX, kFlight), QPointF(kOriginX + 34, kFlight));
  Label(painter, QPointF(kOriginX + 4, kFlight - 32), {Var("y")});
  Label(painter, QPointF(kOriginX + 30, kFlight + 12), {Var("x")});
  Label(painter, QPointF(kOriginX - 11, kFlight + 11), {Roman("0")}, 10);

  // Velocity across the gap: zero at the flight, the barrel speed at the barrel.
  constexpr double kProfileX = 104.0;
  constexpr double kBarrelSpeed = 64.0;
  // Here eta is the relative height in the gap, 0 at the flight and 1 at the barrel. The factor
  // makes the curve bulge beyond a straight line yet still end at the full speed: 0.2 gives 17.4
  // instead of 12.8, and 1 gives exactly 64.
  const auto speed = [](double eta) { return kBarrelSpeed * eta * (1.45 - 0.45 * eta); };
  painter.drawLine(QPointF(kProfileX, kFlight), QPointF(kProfileX, kBarrel));
  // Starts at 1 because the speed at the flight surface is zero and that arrow would have no
  // length.
  for (int k = 1; k <= 5; ++k) {
    const double eta = k / 5.0;
    const double y = kFlight - eta * (kFlight - kBarrel);
    Arrow(painter, QPointF(kProfileX, y), QPointF(kProfileX + speed(eta), y));
  }
  QPainterPath curve;
  curve.moveTo(kProfileX, kFlight);
  // Uses the same function as the arrows, so the curve passes through their tips; step 8 of 40 is
  // the first arrow's height, 0.2.
  for (int k = 1; k <= 40; ++k) {
    const double eta = k / 40.0;
    curve.lineTo(kProfileX + speed(eta), kFlight - eta * (kFlight - kBarrel));
  }
  // drawPath fills with the current brush, which would close the curve with a straight edge and
  // cover the arrows.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 1.0));
  painter.drawPath(curve);

  painter.restore();
}

namespace {

// Built during static initialisation, before main. QColor allows that, whereas a font or pixmap
// constant here would need the application object first.
const QColor kFolderEdge(128, 96, 16);
const QColor kFolderBack(224, 184, 64);
const QColor kFolderFront(248, 216, 112);

// A closed folder: a tab and a flat front.
void DrawClosedFolder(QPainter& painter) {
  painter.setPen(QPen(kFolderEdge, 1.0));
  painter.setBrush(kFolderBack);
  painter.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6.0, 3.5), QPointF(7.5, 5.0),
                                 QPointF(14.5, 5.0), QPointF(14.5, 13.5), QPointF(1.5, 13.5)}));
  painter.setBrush(kFolderFront);
  painter.drawRect(QRectF(1.5, 6.5, 13.0, 7.0));
}

// An open folder: the back with a white sheet in it and the front tilted
// open towards the viewer.
void DrawOpenFolder(QPainter& painter) {
  painter.setPen(QPen(kFolderEdge, 1.0));
  painter.setBrush(kFolderBack);
  painter.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6.0, 3.5), QPointF(7.5, 5.0),
                                 QPointF(13.5, 5.0), QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(3.5, 6.0, 8.0, 5.0));
  painter.setBrush(kFolderFront);
  // The order back, sheet, front matters: this front starts at 8.5 and hides the lower half of the
  // sheet, which ends at 11. The back is 1 unit narrower than that of the closed folder, leaving
  // room for the front to lean out to 15.5 within the grid.
  painter.drawPolygon(
      QPolygonF({QPointF(1.5, 13.5), QPointF(4.0, 8.5), QPointF(15.5, 8.5), QPointF(13.5, 13.5)}));
}

}  // namespace

// This and the icon functions below render all six sizes on every call, so a caller that needs an
// icon repeatedly does better to keep it.
QIcon ApplicationIcon() {
  return IconOf(&DrawApplicationIcon);
}
QIcon OpenFolderIcon() {
  return IconOf(&DrawOpenFolder);
}
QIcon ClosedFolderIcon() {
  return IconOf(&DrawClosedFolder);
}
QIcon OkGlyph() {
  return IconOf(&DrawCheckMark);
}
QIcon CloseGlyph() {
  return IconOf(&DrawExitDoor);
}

// The attribute tells Qt not to erase the background before painting, so the given function must
// cover the whole rectangle it receives or stale pixels remain. The pointer is called without a
// test and must not be null.
PictureBox::PictureBox(Painter painter, QWidget* parent) : QWidget(parent), painter_(painter) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // Passes the full widget rectangle, not just the exposed part, so the picture is fitted to the
  // current size and follows a resize.
  painter_(painter, QRectF(rect()));
}

}  // namespace flightleak::gui
