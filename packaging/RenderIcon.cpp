// Build-time tool: writes the window's application icon as PNG files in the
// freedesktop icon-theme layout, DIR/NxN/apps/flightleak.png for each size N
// given, for the desktop entry. Runs on Qt's offscreen platform.
//
//   flightleak_render_icon DIR SIZE...
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <string>

#include "window/WindowArt.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
    return 1;
  }
  QGuiApplication app(argc, argv);
  const QIcon icon = flightleak::gui::ApplicationIcon();
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (int k = 2; k < argc; ++k) {
    const int size = std::stoi(argv[k]);
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    const QString file = folder + QStringLiteral("/flightleak.png");
    const QPixmap pixmap = icon.pixmap(QSize(size, size));
    if (pixmap.width() != size || !QDir().mkpath(folder) || !pixmap.save(file, "PNG")) {
      std::fprintf(stderr, "%s: could not write %s\n", argv[0], file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
