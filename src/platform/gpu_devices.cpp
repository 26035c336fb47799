/*
 * Finds the machine's GPUs by walking a sysfs tree, the live one under "/" or a saved copy given
 * as root, and turns a user's GPU choice into environment switches that steer OpenGL.
 * EnumerateGpus reads each renderD node through ReadDrmDevice, which follows the node's device
 * link for bus address, ids and driver. FindGpu matches the choice against that list,
 * OffloadEnvironment turns the match into settings, and ApplyGpuEnvironment sets them and
 * re-executes the program. ChooseGpuAtStart chains these steps and has to run before any GL
 * library reads its switches. SlotOfDrmNode and PickDeviceBySlot map node paths back to bus
 * addresses for the EGL side.
 */
#include "platform/gpu_devices.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/ini_profile.h"
#include "base/outside_file.h"
#include "base/text.h"

namespace lumbrix {

namespace {

// A sysfs attribute is a C string: a NUL ends it (amdgpu's files may carry padding after it).
std::string ReadSmall(const std::filesystem::path& file) {
  // Reads at most 4096 bytes, far more than a sysfs attribute holds.
  std::string text = ReadOutsideFile(file, 4096).bytes;
  // When there is no NUL, find gives npos, which clamps to size, so nothing is erased.
  text.erase(std::min(text.find('\0'), text.size()));
  return Trim(text);
}

std::optional<std::uint16_t> Hex16(const std::string& text) {
  // Accepts only "0x" followed by one to four hex digits, as sysfs id files hold them: "0x10de"
  // gives 0x10DE, while "10de" or "0x" gives nullopt.
  if (text.size() < 3 || text.size() > 6 || text.compare(0, 2, "0x") != 0) return std::nullopt;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str() + 2, &end, 16);
  if (*end || v > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::optional<unsigned> NodeNumber(std::string_view name) {
  // Accepts "renderD" followed by one to five digits: "renderD128" gives 128, and "card0" or
  // "renderD" gives nullopt. Five digits at most keep n well inside unsigned.
  if (name.substr(0, 7) != "renderD" || name.size() == 7 || name.size() > 12) return std::nullopt;
  unsigned n = 0;
  for (char c : name.substr(7)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

std::string LinkName(const std::filesystem::path& link) {
  std::error_code ec;
  // On a failed read the error overload returns an empty path, so the result is "".
  return std::filesystem::read_symlink(link, ec).filename().string();
}

std::optional<std::uint16_t> Hex4(std::string_view digits) {
  // Exactly four hex digits with no prefix, the form of the two halves of a uevent PCI_ID.
  if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return static_cast<std::uint16_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
}

// "01:00.0" is the address in domain 0000.
std::string FullSlot(std::string_view slot) {
  // One colon means the domain is missing, so "01:00.0" becomes "0000:01:00.0"; a full address has
  // two colons and is kept as it is.
  const auto colons = std::count(slot.begin(), slot.end(), ':');
  return colons == 1 ? "0000:" + std::string(slot) : std::string(slot);
}

}  // namespace

std::optional<GpuDevice> ReadDrmDevice(const std::filesystem::path& root, std::string_view node) {
  // Rejects names that would leave sys/class/drm, such as ".." or anything containing a slash.
  if (node.empty() || node == "." || node == ".." || node.find('/') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path drm = root / "sys/class/drm";
  std::error_code ec;
  // Resolves the device link to the real device folder, whose last component is the bus address,
  // for example "0000:01:00.0".
  const std::filesystem::path device = std::filesystem::canonical(drm / node / "device", ec);
  if (ec) return std::nullopt;
  GpuDevice gpu;
  gpu.slot = device.filename().string();
  gpu.bus = LinkName(device / "subsystem");
  // When the subsystem link cannot be read, a path through a pci folder still marks the device as
  // PCI.
  if (gpu.bus.empty() && Contains(device.string(), "/pci")) gpu.bus = "pci";
  gpu.vendor = Hex16(ReadSmall(device / "vendor")).value_or(0);
  gpu.device = Hex16(ReadSmall(device / "device")).value_or(0);
  // The driver and, where the id files are missing (as in some saved trees), the ids from the uevent.
  for (const std::string& line : SplitLines(ReadOutsideFile(device / "uevent", 16384).bytes)) {
    const std::string_view l = line;
    if (l.rfind("DRIVER=", 0) == 0) gpu.driver = Trim(l.substr(7));
    // "PCI_ID=VVVV:DDDD" is exactly 16 characters with the colon at index 11. It overwrites both
    // ids whenever either one is still zero, so the id files win only when both were read.
    if (l.rfind("PCI_ID=", 0) == 0 && l.size() == 16 && l[11] == ':' && !(gpu.vendor && gpu.device)) {
      gpu.vendor = Hex4(l.substr(7, 4)).value_or(0);
      gpu.device = Hex4(l.substr(12, 4)).value_or(0);
    }
  }
  if (gpu.driver.empty()) gpu.driver = LinkName(device / "driver");
  gpu.bootVga = ReadSmall(device / "boot_vga") == "1";
  // Reading a render node itself: it is its own render node.
  if (NodeNumber(node)) {
    gpu.renderNode = std::string(node);
    return gpu;
  }
  // A card node: the render node that shares its device.
  for (std::filesystem::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code linkError;
    if (NodeNumber(name) && std::filesystem::canonical(it->path() / "device", linkError) == device && !linkError) {
      gpu.renderNode = name;
      break;
    }
  }
  return gpu;
}

std::vector<GpuDevice> EnumerateGpus(const std::filesystem::path& root) {
  std::vector<std::pair<unsigned, GpuDevice>> found;
  std::error_code ec;
  // Only render nodes are listed, so a GPU with only a card node is left out; a directory error
  // ends the scan with whatever was found.
  for (std::filesystem::directory_iterator it(root / "sys/class/drm", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<unsigned> number = NodeNumber(name);
    if (!number) continue;
    if (std::optional<GpuDevice> gpu = ReadDrmDevice(root, name)) found.emplace_back(*number, std::move(*gpu));
  }
  // Sorts by node number rather than name, so renderD99 comes before renderD128.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<GpuDevice> gpus;
  for (auto& [number, gpu] : found) gpus.push_back(std::move(gpu));
  // Only the first boot-VGA device is flagged, so exactly one GPU is the default whenever the list
  // is non-empty.
  auto boot = std::find_if(gpus.begin(), gpus.end(), [](const GpuDevice& g) { return g.bootVga; });
  if (boot != gpus.end()) boot->isDefault = true;
  else if (!gpus.empty()) gpus.front().isDefault = true;
  return gpus;
}

std::string PrimeTag(const GpuDevice& gpu) {
  // An empty bus is taken as "pci". Only characters after the first '-' are rewritten, so "pci"
  // with slot "0000:01:00.0" gives "pci-0000_01_00_0".
  std::string tag = (gpu.bus.empty() ? std::string("pci") : gpu.bus) + "-" + gpu.slot;
  for (std::size_t i = tag.find('-') + 1; i < tag.size(); ++i)
    if (tag[i] == ':' || tag[i] == '.') tag[i] = '_';
  return tag;
}

bool IsDefaultChoice(std::string_view choice) {
  const std::string c = Trim(choice);
  return c.empty() || UpperCase(c) == "DEFAULT";
}

const GpuDevice* FindGpu(const std::vector<GpuDevice>& gpus, std::string_view choiceText, std::string* error) {
  if (error) error->clear();
  if (IsDefaultChoice(choiceText)) return nullptr;
  const std::string choice = Trim(choiceText);
  // Up to three digits is a list index; a longer run of digits falls through to matching by slot
  // or node and finds nothing.
  const bool digits = choice.size() <= 3 && std::all_of(choice.begin(), choice.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    // Three digits at most keep stoul from throwing.
    const std::size_t index = std::stoul(choice);
    if (index < gpus.size()) return &gpus[index];
  } else {
    // Only the file name is compared, so "/dev/dri/renderD129" and "renderD129" pick the same GPU.
    const std::string node = std::filesystem::path(choice).filename().string();
    const std::string slot = FullSlot(choice);
    for (const GpuDevice& gpu : gpus) {
      if (gpu.slot == slot || gpu.renderNode == node) return &gpu;
    }
  }
  // An index past the end also ends here, with "no such GPU".
  if (error) {
    *error = gpus.empty() ? "no GPU with a render node on this machine" : "no such GPU";
  }
  return nullptr;
}

std::vector<EnvSetting> OffloadEnvironment(const GpuDevice& gpu) {
  std::vector<EnvSetting> env;
  // The switches of the other kind are unset, so values inherited from the parent environment
  // cannot pull rendering elsewhere.
  if (gpu.driver == "nvidia") {
    env.push_back({"DRI_PRIME", std::nullopt});
    // The card that drives the screen needs no offload; asked for one there, the driver finds no provider.
    if (gpu.isDefault) {
      env.push_back({"__NV_PRIME_RENDER_OFFLOAD", std::nullopt});
      env.push_back({"__GLX_VENDOR_LIBRARY_NAME", std::nullopt});
    } else {
      env.push_back({"__NV_PRIME_RENDER_OFFLOAD", "1"});
      env.push_back({"__GLX_VENDOR_LIBRARY_NAME", "nvidia"});
    }
  } else {
    env.push_back({"DRI_PRIME", PrimeTag(gpu)});
    env.push_back({"__NV_PRIME_RENDER_OFFLOAD", std::nullopt});
    env.push_back({"__GLX_VENDOR_LIBRARY_NAME", std::nullopt});
  }
  // Every path adds the chosen slot last, for FindEglDevice on the EGL side.
  env.push_back({kChosenGpuVariable, gpu.slot});
  return env;
}

std::string SlotOfDrmNode(const std::filesystem::path& root, std::string_view nodePath) {
  // Only the final component is used, looked up under root; a path's own folders are ignored.
  const std::string name = std::filesystem::path(nodePath).filename().string();
  if (name.empty() || name == "." || name == "..") return {};
  std::error_code ec;
  const std::filesystem::path device = std::filesystem::canonical(root / "sys/class/drm" / name / "device", ec);
  return ec ? std::string() : device.filename().string();
}

std::optional<std::size_t> PickDeviceBySlot(const std::filesystem::path& root, const std::vector<std::string>& nodePaths,
                                            std::string_view slot) {
  for (std::size_t i = 0; i < nodePaths.size(); ++i)
    if (!nodePaths[i].empty() && !slot.empty() && SlotOfDrmNode(root, nodePaths[i]) == slot) return i;
  return std::nullopt;
}

std::string ReadGpuSetting(const std::filesystem::path& settingsFile) {
  const std::optional<IniProfile> ini = IniProfile::Load(settingsFile);
  return ini ? Trim(ini->ReadString("Main", "GPU", "")) : std::string();
}

std::optional<int> ChooseGpuAtStart(const char* program, const std::optional<std::string>& option,
                                    const std::filesystem::path& settingsFile, char** argv, std::string_view listHint) {
  // A command-line option wins even when it says "default", which then also suppresses the
  // setting.
  const std::string choice = option ? *option : ReadGpuSetting(settingsFile);
  if (IsDefaultChoice(choice)) return std::nullopt;
  const std::vector<GpuDevice> gpus = EnumerateGpus();
  std::string error;
  const GpuDevice* gpu = FindGpu(gpus, choice, &error);
  if (!gpu) {
    const std::string shown = EscapedForMessage(choice);
    // The same unknown choice is an error with exit status 2 when it comes from the option, but
    // only a warning when it comes from the settings file.
    if (option) {
      const std::string hint = gpus.empty() || listHint.empty() ? "" : " (" + std::string(listHint) + ")";
      std::fprintf(stderr, "%s: --gpu %s: %s%s\n", program, shown.c_str(), error.c_str(), hint.c_str());
      return 2;
    }
    std::fprintf(stderr, "%s: %s: GPU=%s: %s; the default GPU renders\n", program,
                 EscapedForMessage(settingsFile.string()).c_str(), shown.c_str(), error.c_str());
    return std::nullopt;
  }
  // A successful restart never returns here, so reaching the next line means the switches could
  // not take effect.
  if (!ApplyGpuEnvironment(OffloadEnvironment(*gpu), argv, &error))
    std::fprintf(stderr, "%s: %s; the default GPU renders\n", program, error.c_str());
  return std::nullopt;
}

bool ApplyGpuEnvironment(const std::vector<EnvSetting>& settings, char** argv, std::string* error) {
  // After the restart the environment already holds the settings, so this returns true and
  // prevents an endless chain of execv calls.
  if (EnvironmentHolds(settings, std::getenv)) return true;
  for (const EnvSetting& s : settings) {
    // When a later variable fails, the ones set before it stay in the environment.
    const int rc = s.value ? ::setenv(s.name.c_str(), s.value->c_str(), 1) : ::unsetenv(s.name.c_str());
    if (rc != 0) {
      if (error) *error = "cannot set " + s.name + ": " + std::strerror(errno);
      return false;
    }
  }
  // The GL libraries are loaded with the program and may have read their
  // switches already: only a fresh start is sure to see the new ones.
  ::execv("/proc/self/exe", argv);
  // execv returns only on failure, with errno set.
  if (error) *error = std::string("cannot restart with the chosen GPU: ") + std::strerror(errno);
  return false;
}

}  // namespace lumbrix
