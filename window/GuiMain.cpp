// flightleak-gui: the desktop window over the run command.
//
// FLIGHTLEAK_SCREENSHOT=PATH makes the program save a picture of its main
// window to PATH as soon as the window is on the screen, and end (status 0 when
// the picture was saved); scripts/screenshot.sh uses it for docs/window.png.
//
// `flightleak-gui --view FILE` shows FILE (a results file, the JSON of a run
// or a study's CSV) in a results window alone; closing it ends the program.
// `--help` and `--version` print their answer and end (status 0) without
// starting the window system; other arguments Qt does not take end the
// program with status 1.
#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <iostream>

#include "base/Version.h"
#include "window/FinishDialog.h"
#include "window/MainWindow.h"
#include "window/ResultsWindow.h"
#include "window/WindowArt.h"

namespace {

constexpr char kUsage[] =
    "Usage: flightleak-gui [--view FILE]\n"
    "\n"
    "The desktop window of flightleak: type the inputs, choose the folder and\n"
    "name of the results file, and run. After a run the results window shows\n"
    "the leakage flow, the warnings, the tables and the figures of the run\n"
    "just made. The Method menu chooses the method of the runs: the standard\n"
    "method unless another is chosen; the choice is kept in\n"
    "flightleak/flightleak-gui.conf under $XDG_CONFIG_HOME (~/.config).\n"
    "\n"
    "  --view FILE    show FILE alone in a results window: a results file, the\n"
    "                 JSON of a run (flightleak --json) or the CSV of a study\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are taken as well.\n";

bool IsOneOf(const char* argument, const char* a, const char* b) {
  return std::strcmp(argument, a) == 0 || std::strcmp(argument, b) == 0;
}

// Saves `window` to `path` once it is exposed, then ends the event loop.
template <class Window>
void SaveWhenShown(QPointer<Window> window, const QString& path) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(50);
  QObject::connect(poll, &QTimer::timeout, qApp, [poll, window, path] {
    if (window.isNull()) {
      poll->stop();
      QCoreApplication::exit(1);
      return;
    }
    if (window->windowHandle() == nullptr || !window->windowHandle()->isExposed()) {
      return;
    }
    poll->stop();
    // One more pass of the loop so that the first paint is done.
    QTimer::singleShot(200, qApp, [window, path] {
      const bool saved = !window.isNull() && window->grab().save(path, "PNG");
      QCoreApplication::exit(saved ? 0 : 1);
    });
  });
  poll->start();
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the window system starts, so that they work without a
  // display too.
  for (int k = 1; k < argc; ++k) {
    if (IsOneOf(argv[k], "--help", "-h")) {
      std::cout << kUsage;
      return 0;
    }
    if (IsOneOf(argv[k], "--version", "-V")) {
      std::cout << "flightleak-gui " << flightleak::ProgramVersion() << '\n';
      return 0;
    }
  }

  // Takes Qt's own options out of argc and argv.
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("flightleak"));
  QApplication::setWindowIcon(flightleak::gui::ApplicationIcon());

  if (argc == 3 && std::strcmp(argv[1], "--view") == 0) {
    QPointer<flightleak::gui::ResultsWindow> view =
        flightleak::gui::ShowResultsWindow(QString::fromLocal8Bit(argv[2]), nullptr);
    if (const QByteArray path = qgetenv("FLIGHTLEAK_SCREENSHOT"); !path.isEmpty()) {
      // FLIGHTLEAK_SCREENSHOT_TAB=N shows tab N (from 0) in the picture.
      if (auto* tabs = view->findChild<QTabWidget*>(QStringLiteral("ResultTabs"));
          tabs != nullptr) {
        tabs->setCurrentIndex(qEnvironmentVariableIntValue("FLIGHTLEAK_SCREENSHOT_TAB"));
      }
      SaveWhenShown(view, QString::fromLocal8Bit(path));
    }
    return QApplication::exec();
  }
  if (argc != 1) {
    std::cerr << "flightleak-gui: unexpected argument " << argv[1]
              << " (flightleak-gui --help lists the options)\n";
    return 1;
  }

  // The main window first: closing it ends the application, and it destroys
  // itself when closed.
  QPointer<flightleak::gui::MainWindow> mainWindow = new flightleak::gui::MainWindow;
  // The finish dialog lives, hidden, until the application ends and serves
  // every run.
  flightleak::gui::FinishDialog finishDialog;
  mainWindow->SetFinishDialog(&finishDialog);
  mainWindow->show();

  if (const QByteArray path = qgetenv("FLIGHTLEAK_SCREENSHOT"); !path.isEmpty()) {
    SaveWhenShown(mainWindow, QString::fromLocal8Bit(path));
  }

  const int status = QApplication::exec();
  delete mainWindow;  // still there only when the loop was ended without closing it
  return status;
}
