/*
 * Gathers operating-system facts for sysinfo: the distribution's product line from an os-release
 * file under a root folder, whether the system is 64-bit from uname or a given machine name, and a
 * number computed from Windows-style version facts. LinuxOsFacts keeps the root and the optional
 * machine name. ProductText reads the first os-release file that exists and passes its text to
 * ProductTextFromOsRelease.
 */
#include "platform/os_facts.h"

#include <fstream>
#include <sstream>
#include <sys/utsname.h>

#include "base/cp1252.h"
#include "base/outside_file.h"
#include "base/text.h"

namespace lumbrix {

namespace {

// Undoes the shell-style quoting os-release values may carry.
std::string Unquote(std::string_view value) {
  // Quote characters are dropped and their contents kept, so "My OS" in double quotes gives My OS.
  // A backslash keeps the next character except inside single quotes, where it is literal, and a
  // lone trailing backslash is kept.
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
      out.push_back(value[++i]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> ReadFile(const std::filesystem::path& file) {
  // Reads at most 1 MiB; a failed read gives nullopt so the caller can try the next file.
  OutsideFile read = ReadOutsideFile(file, 1 << 20);
  if (!read.ok) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace

std::string ProductTextFromOsRelease(std::string_view content) {
  for (const std::string& raw : SplitLines(content)) {
    const std::string line = Trim(raw);
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    // A PRETTY_NAME that is empty after unquoting is skipped and later lines are searched;
    // PRETTY_NAME='My OS' gives "My OS ".
    const std::string name = Trim(Utf8ToCp1252(Unquote(std::string_view(line).substr(12))));
    if (!name.empty()) return name + " ";
  }
  return "Linux ";
}

LinuxOsFacts::LinuxOsFacts(std::filesystem::path root, std::optional<std::string> machine)
    : root_(std::move(root)), machine_(std::move(machine)) {}

std::string LinuxOsFacts::ProductText() const {
  // Once the etc file exists it decides the result, even when it has no PRETTY_NAME and gives
  // "Linux "; usr/lib is then never read.
  for (const char* place : {"etc/os-release", "usr/lib/os-release"}) {
    if (auto content = ReadFile(root_ / place)) return ProductTextFromOsRelease(*content);
  }
  // Neither file is readable, so the system says nothing.
  return {};
}

bool LinuxOsFacts::Is64Bit() const {
  if (machine_) return IsMachine64Bit(*machine_);
  utsname name{};
  // If uname fails, this process's pointer size is the fallback, which can differ from the
  // system's word size.
  if (::uname(&name) != 0) return sizeof(void*) == 8;
  return IsMachine64Bit(name.machine);
}

bool IsMachine64Bit(std::string_view machine) {
  static constexpr std::string_view k64[] = {"x86_64", "amd64",  "aarch64", "arm64",     "aarch64_be", "ppc64",
                                             "ppc64le", "s390x", "riscv64", "mips64",    "sparc64",    "ia64",
                                             "alpha",   "loongarch64", "parisc64"};
  for (std::string_view m : k64)
    if (machine == m) return true;
  return false;
}

int WindowsVersionCode(const VersionFacts& f) {
  if (!f.queryOk) return 0;
  if (f.platform == VersionPlatform::Win9x) {
    if (f.major != 4) return 0;
    if (f.minor == 0) return 1;
    // For 4.10, a CSD text such as " A " with 'A' at index 1 gives 3; any other text gives 2.
    if (f.minor == 10) return (f.servicePackText.size() >= 2 && f.servicePackText[1] == 'A') ? 3 : 2;
    if (f.minor == 90) return 5;
    return 0;
  }
  if (f.platform == VersionPlatform::WinNT) {
    // NT major 4 or below gives 4, 5.0 gives 6, 5.1 gives 7, any 6.x gives 8, and other versions
    // give 0.
    if (f.major <= 4) return 4;
    if (f.major == 5 && f.minor == 0) return 6;
    if (f.major == 5 && f.minor == 1) return 7;
    if (f.major == 6) return 8;
    return 0;
  }
  return 0;
}

}  // namespace lumbrix
