#pragma once
// The operating system's own facts, read from a root folder so that tests
// use fixture trees; sysinfo's LinuxSystemFacts is the interface the rest of
// the program sees. Texts are Windows-1252.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumbrix {

// Reads ROOT/etc/os-release (else ROOT/usr/lib/os-release) and uname.
class LinuxOsFacts final {
public:
  // machine: the kernel's machine name as uname gives it; taken from uname when absent.
  explicit LinuxOsFacts(std::filesystem::path root = "/", std::optional<std::string> machine = std::nullopt);
  // The product line with one blank after it, e.g. "Debian GNU/Linux 12 (bookworm) ";
  // "" when the system does not say.
  std::string ProductText() const;
  int ServicePack() const { return 0; }
  // The system (not this process) is 64-bit.
  bool Is64Bit() const;
  int WindowsVersionCode() const { return 0; }

private:
  std::filesystem::path root_;
  std::optional<std::string> machine_;
};

// Product text from the content of an os-release file: PRETTY_NAME (shell
// quoting undone, UTF-8 made Windows-1252) and one blank; "Linux " when the
// file names no PRETTY_NAME.
std::string ProductTextFromOsRelease(std::string_view content);

// Whether a uname machine name is a 64-bit architecture.
bool IsMachine64Bit(std::string_view machine);

// The version code of the version facts a system reports (0..8).
enum class VersionPlatform { Win9x, WinNT, Other };
struct VersionFacts {
  bool queryOk = false;
  VersionPlatform platform = VersionPlatform::Other;
  int major = 0, minor = 0;
  std::string servicePackText;  // the 9x family's "CSD" text, e.g. " A "
};
int WindowsVersionCode(const VersionFacts& facts);

}  // namespace lumbrix
