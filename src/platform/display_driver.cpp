/*
 * Derives a display driver version either from an OpenGL version string or from the kernel module
 * that drives a DRM card, reading sysfs and procfs under a root folder. DrmDriverVersion ties the
 * pieces together: from card to module, from module to its version, and to the kernel release as a
 * fallback.
 */
#include "platform/display_driver.h"

#include "base/cp1252.h"
#include "base/outside_file.h"
#include "base/text.h"
#include "platform/gpu_devices.h"

namespace lumbrix {

namespace {

std::string ReadSmallFile(const std::filesystem::path& file) {
  return ReadOutsideFile(file, 4096).bytes;
}

bool SafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Keeps a module name to one path component, so it cannot lead outside sys/module.
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string DriverPartOfGlVersion(std::string_view glVersion) {
  std::string v = Trim(Utf8ToCp1252(glVersion));
  // Drops the ten-character ES prefix so the number that follows is skipped like a desktop one,
  // e.g. "OpenGL ES 3.2 Mesa 23.0" ends as "Mesa 23.0".
  if (v.rfind("OpenGL ES ", 0) == 0) v = v.substr(10);
  // Skip the version number ("4.5", "4.6.0", "3.2.0.")
  std::size_t i = 0;
  while (i < v.size() && ((v[i] >= '0' && v[i] <= '9') || v[i] == '.')) ++i;
  std::string rest = RemoveParenthesised(v.substr(i));
  // Longer phrases come first; otherwise "Core Profile" would be replaced first and leave
  // "Context" behind.
  for (const char* words : {"Compatibility Profile Context", "Core Profile Context", "Compatibility Profile",
                            "Core Profile"})
    rest = ReplaceAll(rest, words, " ");
  return Trim(CollapseBlanks(rest));
}

std::string DrmCardModule(const std::filesystem::path& root, std::string_view card) {
  const std::optional<GpuDevice> device = ReadDrmDevice(root, card);
  if (!device) return {};
  std::string module = device->driver;
  for (char& c : module)
    if (c == '-') c = '_';
  return SafeName(module) ? module : std::string();
}

std::string KernelModuleVersion(const std::filesystem::path& root, std::string_view module) {
  if (!SafeName(module)) return {};
  return CollapseBlanks(Trim(Utf8ToCp1252(ReadSmallFile(root / "sys/module" / std::string(module) / "version"))));
}

std::string DrmDriverVersion(const std::filesystem::path& root, std::string_view card) {
  const std::string module = DrmCardModule(root, card);
  if (module.empty()) return {};
  std::string version = KernelModuleVersion(root, module);
  if (!version.empty()) return version;
  std::error_code ec;
  // A module with no version file but with a directory under sys/module is taken as loaded and
  // built with the running kernel; without the directory nothing is known.
  if (!std::filesystem::is_directory(root / "sys/module" / module, ec)) return {};
  return Trim(ReadSmallFile(root / "proc/sys/kernel/osrelease"));
}

}  // namespace lumbrix
