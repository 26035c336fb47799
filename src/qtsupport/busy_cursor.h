#pragma once
// The one busy cursor: shown for as long as the object lives, so a busy state
// ends on every path, exceptions included. The application-starting cursor
// (arrow with hourglass) by default; the tool run and the submission's site
// step show the plain hourglass. Without a GUI application it does nothing.
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace lumbrix {

class BusyCursor {
public:
  explicit BusyCursor(Qt::CursorShape shape = Qt::BusyCursor)
      : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (on_) QGuiApplication::setOverrideCursor(QCursor(shape));
  }
  ~BusyCursor() { End(); }
  // Ends the busy cursor before the object goes (at most once).
  void End() {
    if (!on_) return;
    on_ = false;
    QGuiApplication::restoreOverrideCursor();
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

private:
  bool on_;
};

}  // namespace lumbrix
