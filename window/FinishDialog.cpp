#include "window/FinishDialog.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "window/WindowArt.h"

namespace flightleak::gui {

namespace {

constexpr char kCredit[] = "flightleak project";
constexpr char kReleaseDate[] = "2026-12-15";

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int pixelSize) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(WindowFont(pixelSize));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

// Puts `label` in the box (x, y, w, h) as the window font lays it out. A text
// wider than the box widens it about the same centre, as far as the parent
// allows; beyond that the font is made smaller. So nothing is cut off,
// whatever font the machine has.
void Place(QLabel* label, int x, int y, int w, int h) {
  const QRect room = label->parentWidget()->contentsRect().adjusted(2, 0, -2, 0);
  QFont font = label->font();
  while (font.pixelSize() > 8 &&
         QFontMetrics(font).horizontalAdvance(label->text()) + 2 > room.width()) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  label->setFont(font);
  const int needed = QFontMetrics(font).horizontalAdvance(label->text()) + 2;
  if (needed > w) {
    x = std::max(room.left(), std::min(x - (needed - w) / 2, room.right() + 1 - needed));
    w = needed;
  }
  QRect box = LabelBox(font, x, y, w);
  box.setHeight(std::max(h, box.height()));
  label->setGeometry(box);
}

}  // namespace

FinishDialog::FinishDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FinishForm"));
  setWindowTitle(QStringLiteral("Finsh"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowIcon(ApplicationIcon());
  setFont(WindowFont(12));
  setFixedSize(301, 179);
  setModal(true);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setGeometry(16, 16, 265, 49);

  QLabel* message =
      MakeLabel(panel, "Label1", QStringLiteral("Calculation is successfully finished !"), 16);
  QPalette blue = message->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  message->setPalette(blue);
  Place(message, 11, 16, 238, 16);

  Place(MakeLabel(this, "Label3", QString::fromLatin1(kCredit), 16), 112, 80, 81, 16);
  Place(MakeLabel(this, "Label2", QString::fromLatin1(kReleaseDate), 15), 122, 104, 54, 15);

  auto* ok = new QPushButton(OkGlyph(), QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("BitBtn1"));
  ok->setGeometry(112, 136, 73, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void FinishDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen, not on the main window.
  if (const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
    const QRect frame = frameGeometry();
    const QPoint centre = shown->availableGeometry().center();
    move(centre.x() - frame.width() / 2, centre.y() - frame.height() / 2);
  }
}

}  // namespace flightleak::gui
