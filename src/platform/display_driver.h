#pragma once
// The display driver's version text, from what Linux offers in place of a
// driver registry: the OpenGL version string of the renderer in use, or the
// kernel module behind a DRM device.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumbrix {

// The driver part of a GL_VERSION string: what follows the version number,
// without parenthesised notes and profile words.
//   "4.5 (Compatibility Profile) Mesa 22.3.6" -> "Mesa 22.3.6"
//   "4.6.0 NVIDIA 535.54.03"                  -> "NVIDIA 535.54.03"
// "" when the string names no driver.
std::string DriverPartOfGlVersion(std::string_view glVersion);

// The kernel module that drives ROOT/sys/class/drm/CARD (its device's
// driver, "-" read as "_"); "" when unknown.
std::string DrmCardModule(const std::filesystem::path& root, std::string_view card = "card0");

// ROOT/sys/module/MODULE/version, trimmed; "" when absent (modules built with
// the kernel carry none).
std::string KernelModuleVersion(const std::filesystem::path& root, std::string_view module);

// The driver version of a DRM card: its module's own version, else, for a
// module that is loaded but carries none, the kernel release
// (ROOT/proc/sys/kernel/osrelease) it was built with; "" when unknown.
std::string DrmDriverVersion(const std::filesystem::path& root = "/", std::string_view card = "card0");

}  // namespace lumbrix
