#pragma once
// Process priority as the Options menu chooses it.
namespace lumbrix {

enum class PriorityChoice { Low, Normal, High };

// Nice value of each choice: 19, 0, -5.
int NiceValueOf(PriorityChoice choice);

// Sets the nice value of every thread of this process (threads started later
// inherit it from their creator). Failure is ignored, as the caller wants:
// without the right to raise priority, "High" and a return from "Low" to
// "Normal" leave the value as it was. Returns whether every thread took it.
bool SetProcessPriority(PriorityChoice choice);

// The calling thread's current nice value.
int CurrentNiceValue();

}  // namespace lumbrix
