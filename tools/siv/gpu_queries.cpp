/*
 * Asks the GPU drivers for a GPU's rated clocks, memory size, bus width and memory type. Amdgpu
 * opens the render node and queries it through libdrm's amdgpu interface on every call. Nvidia
 * loads NVML with dlopen on its first call and keeps the resolved entry points in a heap Nvml
 * record, which nvml_ owns until destruction. nvmlTried_ makes that load a single attempt: after a
 * failure, every later Nvidia call answers nothing.
 */
#include "siv/gpu_queries.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include <amdgpu.h>
#include <amdgpu_drm.h>

namespace lumbrix::siv {

// Codes 1 to 14 have names; 0 and any other code give nullopt, which leaves GpuFacts::memoryType
// empty.
std::optional<std::string> AmdgpuVramTypeName(std::uint32_t type) {
  switch (type) {
    case 1: return "GDDR1";
    case 2: return "DDR2";
    case 3: return "GDDR3";
    case 4: return "GDDR4";
    case 5: return "GDDR5";
    case 6: return "HBM";
    case 7: return "DDR3";
    case 8: return "DDR4";
    case 9: return "GDDR6";
    case 10: return "DDR5";
    case 11: return "LPDDR4";
    case 12: return "LPDDR5";
    case 13: return "HBM3E";
    case 14: return "GDDR7";
    default: return std::nullopt;
  }
}

namespace {

// The few NVML entry points used, declared here: nothing of NVIDIA's is needed to build.
using NvmlReturn = int;
using NvmlDevice = struct NvmlDeviceOpaque*;
struct NvmlMemory {
  unsigned long long total, free, used;
};
constexpr NvmlReturn kNvmlSuccess = 0;
constexpr int kNvmlClockGraphics = 0;
constexpr int kNvmlClockMemory = 2;

}  // namespace

// Entry points resolved from the NVML library with dlsym; all but busWidth must resolve for the
// load to be kept, while busWidth may stay null.
struct DriverQueries::Nvml {
  void* library = nullptr;
  NvmlReturn (*init)() = nullptr;
  NvmlReturn (*shutdown)() = nullptr;
  NvmlReturn (*byBusId)(const char*, NvmlDevice*) = nullptr;
  NvmlReturn (*maxClock)(NvmlDevice, int, unsigned*) = nullptr;
  NvmlReturn (*memoryInfo)(NvmlDevice, NvmlMemory*) = nullptr;
  NvmlReturn (*busWidth)(NvmlDevice, unsigned*) = nullptr;  // newer drivers only
};

DriverQueries::DriverQueries(std::string nvmlLibrary) : nvmlLibrary_(std::move(nvmlLibrary)) {}

// nvml_ is set only after nvmlInit_v2 succeeded, so shutdown always follows a successful init, and
// only then is the library closed and the record freed.
DriverQueries::~DriverQueries() {
  if (nvml_) {
    nvml_->shutdown();
    dlclose(nvml_->library);
    delete nvml_;
  }
}

std::optional<GpuFacts> DriverQueries::Amdgpu(const std::filesystem::path& renderNode) {
  // A render node needs no privilege; a fixture's plain file fails the ioctl and answers nothing.
  const int fd = ::open(renderNode.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<GpuFacts> facts;
  std::uint32_t major = 0, minor = 0;
  amdgpu_device_handle device = nullptr;
  // Facts stay nullopt if the device cannot be initialised or the device-info query fails; a
  // failing VRAM query only leaves memoryMb empty.
  if (amdgpu_device_initialize(fd, &major, &minor, &device) == 0) {
    drm_amdgpu_info_device info{};
    if (amdgpu_query_info(device, AMDGPU_INFO_DEV_INFO, sizeof info, &info) == 0) {
      GpuFacts f;
      // A driver figure of 2500000 kHz becomes 2500.0 MHz; a zero clock leaves the figure unknown.
      if (info.max_engine_clock > 0) f.coreMhz = info.max_engine_clock / 1000.0;   // kHz
      if (info.max_memory_clock > 0) f.memoryMhz = info.max_memory_clock / 1000.0;
      if (info.vram_bit_width > 0) f.busWidth = info.vram_bit_width;
      f.memoryType = AmdgpuVramTypeName(info.vram_type);
      drm_amdgpu_info_vram_gtt vram{};
      // vram_size is in bytes and shifting by 20 gives MiB, so 8589934592 gives 8192; anything
      // under 1 MiB stays unknown.
      if (amdgpu_query_info(device, AMDGPU_INFO_VRAM_GTT, sizeof vram, &vram) == 0 && vram.vram_size >= (1u << 20))
        f.memoryMb = vram.vram_size >> 20;
      facts = f;
    }
    amdgpu_device_deinitialize(device);
  }
  ::close(fd);
  return facts;
}

std::optional<GpuFacts> DriverQueries::Nvidia(const std::string& pciAddress) {
  // nvmlTried_ is set before any early return, so a missing library, a missing symbol or a failed
  // init is never retried.
  if (!nvmlTried_) {
    nvmlTried_ = true;
    if (nvmlLibrary_.empty()) return std::nullopt;
    void* library = dlopen(nvmlLibrary_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    auto n = std::make_unique<Nvml>();
    n->library = library;
    n->init = reinterpret_cast<NvmlReturn (*)()>(dlsym(library, "nvmlInit_v2"));
    n->shutdown = reinterpret_cast<NvmlReturn (*)()>(dlsym(library, "nvmlShutdown"));
    n->byBusId = reinterpret_cast<NvmlReturn (*)(const char*, NvmlDevice*)>(dlsym(library, "nvmlDeviceGetHandleByPciBusId_v2"));
    n->maxClock = reinterpret_cast<NvmlReturn (*)(NvmlDevice, int, unsigned*)>(dlsym(library, "nvmlDeviceGetMaxClockInfo"));
    n->memoryInfo = reinterpret_cast<NvmlReturn (*)(NvmlDevice, NvmlMemory*)>(dlsym(library, "nvmlDeviceGetMemoryInfo"));
    n->busWidth = reinterpret_cast<NvmlReturn (*)(NvmlDevice, unsigned*)>(dlsym(library, "nvmlDeviceGetMemoryBusWidth"));
    // On this path the unique_ptr frees the record and nvml_ stays null.
    if (!n->init || !n->shutdown || !n->byBusId || !n->maxClock || !n->memoryInfo || n->init() != kNvmlSuccess) {
      dlclose(library);
      return std::nullopt;
    }
    // From here nvml_ owns the record; the destructor shuts NVML down, closes the library and
    // deletes the record.
    nvml_ = n.release();
  }
  if (!nvml_) return std::nullopt;
  NvmlDevice device = nullptr;
  if (nvml_->byBusId(pciAddress.c_str(), &device) != kNvmlSuccess) return std::nullopt;
  GpuFacts f;
  unsigned mhz = 0;
  if (nvml_->maxClock(device, kNvmlClockGraphics, &mhz) == kNvmlSuccess && mhz > 0) f.coreMhz = mhz;
  // mhz is reset so that the memory-clock check cannot see the graphics clock left over from the
  // call before.
  mhz = 0;
  if (nvml_->maxClock(device, kNvmlClockMemory, &mhz) == kNvmlSuccess && mhz > 0) f.memoryMhz = mhz;
  NvmlMemory memory{};
  if (nvml_->memoryInfo(device, &memory) == kNvmlSuccess && memory.total >= (1u << 20)) f.memoryMb = memory.total >> 20;
  unsigned width = 0;
  // busWidth is checked for null because the load accepts a library without that symbol.
  if (nvml_->busWidth && nvml_->busWidth(device, &width) == kNvmlSuccess && width > 0) f.busWidth = width;
  return f;
}

}  // namespace lumbrix::siv
