// Machines people own, as fixture trees: what the summary's lookups read from
// the tool's report of each. The first set is modelled on the kernel's sysfs
// ABI; the second is rebuilt byte for byte from public dumps of real machines
// (each tree's SOURCE names the dump) and is checked against what the dump's
// publisher states about the machine.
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

struct RealMachine {
  const char* tree;
  // lookup name, what the source states; "line": a line the report must hold
  std::vector<std::pair<const char*, const char*>> facts;
};

// Where a dump states no fact the lookup gives "**". Sources: LACT's parsed
// snapshots (max_sclk, max_mclk, vram total), util-linux's lscpu results for
// its dumps (model name, CPU max MHz, sockets), hwloc's topology of its dumps
// (CPU part, maximum frequency, DMI) and systemd's udev results.
const RealMachine kRealMachines[] = {
    // RDNA3: the DPM table's top (2219) is a lowered soft limit; OD_SCLK's top is the rated 2735.
    {"gpu_rx7900xtx", {{"GetGpuName", "AMD Navi 31 [Radeon RX 7900 XT/7900 XTX]"}, {"GetGpuCoreClock", "2735"},
                       {"GetGpuMemoryClock", "1250"}, {"GetGpuMemorySize", "**"}}},
    // RDNA2: 17163091968 bytes usable of a 16 GB card.
    {"gpu_rx6900xt", {{"GetGpuName", "AMD Navi 21 [Radeon RX 6800/6800 XT 6900 XT]"}, {"GetGpuCoreClock", "2499"},
                      {"GetGpuMemoryClock", "1000"}, {"GetGpuMemorySize", "16384"}}},
    {"gpu_rx580", {{"GetGpuName", "AMD Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]"}, {"GetGpuCoreClock", "1366"},
                   {"GetGpuMemoryClock", "1750"}, {"GetGpuMemorySize", "4096"}}},
    // Vega 56: 8176 MB usable of 8 GB; OD_RANGE's 2400 MHz is what may be set, not the card's clock.
    {"gpu_vega56", {{"GetGpuName", "AMD Vega 10 XL/XT [Radeon RX Vega 56/64]"}, {"GetGpuCoreClock", "1590"},
                    {"GetGpuMemoryClock", "920"}, {"GetGpuMemorySize", "8192"}}},
    // An APU: no OD_MCLK, so the DPM top; its 4 GB carve-out stays as it is.
    {"apu_phoenix", {{"GetGpuName", "AMD Phoenix1"}, {"GetGpuCoreClock", "2700"}, {"GetGpuMemoryClock", "800"},
                     {"GetGpuMemorySize", "4096"}}},
    {"arc_a380_i915", {{"GetGpuName", "Intel DG2 [Arc A380]"}, {"GetGpuCoreClock", "2450"}, {"GetGpuMemorySize", "**"}}},
    {"arc_a380_xe", {{"GetGpuName", "Intel DG2 [Arc A380]"}, {"GetGpuCoreClock", "2450"}}},
    {"igpu_tigerlake_xe", {{"GetGpuName", "Intel TigerLake-LP GT2 [Iris Xe Graphics]"}, {"GetGpuCoreClock", "1300"}}},
    {"igpu_cometlake_i915", {{"GetGpuName", "Intel CometLake-U GT2 [UHD Graphics]"}, {"GetGpuCoreClock", "1150"}}},
    // 32-bit: "Processor : ARMv7 Processor rev 4 (v7l)", part 0xc0f.
    {"arm32_exynos5", {{"GetProcessorName", "ARM Cortex-A15"}, {"GetCoreSpeed", "1700"}}},
    {"arm32_u8500", {{"GetProcessorName", "ARM Cortex-A9"}, {"GetCoreSpeed", "800"}}},
    // Two core kinds under cppc_cpufreq: its maximum of the X925 policies.
    {"arm64_gb10", {{"GetProcessorName", "ARM Cortex-A725 + Cortex-X925"}, {"GetCoreSpeed", "3900"},
                    {"GetBoardVendor", "NVIDIA"}, {"GetBoardModel", "P4242"}}},
    // The dump holds no frequency files: no Core Speed.
    {"arm64_kunpeng920_2s", {{"GetProcessorName", "HiSilicon TaiShan-v110"}, {"GetCoreSpeed", "**"},
                             {"GetBoardVendor", "Huawei"}, {"GetBoardModel", "BC82HPNBB"}, {"GetBiosVersion", "0.86"}}},
    // big.LITTLE: the cores in the order the kernel lists them; the X3's 3187.2 MHz is the highest.
    {"arm64_phone_x3",
     {{"GetProcessorName", "ARM Cortex-A510 + Cortex-A715 + Cortex-A710 + Cortex-X3"}, {"GetCoreSpeed", "3187"}}},
    // acpi-cpufreq without CPPC: the base clock is all the machine states.
    {"epyc7451_2s", {{"GetProcessorName", "AMD EPYC 7451 24-Core Processor"}, {"GetCoreSpeed", "2300"},
                     {"line", "Number of sockets\t\t2"}, {"line", "\tNumber of cores\t\t24"}}},
    // acpi-cpufreq's top state 1996 is Intel's turbo mark (base + 1 MHz), no clock.
    {"xeon_x7550_4s", {{"GetProcessorName", "Intel Xeon X7550"}, {"GetCoreSpeed", "1995"},
                       {"line", "Number of sockets\t\t4"}, {"line", "\tNumber of cores\t\t8"}}},
    {"laptop_dell_e4310", {{"GetProcessorName", "Intel Core i5 M 560"}, {"GetCoreSpeed", "2666"}}},
    // intel_pstate: the maximum turbo.
    {"laptop_i7_1165g7", {{"GetProcessorName", "11th Gen Intel Core i7-1165G7"}, {"GetCoreSpeed", "4700"}}},
    // 4 x 8 GB; the 2 MB SYSTEM ROM is no fifth module.
    {"hp_z600", {{"GetMemorySize", "32768"}, {"GetMemoryType", "DDR3"}, {"GetMemoryBandwidth", "PC3-12800"},
                 {"GetMemoryChannels", "**"}, {"GetMemoryFrequency", "**"}}},
    // AMD's EDAC ranks: chip selects 2 and 3 of channel 1 (8192 MB each) are one 16 GB module.
    // The published listing stops after these two ranks.
    {"edac_ranks_f17h", {{"GetMemoryType", "DDR4"}, {"GetMemorySize", "16384"}, {"GetMemoryChannels", "Single"}}},
    {"thinkpad_x280", {{"GetMemorySize", "8192"}, {"GetMemoryType", "DDR4"}, {"GetMemoryFrequency", "1200"},
                       {"GetMemoryChannels", "Dual"}}},
    {"thinkcentre_m720s", {{"GetMemorySize", "24576"}, {"GetMemoryType", "DDR4"}, {"GetMemoryFrequency", "1200"},
                           {"GetMemoryChannels", "Dual"}}},
};

Lookup LookupNamed(const std::string& name) {
  static const std::pair<const char*, Lookup> kMore[] = {
      {"GetMemoryBandwidth", GetMemoryBandwidth}, {"GetCoreVoltage", GetCoreVoltage}, {"GetBoardVendor", GetBoardVendor},
      {"GetBoardModel", GetBoardModel},           {"GetBiosVersion", GetBiosVersion}};
  for (const auto& [n, fn] : kLookups)
    if (name == n) return fn;
  for (const auto& [n, fn] : kMore)
    if (name == n) return fn;
  return nullptr;
}

TEST(SivMachines, RealMachinesGiveWhatTheirSourcesState) {
  for (const RealMachine& m : kRealMachines) {
    SCOPED_TRACE(m.tree);
    ToolInputs inputs;
    inputs.root = testing::FixtureRoot(m.tree);
    inputs.pciIds = testing::FixturePciIds();
    const std::string text = BuildReport(inputs);
    testing::ExpectReportGrammar(text);
    const TextLines normalised = NormaliseReport(SplitLines(text));
    // A rank is not a module: the two ranks of one module give one DIMM block.
    if (std::string(m.tree) == "edac_ranks_f17h") {
      EXPECT_GE(testing::FindRun(SplitLines(text), {"DIMM #\t\t\t\t1", "\tMemory type\t\tDDR4", "\tSize\t\t16384 MBytes"}), 0);
      EXPECT_LT(testing::FindRun(SplitLines(text), {"DIMM #\t\t\t\t2"}), 0);
    }
    for (const auto& [name, expected] : m.facts) {
      if (std::string(name) == "line") {
        EXPECT_GE(testing::FindRun(SplitLines(text), {expected}), 0) << expected;
        continue;
      }
      const Lookup lookup = LookupNamed(name);
      ASSERT_NE(lookup, nullptr) << name;
      EXPECT_EQ(lookup(normalised), expected) << name << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace lumbrix::siv
