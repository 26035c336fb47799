// Prints its private temporary folder after putting a file in it, then exits;
// with "hold" it stays until a signal ends it. LUMBRIX_PROBE_FLOCK_DELAY_MS
// delays each flock, to widen the moment a folder is being made.
#include <dlfcn.h>
#include <sys/file.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "base/temp_files.h"

extern "C" int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  static const Flock next = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  if (const char* delay = std::getenv("LUMBRIX_PROBE_FLOCK_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  return next(fd, operation);
}

int main(int argc, char** argv) {
  const std::string folder = lumbrix::GetTempFolder();
  std::ofstream(folder + "working.tmp") << "x";
  std::fputs(folder.c_str(), stdout);
  std::fflush(stdout);
  if (argc > 1 && std::strcmp(argv[1], "hold") == 0)
    while (true) ::pause();
  return 0;
}
