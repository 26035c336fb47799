#pragma once
// Process priority as the Options menu chooses it.
namespace lumbrix {

enum class PriorityChoice { Low, Normal, High };

// Nice value of each choice: 19, 0, -5.
int NiceValueOf(PriorityChoice choice);

struct PriorityOutcome {
  bool applied = false;  // every thread took the choice's value
  int niceInEffect = 0;  // the calling thread's value afterwards
};

// Sets the nice value of every thread of this process (threads started later
// inherit it from their creator). Without the right to lower the value
// ("High", or "Normal" after "Low" for an ordinary user) it stays as it was:
// the outcome says so and gives the value really in effect.
PriorityOutcome SetProcessPriority(PriorityChoice choice);

// The choice whose nice value lies nearest to nice; ties go to Normal.
PriorityChoice ChoiceNearest(int nice);

// The lowest nice value this process may set without privilege: 20 minus the
// soft RLIMIT_NICE.
int LowestUnprivilegedNice();

// The calling thread's current nice value.
int CurrentNiceValue();

}  // namespace lumbrix
