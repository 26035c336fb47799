// Prints its private temporary folder after putting a file in it, then exits.
#include <cstdio>
#include <fstream>

#include "base/temp_files.h"

int main() {
  const std::string folder = lumbrix::GetTempFolder();
  std::ofstream(folder + "working.tmp") << "x";
  std::fputs(folder.c_str(), stdout);
  return 0;
}
