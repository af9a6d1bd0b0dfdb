// The figures module: loaded by programs that do not link Qt (FigureFiles.h)
// when they are asked for figures. Makes a QApplication on Qt's offscreen
// platform for the call unless the program runs one, draws, and leaves the C
// library's locale as it found it, so that what the program writes after the
// figures does not depend on the locale Qt sets.
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "figures/FigureFiles.h"
#include "figures/FigurePlot.h"

namespace {

using flightleak::figures::FigureFile;

QtMessageHandler previousHandler = nullptr;

// Qt's notes about the session it runs in (no runtime folder over SSH, say)
// are no concern of a program that only draws into files.
void QuietAboutTheSession(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg ||
      message.startsWith(QStringLiteral("QStandardPaths:"))) {
    return;
  }
  if (previousHandler != nullptr) {
    previousHandler(type, context, message);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void flightleak_draw_figure_files(
    const std::vector<FigureFile>* files, std::string* error) {
  const char* current = std::setlocale(LC_ALL, nullptr);
  const std::string locale = current != nullptr ? current : "C";
  // An application object for this call, unless the program runs one.
  std::unique_ptr<QApplication> application;
  bool quietened = false;
  if (QCoreApplication::instance() != nullptr &&
      qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    *error = "cannot draw figures in a program that runs Qt without widgets";
    return;
  }
  if (QCoreApplication::instance() == nullptr) {
    // Figures from the command line never show a window: draw offscreen,
    // over SSH and in CI alike, unless the user chose a platform.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    previousHandler = qInstallMessageHandler(&QuietAboutTheSession);
    quietened = true;
    static int argc = 1;
    static char name[] = "flightleak";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
    // QApplication sets the C library's locale from the environment.
    std::setlocale(LC_ALL, locale.c_str());
  }
  for (const FigureFile& file : *files) {
    const QString message = flightleak::figures::SaveFigure(
        *file.figure, QString::fromStdString(file.path), file.format, file.size);
    if (!message.isEmpty()) {
      *error = message.toStdString();
      break;
    }
  }
  application.reset();
  if (quietened) {
    qInstallMessageHandler(previousHandler);
  }
  std::setlocale(LC_ALL, locale.c_str());
}
