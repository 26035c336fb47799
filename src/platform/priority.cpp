#include "platform/priority.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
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

bool SetProcessPriority(PriorityChoice choice) {
  const int nice = NiceValueOf(choice);
  // On Linux a nice value belongs to a thread: set it on each one.
  bool all = true;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return ::setpriority(PRIO_PROCESS, 0, nice) == 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const auto tid = static_cast<id_t>(std::strtoul(entry->d_name, nullptr, 10));
    if (::setpriority(PRIO_PROCESS, tid, nice) != 0 && errno != ESRCH) all = false;
  }
  ::closedir(tasks);
  return all;
}

int CurrentNiceValue() {
  errno = 0;
  const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  return (value == -1 && errno != 0) ? 0 : value;
}

}  // namespace lumbrix
