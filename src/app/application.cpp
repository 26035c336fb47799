#include "app/application.h"

#include <QStringDecoder>
#include <exception>

#include "qtsupport/message_box.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

namespace {

// Messages carry either system texts (8-bit Windows-1252, e.g. a report value)
// or file paths and library texts (UTF-8).
QString MessageText(const char* what) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(QByteArrayView(what));
  return utf8.hasError() ? ToQString(what) : text;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  QString text;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    text = MessageText(e.what());
  } catch (...) {
    text = QStringLiteral("Unknown error");
  }
  // Shown outside the handler, so the box has a clean event loop of its own.
  ShowErrorBox(activeWindow(), text);
  return false;
}

}  // namespace lumbrix
