// lumbrix2: the window program. It takes no options.
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <exception>

#include "app/main_texts.h"
#include "app/main_window.h"
#include "platform/qt_text.h"

namespace {

// An exception that leaves a handler ends up here, in front of the user,
// instead of ending the program.
class Application : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      Report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
      Report(QStringLiteral("Unknown error"));
    }
    return false;
  }

private:
  static void Report(const QString& text) {
    QMessageBox::critical(activeWindow(), lumbrix::ToQString(lumbrix::kAppTitle), text);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Application app(argc, argv);
  QGuiApplication::setApplicationDisplayName(lumbrix::ToQString(lumbrix::kAppTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("lumbrix2"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/lumbrix2/icon.png")));
  lumbrix::TMain window;
  QTimer::singleShot(0, &window, &lumbrix::TMain::FormCreate);
  return app.exec();
}
