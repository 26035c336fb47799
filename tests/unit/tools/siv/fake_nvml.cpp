// A stand-in for NVIDIA's management library: the entry points the tool
// loads, answering for one RTX 3080 at PCI address 0000:01:00.0.
#include <cstring>

namespace {

// An opaque handle: its one instance, g_card, is what every device call compares against, so any
// other pointer gives kInvalidArgument.
struct Device {
  int unused;
};
Device g_card;
// Counts init calls not yet matched by a shutdown; handle lookup answers kUninitialised while it
// is zero.
int g_initialised = 0;

constexpr int kSuccess = 0;
constexpr int kUninitialised = 1;
constexpr int kInvalidArgument = 2;
constexpr int kNotFound = 6;

}  // namespace

extern "C" {

struct NvmlMemory {
  unsigned long long total, free, used;
};

__attribute__((visibility("default"))) int nvmlInit_v2() {
  ++g_initialised;
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlShutdown() {
  // A shutdown without a matching init leaves the count at zero instead of taking it below.
  if (g_initialised == 0) return kUninitialised;
  --g_initialised;
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetHandleByPciBusId_v2(const char* busId, Device** device) {
  if (g_initialised == 0) return kUninitialised;
  if (!busId || !device) return kInvalidArgument;
  // NVML takes the domain with four or eight digits.
  if (std::strcmp(busId, "0000:01:00.0") != 0 && std::strcmp(busId, "00000000:01:00.0") != 0) return kNotFound;
  *device = &g_card;
  return kSuccess;
}

// Only clock types 0 to 2 are answered; any other type gives kInvalidArgument.
__attribute__((visibility("default"))) int nvmlDeviceGetMaxClockInfo(Device* device, int type, unsigned* mhz) {
  if (device != &g_card || !mhz) return kInvalidArgument;
  switch (type) {
    case 0: *mhz = 2100; return kSuccess;  // graphics
    case 1: *mhz = 2100; return kSuccess;  // SM
    case 2: *mhz = 9501; return kSuccess;  // memory
    default: return kInvalidArgument;
  }
}

__attribute__((visibility("default"))) int nvmlDeviceGetMemoryInfo(Device* device, NvmlMemory* memory) {
  if (device != &g_card || !memory) return kInvalidArgument;
  // Total is 10 × 2^30 bytes and used is 500 << 20 = 524288000, so free comes out as 10213130240.
  memory->total = 10737418240ull;
  memory->used = 500ull << 20;
  memory->free = memory->total - memory->used;
  return kSuccess;
}

__attribute__((visibility("default"))) int nvmlDeviceGetMemoryBusWidth(Device* device, unsigned* bits) {
  if (device != &g_card || !bits) return kInvalidArgument;
  *bits = 320;
  return kSuccess;
}

}  // extern "C"
