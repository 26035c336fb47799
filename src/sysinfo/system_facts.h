#pragma once
// Facts about the machine that the report does not carry: battery, OS text,
// bitness and a display-driver version. Small interface so tests give fixed facts.
#include <filesystem>
#include <string>

namespace lumbrix {

class SystemFacts {
public:
  virtual ~SystemFacts() = default;
  // A battery instance is present (counts as a portable machine).
  virtual bool HasBattery() const = 0;
  // One line naming the installed system, words separated by blanks, as a rule a blank at the end.
  virtual std::string OsProductText() const = 0;
  virtual int ServicePack() const = 0;
  // True on a 64-bit system. May throw std::runtime_error("Bad process handle") when it cannot tell.
  virtual bool Is64BitSystem() const = 0;
  // Driver version of display device 0 when the report does not name it; empty when unknown.
  virtual std::string DisplayDriverVersion() const = 0;
};

// Linux, through the platform layer, below root (normally "/"): the power
// supplies, os-release, uname's machine, the module of DRM card0.
class LinuxSystemFacts : public SystemFacts {
public:
  explicit LinuxSystemFacts(std::filesystem::path root = "/");
  bool HasBattery() const override;
  std::string OsProductText() const override;
  int ServicePack() const override { return 0; }
  bool Is64BitSystem() const override;
  std::string DisplayDriverVersion() const override;

private:
  std::filesystem::path root_;
};

}  // namespace lumbrix
