// flightleak-gui: the desktop window over the run command.
//
// FLIGHTLEAK_SCREENSHOT=PATH makes the program save a picture of its main
// window to PATH as soon as the window is on the screen, and end (status 0 when
// the picture was saved); scripts/screenshot.sh uses it for docs/window.png.
//
// `flightleak-gui --view FILE` shows the results file FILE in a results
// window alone; closing it ends the program.
#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include "window/FinishDialog.h"
#include "window/MainWindow.h"
#include "window/ResultsWindow.h"
#include "window/WindowArt.h"

namespace {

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
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("flightleak"));
  QApplication::setWindowIcon(flightleak::gui::ApplicationIcon());

  if (const QStringList arguments = QApplication::arguments();
      arguments.size() == 3 && arguments[1] == QStringLiteral("--view")) {
    QPointer<flightleak::gui::ResultsWindow> view =
        flightleak::gui::ShowResultsWindow(arguments[2], nullptr);
    if (const QByteArray path = qgetenv("FLIGHTLEAK_SCREENSHOT"); !path.isEmpty()) {
      // FLIGHTLEAK_SCREENSHOT_TAB=N shows tab N (from 0) in the picture.
      if (auto* tabs = view->findChild<QTabWidget*>(); tabs != nullptr) {
        tabs->setCurrentIndex(qEnvironmentVariableIntValue("FLIGHTLEAK_SCREENSHOT_TAB"));
      }
      SaveWhenShown(view, QString::fromLocal8Bit(path));
    }
    return QApplication::exec();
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
