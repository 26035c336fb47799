// Any bytes as the small kernel files the platform layer reads: a DRM card's
// uevent, a module's version, the kernel release and a power supply's type and
// scope. The input is cut at NUL bytes into those files of a real tree in the
// private temporary folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/fuzz_file_tree.h"
#include "platform/battery.h"
#include "platform/display_driver.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFiles[] = {
    "sys/class/drm/card0/device/uevent", "sys/module/exdrm/version", "proc/sys/kernel/osrelease",
    "sys/class/power_supply/BAT0/type",  "sys/class/power_supply/BAT0/scope",
};

const fs::path& Root() {
  static const fs::path root = lumbrix::fuzz::MakeTree(kFiles);
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : kFiles) lumbrix::fuzz::WriteFile(Root() / file, lumbrix::fuzz::NextPiece(rest));
  const std::string module = lumbrix::DrmCardModule(Root());
  (void)lumbrix::KernelModuleVersion(Root(), module);
  (void)lumbrix::DrmDriverVersion(Root());
  (void)lumbrix::HasBattery(Root());
  return 0;
}
