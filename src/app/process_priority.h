#pragma once
// The priority menu's effect on the process, and the version code the window
// asks for at creation.
#include "app/main_texts.h"

namespace lumbrix {

// Idle / normal / above normal as nice 19 / 0 / -5 for every thread of the
// process. Raising the priority needs the right to do so; failure is ignored.
void ApplyProcessPriority(PriorityChoice choice);
// The nice value of the calling thread.
int CurrentNice();
// The Windows version code of this system: 0, no Windows version applies.
int CurrentWindowsVersionCode();

}  // namespace lumbrix
