#include "app/application.h"

#include <exception>

#include "app/screenshot.h"

namespace lumbrix {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  QString text;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    text = QString::fromLocal8Bit(e.what());
  } catch (...) {
    text = QStringLiteral("Unknown error");
  }
  // Shown outside the handler, so the box has a clean event loop of its own.
  ShowErrorBox(activeWindow(), text);
  return false;
}

}  // namespace lumbrix
