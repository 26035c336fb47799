// Prints its private temporary folder after putting a file in it, then exits;
// with "hold" it stays until a signal ends it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "base/temp_files.h"

int main(int argc, char** argv) {
  const std::string folder = lumbrix::GetTempFolder();
  std::ofstream(folder + "working.tmp") << "x";
  std::fputs(folder.c_str(), stdout);
  std::fflush(stdout);
  if (argc > 1 && std::strcmp(argv[1], "hold") == 0)
    while (true) ::pause();
  return 0;
}
