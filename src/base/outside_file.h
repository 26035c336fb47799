#pragma once
// The one way to read a file that comes from outside the program (a path the
// user gave, the settings file, a report, a texture): it never blocks on a
// FIFO or device, refuses anything but a regular file, and reads no more than
// the caller's limit.
#include <cstddef>
#include <filesystem>
#include <string>

namespace lumbrix {

struct OutsideFile {
  bool ok = false;
  std::string bytes;       // at most the limit
  bool truncated = false;  // the file held more than the limit
  int err = 0;             // errno of the failure; EINVAL for a file of the wrong kind
  std::string error;       // names the file and the cause, for a message
};

OutsideFile ReadOutsideFile(const std::filesystem::path& file, std::size_t limit);

}  // namespace lumbrix
