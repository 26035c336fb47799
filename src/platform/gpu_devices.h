#pragma once
// The GPUs of this machine as the kernel lists them (one per DRM render node),
// the user's choice among them, and the switches that make OpenGL render on
// the chosen one. No Qt, no GL: the switches are only environment variables.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrix {

struct GpuDevice {
  std::string slot;        // the device's bus address, "0000:01:00.0" on PCI
  std::string bus;         // "pci", "platform", ...
  std::uint16_t vendor = 0, device = 0;  // PCI ids; 0 where the bus has none
  std::string driver;      // kernel module: "i915", "amdgpu", "nvidia", "" when unbound
  std::string renderNode;  // "renderD128"
  bool bootVga = false;    // the firmware showed its console on it
  bool isDefault = false;  // renders when no switch is set
};

// The device behind the DRM node ROOT/sys/class/drm/NODE ("card0",
// "renderD128"): bus address, bus, PCI ids, driver (from its uevent, else its
// driver link), boot VGA and the device's render node. nullopt when the node
// has no device; isDefault is left false.
std::optional<GpuDevice> ReadDrmDevice(const std::filesystem::path& root, std::string_view node);

// ROOT/sys/class/drm/renderD*, in node order. The default is the boot VGA
// device, else the first node (what Mesa takes without a switch).
std::vector<GpuDevice> EnumerateGpus(const std::filesystem::path& root = "/");

// The name Mesa's DRI_PRIME takes for a device: "pci-0000_01_00_0".
std::string PrimeTag(const GpuDevice& gpu);

// A user's choice: "" or "default" (no switch), the number `devices` lists,
// a bus address ("0000:01:00.0" or "01:00.0"), or a render node
// ("renderD129", "/dev/dri/renderD129"). nullptr for "default"; for a choice
// that names no device nullptr and *error says why.
const GpuDevice* FindGpu(const std::vector<GpuDevice>& gpus, std::string_view choice, std::string* error);
bool IsDefaultChoice(std::string_view choice);

// Carries the chosen device's bus address to what renders and what
// describes the renderer (the off-screen canvas, the system-information tool).
inline constexpr const char* kChosenGpuVariable = "LUMBRIX2_GPU";

struct EnvSetting {
  std::string name;
  std::optional<std::string> value;  // nullopt: unset
  bool operator==(const EnvSetting&) const = default;
};

// The environment that makes OpenGL render on `gpu`: NVIDIA's driver through
// its render offload (unless it already renders by default), any other
// through Mesa's DRI_PRIME; the switches of the other kind are cleared.
std::vector<EnvSetting> OffloadEnvironment(const GpuDevice& gpu);

// Whether the environment, read through getenv, already holds `settings`.
template <typename Getenv>
bool EnvironmentHolds(const std::vector<EnvSetting>& settings, Getenv getenv) {
  for (const EnvSetting& s : settings) {
    const char* now = getenv(s.name.c_str());
    if (s.value ? (!now || *s.value != now) : now != nullptr) return false;
  }
  return true;
}

// The bus address of the device behind a DRM node ("/dev/dri/renderD129",
// "/dev/dri/card1"), through ROOT/sys/class/drm; "" when unknown.
std::string SlotOfDrmNode(const std::filesystem::path& root, std::string_view nodePath);

// Of the DRM nodes EGL names for its devices ("" for a device without one,
// such as the software device), the one that is the device at `slot`.
std::optional<std::size_t> PickDeviceBySlot(const std::filesystem::path& root, const std::vector<std::string>& nodePaths,
                                            std::string_view slot);

// Puts `settings` into this process's environment and, unless they were
// already in force when it started, starts the program again (execv of
// /proc/self/exe with argv), so that GL libraries loaded at start see them.
// Returns only when no restart was needed or the restart failed (*error).
bool ApplyGpuEnvironment(const std::vector<EnvSetting>& settings, char** argv, std::string* error);

// The value of key "GPU" in section Main of a settings file; "" when absent.
std::string ReadGpuSetting(const std::filesystem::path& settingsFile);

// At a program's start, before any GL library is used: resolves `option`
// (the command line's choice, which wins) or else the GPU setting, and puts
// the chosen GPU's switches in force, restarting the program when needed.
// An option naming no GPU is an error (a message, exit status 2); a setting
// naming none is a warning and the default GPU renders. Returns the exit
// status to end with, or nullopt to go on. `listHint`, when given, follows
// the error about an unknown option in parentheses (where the GPUs are listed).
std::optional<int> ChooseGpuAtStart(const char* program, const std::optional<std::string>& option,
                                    const std::filesystem::path& settingsFile, char** argv,
                                    std::string_view listHint = {});

}  // namespace lumbrix
