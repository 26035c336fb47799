#include "sysinfo/system_facts.h"

#include <sys/utsname.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "base/text.h"

namespace lumbrix {
namespace {

std::string ReadSmallFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text;
  text.resize(64 * 1024);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace

std::string OsReleasePrettyName(std::string_view osRelease) {
  for (const std::string& line : SplitLines(osRelease)) {
    std::string t = Trim(line);
    if (t.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string v = t.substr(12);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    // Shell-style escapes of the quoted form.
    std::string unescaped;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      unescaped.push_back(v[i]);
    }
    unescaped = Trim(unescaped);
    return unescaped.empty() ? std::string() : unescaped + " ";
  }
  return {};
}

bool IsKernelMachine64Bit(std::string_view machine) {
  return Contains(machine, "64") || machine == "s390x" || machine == "alpha";
}

LinuxSystemFacts::LinuxSystemFacts(std::filesystem::path root) : root_(std::move(root)) {}

bool LinuxSystemFacts::HasBattery() const {
  std::error_code ec;
  std::filesystem::directory_iterator it(root_ / "sys/class/power_supply", ec);
  if (ec) return false;
  for (const auto& entry : it) {
    if (Trim(ReadSmallFile(entry.path() / "type")) == "Battery") return true;
  }
  return false;
}

std::string LinuxSystemFacts::OsProductText() const {
  std::string text = ReadSmallFile(root_ / "etc/os-release");
  if (text.empty()) text = ReadSmallFile(root_ / "usr/lib/os-release");
  return OsReleasePrettyName(text);
}

bool LinuxSystemFacts::Is64BitSystem() const {
  utsname u{};
  if (uname(&u) != 0) throw std::runtime_error("Bad process handle");
  return IsKernelMachine64Bit(u.machine);
}

std::string LinuxSystemFacts::DisplayDriverVersion() const {
  // The kernel module behind the first DRM card, with its version (or the
  // kernel release for a module built into the kernel tree).
  std::error_code ec;
  auto module = std::filesystem::read_symlink(root_ / "sys/class/drm/card0/device/driver/module", ec);
  if (ec) return {};
  std::string name = module.filename().string();
  if (name.empty()) return {};
  std::string version = Trim(ReadSmallFile(root_ / "sys/module" / name / "version"));
  if (version.empty()) {
    utsname u{};
    if (uname(&u) == 0) version = u.release;
  }
  return Trim(name + " " + version);
}

}  // namespace lumbrix
