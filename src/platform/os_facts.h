#pragma once
// What the program needs to know about the operating system, behind an
// interface so that tests fix the answers. Texts are Windows-1252.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumbrix {

class OsFacts {
public:
  virtual ~OsFacts() = default;
  // The product line with one blank after it, e.g. "Debian GNU/Linux 12 (bookworm) ";
  // "" when the system does not say.
  virtual std::string ProductText() const = 0;
  virtual int ServicePack() const = 0;
  // The system (not this process) is 64-bit.
  virtual bool Is64Bit() const = 0;
  virtual int WindowsVersionCode() const = 0;
};

// Reads ROOT/etc/os-release (else ROOT/usr/lib/os-release) and uname.
class LinuxOsFacts final : public OsFacts {
public:
  // machine: the kernel's machine name as uname gives it; taken from uname when absent.
  explicit LinuxOsFacts(std::filesystem::path root = "/", std::optional<std::string> machine = std::nullopt);
  std::string ProductText() const override;
  int ServicePack() const override { return 0; }
  bool Is64Bit() const override;
  int WindowsVersionCode() const override { return 0; }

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
