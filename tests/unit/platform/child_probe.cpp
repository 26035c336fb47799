// A program for the spawning tests.
//   child_probe exit N          ends with code N
//   child_probe sleep MS        sleeps, then ends with 0
//   child_probe signal          ends by SIGTERM
//   child_probe report FILE ... writes its folder, nice value, where its
//                               standard output goes and each argument, one a line
//   child_probe gpu-env FILE    notes each start in FILE, puts a GPU choice's
//                               environment in force, then writes it to FILE
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <chrono>
#include <unistd.h>

#include "platform/gpu_devices.h"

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
  if (std::strcmp(argv[1], "gpu-env") == 0 && argc > 2) {
    FILE* out = std::fopen(argv[2], "a");
    if (!out) return 3;
    std::fprintf(out, "start\n");
    std::fclose(out);
    lumbrix::GpuDevice gpu;
    gpu.slot = "0000:01:00.0";
    gpu.bus = "pci";
    gpu.driver = "amdgpu";
    std::string error;
    if (!lumbrix::ApplyGpuEnvironment(lumbrix::OffloadEnvironment(gpu), argv, &error)) return 5;
    out = std::fopen(argv[2], "a");
    if (!out) return 3;
    for (const char* name : {"DRI_PRIME", "__NV_PRIME_RENDER_OFFLOAD", "__GLX_VENDOR_LIBRARY_NAME", "LUMBRIX2_GPU"}) {
      const char* value = std::getenv(name);
      std::fprintf(out, "%s=%s\n", name, value ? value : "(unset)");
    }
    std::fclose(out);
    return 0;
  }
  return 2;
}
