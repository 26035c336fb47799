#pragma once
// WaitTicks: waits a number of milliseconds while the application keeps
// handling events. Elapsed time is the unsigned 32-bit tick difference, so a
// wrap of the tick count does not stop it; 0 returns once the ticks have moved
// on, a negative value after the first pass. Main thread only: handlers of the
// events handled meanwhile may run.
#include "platform/tick_clock.h"

namespace lumbrix {

void WaitTicks(int milliseconds, TickClock& clock = SystemTickClock());

}  // namespace lumbrix
