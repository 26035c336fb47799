/*
 * Reports whether any power supply under the given root is a system battery, by reading each
 * supply's type and scope files.
 */
#include "platform/battery.h"

#include <fstream>
#include <string>

#include "base/outside_file.h"
#include "base/text.h"

namespace lumbrix {

namespace {
std::string FirstLine(const std::filesystem::path& file) {
  const std::string text = ReadOutsideFile(file, 4096).bytes;
  // Only the first line counts, trimmed, so a trailing newline does not spoil the comparison.
  return Trim(std::string_view(text).substr(0, text.find('\n')));
}
}  // namespace

bool HasBattery(const std::filesystem::path& root) {
  std::error_code ec;
  const auto folder = root / "sys/class/power_supply";
  std::filesystem::directory_iterator it(folder, ec), end;
  // A missing folder or an iteration error ends the loop and yields false.
  for (; !ec && it != end; it.increment(ec)) {
    if (FirstLine(it->path() / "type") != "Battery") continue;
    // Wireless mice and keyboards report their batteries too, scoped "Device".
    if (FirstLine(it->path() / "scope") == "Device") continue;
    return true;
  }
  return false;
}

}  // namespace lumbrix
