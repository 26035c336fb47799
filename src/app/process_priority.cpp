#include "app/process_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumbrix {

void ApplyProcessPriority(PriorityChoice choice) {
  const int nice = NiceValue(choice);
  // On Linux the nice value belongs to each thread: set it for all of them.
  std::error_code ec;
  bool any = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long tid = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '\0') continue;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
    any = true;
  }
  if (!any) setpriority(PRIO_PROCESS, 0, nice);
}

int CurrentNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, 0);
}

int CurrentWindowsVersionCode() { return 0; }

}  // namespace lumbrix
