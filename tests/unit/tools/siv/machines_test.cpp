// Machines people own, as fixture trees (modelled on the kernel's sysfs ABI
// and public dumps, anonymised): what the summary's lookups read from the
// tool's report of each.
#include <gtest/gtest.h>

#include <filesystem>

#include "siv/gpu_queries.h"
#include "siv_test_support.h"
#include "sysinfo/lookups.h"
#include "sysinfo/report_normaliser.h"

namespace lumbrix::siv {
namespace {

using testing::FixedRenderer;

// amdgpu's info query as the driver answers it for an RX 6600 on the fixture's
// render node; NVIDIA's through the real loader and the fake library.
class MachineQueries : public GpuQueries {
public:
  explicit MachineQueries(std::filesystem::path amdgpuNode, std::string nvml = FAKE_NVML)
      : amdgpuNode_(std::move(amdgpuNode)), nvidia_(std::move(nvml)) {}
  std::optional<GpuFacts> Amdgpu(const std::filesystem::path& node) override {
    asked_ = node;
    if (node != amdgpuNode_) return std::nullopt;
    GpuFacts f;
    f.coreMhz = 2491;  // the query's rated maximum, not the DPM table's top
    f.memoryMhz = 1750;
    f.memoryType = AmdgpuVramTypeName(9);
    f.busWidth = 128;
    f.memoryMb = 8176;
    return f;
  }
  std::optional<GpuFacts> Nvidia(const std::string& address) override { return nvidia_.Nvidia(address); }
  const std::filesystem::path& Asked() const { return asked_; }

private:
  std::filesystem::path amdgpuNode_, asked_;
  DriverQueries nvidia_;
};

using Lookup = std::string (*)(const TextLines&);
const std::pair<const char*, Lookup> kLookups[] = {
    {"GetProcessorName", GetProcessorName},     {"GetCoreSpeed", GetCoreSpeed},
    {"GetChipset", GetChipset},                 {"GetMemorySize", GetMemorySize},
    {"GetMemoryType", GetMemoryType},           {"GetMemoryFrequency", GetMemoryFrequency},
    {"GetMemoryChannels", GetMemoryChannels},   {"GetGpuName", GetGpuName},
    {"GetGpuCoreClock", GetGpuCoreClock},       {"GetGpuMemoryClock", GetGpuMemoryClock},
    {"GetGpuMemorySize", GetGpuMemorySize},     {"GetGpuMemoryBusWidth", GetGpuMemoryBusWidth},
    {"GetGpuMemoryType", GetGpuMemoryType},
};

struct Machine {
  const char* name;
  std::optional<RendererInfo> renderer;
  bool driverQueries;  // whether amdgpu's query and NVML answer
  std::vector<const char*> expected;  // in the order of kLookups
};

RendererInfo Gl(std::string renderer, std::string version, std::string node, std::string api) {
  RendererInfo info;
  info.renderer = std::move(renderer);
  info.version = std::move(version);
  info.drmNode = std::move(node);
  info.api = std::move(api);
  return info;
}

RendererInfo NvidiaGlx() {
  RendererInfo info = Gl("NVIDIA GeForce RTX 3080/PCIe/SSE2", "4.6.0 NVIDIA 535.113.01", "", "GLX");
  info.vendor = "NVIDIA Corporation";
  info.dedicatedMemoryKb = 10240 * 1024;
  return info;
}

const std::string kMesa = "4.6 (Compatibility Profile) Mesa 24.2.8";

const Machine kMachines[] = {
    // Ordinary user: SMBIOS unreadable, udev's copy of the memory devices; idle card in deep sleep.
    {"ryzen_user", Gl("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", kMesa, "/dev/dri/renderD128", "GLX"),
     false,
     {"AMD Ryzen 5 5600X 6-Core Processor", "4650", "AMD Starship/Matisse / AMD FCH", "32768", "DDR4", "1600", "Dual",
      "AMD Radeon RX 6600", "2589", "1750", "8192", "**", "**"}},
    {"ryzen_user", Gl("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", kMesa, "/dev/dri/renderD128", "GLX"),
     true,
     {"AMD Ryzen 5 5600X 6-Core Processor", "4650", "AMD Starship/Matisse / AMD FCH", "32768", "DDR4", "1600", "Dual",
      "AMD Radeon RX 6600", "2491", "1750", "8192", "128", "GDDR6"}},
    // GLX names no device: NVIDIA's one card is the renderer; NVML gives the rated clocks.
    {"nvidia_z77", NvidiaGlx(), true,
     {"Intel Core i7-3770K", "3900", "Xeon E3 1200 v2/3rd Gen Core processor / Z77 Express", "16384", "DDR3", "800",
      "Dual", "NVIDIA GeForce RTX 3080/PCIe/SSE2", "2100", "9501", "10240", "320", "**"}},
    // Without NVML the context's own memory figure still stands.
    {"nvidia_z77", NvidiaGlx(), false,
     {"Intel Core i7-3770K", "3900", "Xeon E3 1200 v2/3rd Gen Core processor / Z77 Express", "16384", "DDR3", "800",
      "Dual", "NVIDIA GeForce RTX 3080/PCIe/SSE2", "**", "**", "10240", "**", "**"}},
    {"adl_i915_laptop", Gl("Mesa Intel(R) Graphics (ADL GT2)", kMesa, "/dev/dri/renderD128", "EGL (Wayland)"), false,
     {"12th Gen Intel Core i7-1260P", "4700", "12th Gen Core Processor / Alder Lake PCH", "16384", "DDR5", "2400", "Dual",
      "Mesa Intel Graphics", "1400", "**", "**", "**", "**"}},
    {"lnl_xe_laptop", Gl("Mesa Intel(R) Graphics (LNL)", kMesa, "/dev/dri/renderD128", "EGL (Wayland)"), false,
     {"Intel Core Ultra 7 258V", "4800", "Lunar Lake / Lunar Lake M", "32768", "LPDDR5", "4266", "Quad",
      "Mesa Intel Graphics", "1950", "**", "**", "**", "**"}},
    {"arm64_board", Gl("Mali-G610 (Panthor)", "3.1 Mesa 24.2.8", "/dev/dri/renderD128", "EGL (Wayland)"), false,
     {"ARM Cortex-A55 + Cortex-A76", "2352", "**", "15768", "**", "**", "**", "Mali-G610", "1000", "**", "**", "**", "**"}},
    {"xeon_2s", Gl("llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", "", "EGL (surfaceless)"), false,
     {"Intel Xeon Gold 6248R", "4000", "Sky Lake E DMI3 Registers / C621 Series", "393216", "DDR4", "**", "12",
      "llvmpipe", "**", "**", "**", "**", "**"}},
};

TEST(SivMachines, TheSummaryLookupsOfEachMachine) {
  for (const Machine& m : kMachines) {
    SCOPED_TRACE(std::string(m.name) + (m.driverQueries ? " with driver queries" : " from sysfs"));
    FixedRenderer renderer(m.renderer);
    const std::string root = testing::FixtureRoot(m.name);
    MachineQueries queries(std::filesystem::path(root) / "dev/dri/renderD128", m.driverQueries ? FAKE_NVML : "");
    ToolInputs inputs;
    inputs.root = root;
    inputs.pciIds = testing::FixturePciIds();
    inputs.renderer = &renderer;
    if (m.driverQueries) inputs.gpu = &queries;
    const std::string text = BuildReport(inputs);
    testing::ExpectReportGrammar(text);
    const TextLines normalised = NormaliseReport(SplitLines(text));
    ASSERT_EQ(m.expected.size(), std::size(kLookups));
    for (std::size_t i = 0; i < std::size(kLookups); ++i)
      EXPECT_EQ(kLookups[i].second(normalised), m.expected[i]) << kLookups[i].first;
    // The render node is opened below the root like every other file.
    if (m.driverQueries && std::string(m.name) == "ryzen_user") {
      EXPECT_EQ(queries.Asked(), std::filesystem::path(root) / "dev/dri/renderD128");
    }
  }
}

}  // namespace
}  // namespace lumbrix::siv
