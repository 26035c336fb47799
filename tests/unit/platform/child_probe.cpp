// A program for the spawning tests.
//   child_probe exit N          ends with code N
//   child_probe sleep MS        sleeps, then ends with 0
//   child_probe signal          ends by SIGTERM
//   child_probe report FILE ... writes its folder, nice value, where its
//                               standard output goes and each argument, one a line
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <chrono>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "exit") == 0 && argc > 2) return std::atoi(argv[2]);
  if (std::strcmp(argv[1], "sleep") == 0 && argc > 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if (std::strcmp(argv[1], "signal") == 0) {
    std::raise(SIGTERM);
    return 1;
  }
  if (std::strcmp(argv[1], "report") == 0 && argc > 2) {
    FILE* out = std::fopen(argv[2], "w");
    if (!out) return 3;
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd)) return 4;
    char target[4096] = {};
    if (readlink("/proc/self/fd/1", target, sizeof target - 1) < 0) std::strcpy(target, "?");
    std::fprintf(out, "%s\n%d\n%s\n", cwd, getpriority(PRIO_PROCESS, 0), target);
    for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return 0;
  }
  return 2;
}
