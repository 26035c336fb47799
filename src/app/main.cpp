// lumbrix2: the window program. It takes no options.
#include <QIcon>
#include <QTimer>

#include "app/application.h"
#include "app/main_texts.h"
#include "app/main_window.h"
#include "qtsupport/qt_text.h"

int main(int argc, char** argv) {
  lumbrix::Application app(argc, argv);
  QGuiApplication::setApplicationDisplayName(lumbrix::ToQString(lumbrix::kAppTitle));
  // Wayland compositors find the entry (and its icon) by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Lumbrix2"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/lumbrix2/icon.png")));
  lumbrix::TMain window;
  // Creation runs inside the event loop, so that closing the window while the
  // summary is collected ends the program.
  QTimer::singleShot(0, &window, &lumbrix::TMain::FormCreate);
  return app.exec();
}
