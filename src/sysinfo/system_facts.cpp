#include "sysinfo/system_facts.h"

#include "platform/battery.h"
#include "platform/display_driver.h"
#include "platform/os_facts.h"

namespace lumbrix {

LinuxSystemFacts::LinuxSystemFacts(std::filesystem::path root) : root_(std::move(root)) {}

bool LinuxSystemFacts::HasBattery() const { return lumbrix::HasBattery(root_); }
std::string LinuxSystemFacts::OsProductText() const { return LinuxOsFacts(root_).ProductText(); }
bool LinuxSystemFacts::Is64BitSystem() const { return LinuxOsFacts(root_).Is64Bit(); }
std::string LinuxSystemFacts::DisplayDriverVersion() const {
  // The module's name goes with its version: a bare kernel release names no driver.
  std::string version = DrmDriverVersion(root_);
  return version.empty() ? version : DrmCardModule(root_) + " " + version;
}

}  // namespace lumbrix
