/*
 * Waits by sleeping 1 ms at a time and handling pending events between sleeps, until the unsigned
 * tick difference since the start exceeds the requested milliseconds.
 */
#include "qtsupport/wait_ticks.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <thread>

namespace lumbrix {

void WaitTicks(int milliseconds, TickClock& clock) {
  QCoreApplication::processEvents();
  const std::uint32_t start = clock.NowTicks();
  QCoreApplication::processEvents();
  std::uint32_t now;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    now = clock.NowTicks();
  } while (!(static_cast<std::int64_t>(static_cast<std::uint32_t>(now - start)) > std::int64_t{milliseconds}));
}

}  // namespace lumbrix
