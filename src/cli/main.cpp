// lumbrix2-cli: the headless companion of the window program.
#include <cstdio>
#include <cstring>

#include "base/temp_files.h"
#include "cli/bench_command.h"
#include "cli/sysinfo_command.h"

int main(int argc, char** argv) {
  lumbrix::PrepareTempFolder();
  if (argc >= 2 && std::strcmp(argv[1], "bench") == 0) return lumbrix::RunBenchCommand(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "sysinfo") == 0) return lumbrix::RunSysinfoCommand(argc - 1, argv + 1);
  std::fprintf(stderr,
               "usage: lumbrix2-cli bench --level low|med|high [--json]\n"
               "       lumbrix2-cli sysinfo [--report FILE] [--normalised]\n");
  return 2;
}
