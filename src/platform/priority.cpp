/*
 * Maps the three menu choices to nice values and applies one to every thread of this process.
 * SetProcessPriority sets each thread listed under /proc/self/task, then reads back the calling
 * thread's value so the outcome reports what really holds. ChoiceNearest and
 * LowestUnprivilegedNice help show a current value and the allowed range.
 */
#include "platform/priority.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <initializer_list>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumbrix {

int NiceValueOf(PriorityChoice choice) {
  switch (choice) {
    case PriorityChoice::Low: return 19;
    case PriorityChoice::High: return -5;
    case PriorityChoice::Normal: break;
  }
  return 0;
}

PriorityChoice ChoiceNearest(int nice) {
  PriorityChoice best = PriorityChoice::Normal;
  for (PriorityChoice c : {PriorityChoice::Low, PriorityChoice::High})
    if (std::abs(nice - NiceValueOf(c)) < std::abs(nice - NiceValueOf(best))) best = c;
  return best;
}

int LowestUnprivilegedNice() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
  // A soft limit of 40 or more, or none at all, allows -20.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40) return -20;
  // Soft limit 20 gives 0; soft limit 0 gives 20.
  return 20 - static_cast<int>(limit.rlim_cur);
}

static bool SetEveryThread(int nice) {
  // On Linux a nice value belongs to a thread: set it on each one.
  bool all = true;
  DIR* tasks = ::opendir("/proc/self/task");
  // Without the task list, only this single call is made.
  if (tasks == nullptr) return ::setpriority(PRIO_PROCESS, 0, nice) == 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const auto tid = static_cast<id_t>(std::strtoul(entry->d_name, nullptr, 10));
    // ESRCH means the thread ended between listing and setting, which is not a failure.
    if (::setpriority(PRIO_PROCESS, tid, nice) != 0 && errno != ESRCH) all = false;
  }
  ::closedir(tasks);
  return all;
}

PriorityOutcome SetProcessPriority(PriorityChoice choice) {
  PriorityOutcome outcome;
  outcome.applied = SetEveryThread(NiceValueOf(choice));
  outcome.niceInEffect = CurrentNiceValue();
  // The read-back also marks the outcome as failed when the calling thread's value differs from
  // the choice's.
  if (outcome.niceInEffect != NiceValueOf(choice)) outcome.applied = false;
  return outcome;
}

int CurrentNiceValue() {
  errno = 0;
  // The thread id is used so the value read is this thread's own.
  const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  // -1 is a valid nice value, so only -1 together with a set errno counts as a failure, and that
  // failure reads as 0.
  return (value == -1 && errno != 0) ? 0 : value;
}

}  // namespace lumbrix
