// lumbrix2: the window program. It takes no options.
#include <QIcon>
#include <QTimer>

#include "app/application.h"
#include "app/main_texts.h"
#include "app/main_window.h"
#include "platform/qt_text.h"

int main(int argc, char** argv) {
  lumbrix::Application app(argc, argv);
  // The application title lives in kAppTitle, not in Qt's display name: Qt's X11
  // backend appends that name to every other window's title.
  // Wayland compositors find the entry (and its icon) by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Lumbrix2"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/lumbrix2/icon.png")));
  lumbrix::TMain window;
  // Creation runs inside the event loop, so that closing the window while the
  // summary is collected ends the program.
  QTimer::singleShot(0, &window, &lumbrix::TMain::FormCreate);
  return app.exec();
}
