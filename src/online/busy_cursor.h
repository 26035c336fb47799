#pragma once
// A busy cursor for as long as the object lives, so a busy state ends on every
// path, exceptions included. The application-starting cursor (arrow with
// hourglass) by default; the submission's site step shows the plain hourglass.
#include <QGuiApplication>

namespace lumbrix {

class BusyCursor {
public:
  explicit BusyCursor(Qt::CursorShape shape = Qt::BusyCursor) { QGuiApplication::setOverrideCursor(shape); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace lumbrix
