#pragma once
// The application-starting cursor for as long as the object lives, so a busy
// state ends on every path, exceptions included.
#include <QGuiApplication>

namespace lumbrix {

class BusyCursor {
public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace lumbrix
