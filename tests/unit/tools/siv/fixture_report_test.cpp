#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "siv_test_support.h"
#include "support/fake_facts.h"
#include "sysinfo/lookups.h"
#include "sysinfo/report_normaliser.h"

namespace lumbrix::siv {
namespace {

using testing::ExpectReportGrammar;
using testing::FindRun;
using testing::FixedRenderer;

// One fixture machine and what its report must yield; each run is searched as a block of
// consecutive lines, and each lookup must return its paired string exactly.
struct Machine {
  const char* name;
  std::optional<RendererInfo> renderer;
  // Passed straight to ToolInputs; the desktop's 133.33 is expected to appear as "133.3 MHz" in
  // the FSB line and as "133" from GetFsbClock.
  std::optional<double> busClockMhz;
  std::vector<TextLines> runs;  // consecutive raw lines the report must hold
  std::vector<std::pair<std::string (*)(const TextLines&), const char*>> lookups;
};

// The name doubles as the fixture folder given to FixtureRoot; later tests copy or reuse the first
// entry, so changing the desktop changes them too.
const Machine kMachines[] = {
    {"desktop",
     RendererInfo{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
                  "4.6 (Compatibility Profile) Mesa 22.3.6", "/dev/dri/renderD128"},
     133.33,
     {{"Processors Information", std::string(72, '-'), "", "Processor 1\t\t\tID = 0", "\tNumber of cores\t\t4",
       "\tNumber of threads\t\t8", "\tName\t\tIntel Core i7 920",
       "\tBrand string\t\tIntel(R) Core(TM) i7 CPU 920 @ 2.67GHz", "\tCore Speed\t\t2667.0 MHz",
       "\tMultiplier x FSB\t\t20.0 x 133.3 MHz", "\tTurbo Mode\t\tsupported, enabled", ""},
      {"Chipset", std::string(72, '-'), "", "Northbridge\t\tIntel X58 rev. 13",
       "Southbridge\t\tIntel 82801JIR (ICH10R) rev. 00", "Memory Type\t\tDDR3", "Memory Size\t\t6144 MBytes",
       "Channels\t\tDual", "Memory Frequency\t\t666.7 MHz", ""},
      {"Memory SPD", std::string(72, '-'), "", "DIMM #\t\t\t\t1", "\tMemory type\t\tDDR3", "\tModule format\t\tDIMM",
       "\tManufacturer\t\tKingston", "\tSize\t\t2048 MBytes", "\tMax bandwidth\t\tPC3-10600 (667 MHz)",
       "\tPart number\t\tKHX1333C9D3/2G", "\tSerial number\t\t1A2B3C4D", "\tLocation\t\tDIMM_A1", "",
       "DIMM #\t\t\t\t2", "\tMemory type\t\tDDR3", "\tModule format\t\tDIMM", "\tManufacturer\t\tCorsair",
       "\tSize\t\t4096 MBytes", "\tMax bandwidth\t\tPC3-12800 (800 MHz)", "\tPart number\t\tCMX4GX3M1A1600C9",
       "\tSerial number\t\t00000042", "\tLocation\t\tDIMM_B1", "", "DMI"},
      {"DMI", std::string(72, '-'), "", "DMI BIOS\t\t", "\tvendor\t\tExample BIOS Inc.", "\tversion\t\t0403",
       "\tdate\t\t05/03/2019", "", "DMI Baseboard\t\t", "\tvendor\t\tAcme Computer INC.", "\tmodel\t\tX58 DELUXE",
       "\trevision\t\tRev 1.xx", ""},
      {"Hardware monitor\t\tnct6775", "\tVoltage 0\t\t1.104 Volts (CPU VCORE)", ""},
      {"Display Adapters", std::string(72, '-'), "", "Display adapter 0",
       "\tName\t\tAMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
       "\tOpenGL version\t\t4.6 (Compatibility Profile) Mesa 22.3.6", "\tCore clock\t\t2491.0 MHz",
       "\tMemory clock\t\t1000.0 MHz", "\tMemory size\t\t8192 MBytes", ""}},
     {{GetProcessorName, "Intel Core i7 920"}, {GetCoreSpeed, "2667"}, {GetTurboSpeed, "0"}, {GetFsbClock, "133"},
      {GetCoreVoltage, "1.104"}, {GetUncoreFrequency, "**"}, {GetChipset, "X58 / 82801JIR"}, {GetMemorySize, "6144"}, {GetMemoryType, "DDR3"},
      {GetMemoryFrequency, "666"}, {GetMemoryChannels, "Dual"}, {GetMemoryBandwidth, "PC3-10600"},
      {GetBoardModel, "X58 DELUXE"}, {GetBoardVendor, "Acme"}, {GetBiosVersion, "0403"},
      {GetGpuName, "AMD Radeon RX 6600"}, {GetGpuCoreClock, "2491"}, {GetGpuMemoryClock, "1000"},
      {GetGpuMemorySize, "8192"}, {GetGpuShaderClock, "**"}, {GetGpuMemoryType, "**"}, {GetGpuMemoryBusWidth, "**"}}},
    {"laptop",
     RendererInfo{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "4.6 (Compatibility Profile) Mesa 22.3.6",
                  "/dev/dri/renderD128"},
     100.0,
     {{"Processor 1\t\t\tID = 0", "\tNumber of cores\t\t4", "\tNumber of threads\t\t8", "\tName\t\tIntel Core i7-8550U",
       "\tBrand string\t\tIntel(R) Core(TM) i7-8550U CPU @ 1.80GHz", "\tCore Speed\t\t4000.0 MHz",
       "\tMultiplier x FSB\t\t19.9 x 100.0 MHz", "\tTurbo Mode\t\tsupported, enabled", "\tMax Turbo Ratio\t\t40x", ""},
      {"Northbridge\t\tIntel Xeon E3-1200 v6/7th Gen Core Processor rev. 08", "Southbridge\t\tIntel Sunrise Point rev. 21",
       "Uncore Frequency\t\t2300.0 MHz", "Memory Type\t\tDDR4", "Memory Size\t\t16384 MBytes", "Channels\t\tDual", "Memory Frequency\t\t1200.0 MHz", ""},
      {"DIMM #\t\t\t\t1", "\tMemory type\t\tDDR4", "\tModule format\t\tSO-DIMM", "\tManufacturer\t\tSamsung",
       "\tSize\t\t8192 MBytes", "\tMax bandwidth\t\tPC4-19200 (1200 MHz)"},
      {"DMI BIOS\t\t", "\tvendor\t\tExample Laptops Ltd.", "\tversion\t\tN23ET75W (1.50 )", "", "DMI Baseboard\t\t",
       "\tvendor\t\tExample Laptops Ltd.", "\tmodel\t\t20L8S02D00", "\trevision\t\tNot Defined", ""},
      {"Hardware Monitors", std::string(72, '-'), "", "", "Display Adapters"},
      {"Display adapter 0", "\tName\t\tMesa Intel(R) UHD Graphics 620 (KBL GT2)",
       "\tOpenGL version\t\t4.6 (Compatibility Profile) Mesa 22.3.6", "\tCore clock\t\t1150.0 MHz", ""}},
     {{GetProcessorName, "Intel Core i7-8550U"}, {GetCoreSpeed, "4000"}, {GetTurboSpeed, "4000"}, {GetFsbClock, "100"},
      {GetCoreVoltage, "**"}, {GetUncoreFrequency, "2300"}, {GetMemorySize, "16384"}, {GetMemoryType, "DDR4"}, {GetMemoryFrequency, "1200"},
      {GetMemoryChannels, "Dual"}, {GetMemoryBandwidth, "PC4-19200"}, {GetBoardModel, "20L8S02D00"},
      {GetBoardVendor, "Example Laptops"}, {GetBiosVersion, "N23ET75W (1.50 )"},
      {GetGpuName, "Mesa Intel UHD Graphics 620"}, {GetGpuCoreClock, "1150"}, {GetGpuMemoryClock, "**"},
      {GetGpuMemorySize, "**"}}},
    {"vm",
     RendererInfo{"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", ""},
     std::nullopt,
     {{"Processor 1\t\t\tID = 0", "\tNumber of cores\t\t2", "\tNumber of threads\t\t2", "\tName\t\tIntel Xeon Processor",
       "\tBrand string\t\tIntel(R) Xeon(R) Processor", "\tCore Speed\t\t2600.0 MHz", ""},
      {"Chipset", std::string(72, '-'), "", "Northbridge\t\tIntel 440FX - 82441FX PMC [Natoma] rev. 02",
       "Southbridge\t\tIntel 82371SB PIIX3 ISA [Natoma/Triton II] rev. 00", "Memory Size\t\t24105 MBytes", "",
       "Memory SPD", std::string(72, '-'), "", "", "DMI", std::string(72, '-'), "", "", "Hardware Monitors"},
      {"Display Adapters", std::string(72, '-'), "", "Display adapter 0", "\tName\t\tllvmpipe (LLVM 15.0.6, 256 bits)",
       "\tOpenGL version\t\t4.5 (Compatibility Profile) Mesa 22.3.6", ""}},
     {{GetProcessorName, "Intel Xeon Processor"}, {GetCoreSpeed, "2600"}, {GetMemorySize, "24105"},
      {GetMemoryType, "**"}, {GetMemoryBandwidth, "**"}, {GetBoardModel, "**"}, {GetBiosVersion, "**"},
      {GetGpuName, "llvmpipe"}, {GetGpuCoreClock, "**"}, {GetGpuMemorySize, "**"}}},
};

// The driver version must come from the report, not from the machine.
test::FakeFacts NoFacts() {
  test::FakeFacts facts;
  facts.product = "";
  return facts;
}

// The renderer lives on this frame and inputs holds only its address, which is valid for the whole
// BuildReport call.
std::string ReportOf(const Machine& m) {
  FixedRenderer renderer(m.renderer);
  ToolInputs inputs;
  inputs.root = testing::FixtureRoot(m.name);
  inputs.pciIds = testing::FixturePciIds();
  inputs.renderer = &renderer;
  inputs.busClockMhz = m.busClockMhz;
  return BuildReport(inputs);
}

TEST(SivFixtureReport, RawLinesGrammarAndWhatTheLookupsReadFromThem) {
  for (const Machine& m : kMachines) {
    SCOPED_TRACE(m.name);
    const std::string text = ReportOf(m);
    ExpectReportGrammar(text);
    const TextLines lines = SplitLines(text);
    // FindRun gives a negative index when the run is absent; the failure names the run's first
    // line and prints the whole report.
    for (const TextLines& run : m.runs) EXPECT_GE(FindRun(lines, run), 0) << "missing: " << run[0] << "\n" << text;
    const TextLines normalised = NormaliseReport(lines);
    // Each lookup reads the normalised lines, not the raw ones, so expectations follow the
    // normaliser's output.
    for (const auto& [lookup, expected] : m.lookups) EXPECT_EQ(lookup(normalised), expected);
    EXPECT_EQ(GetDisplayDriver(normalised, NoFacts()), "Mesa 22.3.6");  // read from "OpenGL version"
  }
}

// Two separate builds of the desktop must match byte for byte.
TEST(SivFixtureReport, TheSameMachineGivesTheSameReport) {
  EXPECT_EQ(ReportOf(kMachines[0]), ReportOf(kMachines[0]));
}

// With no renderer, the adapter entries come from the PCI cards alone, named from the PCI-id list.
TEST(SivFixtureReport, WithoutARendererTheDrmCardsAreTheAdapters) {
  Machine desktop = kMachines[0];
  desktop.renderer.reset();
  const TextLines lines = SplitLines(ReportOf(desktop));
  EXPECT_GE(FindRun(lines, {"Display adapter 0", "\tName\t\tAMD Navi 23 [Radeon RX 6600/6600 XT/6600M]",
                            "\tCore clock\t\t2491.0 MHz", "\tMemory clock\t\t1000.0 MHz", "\tMemory size\t\t8192 MBytes", ""}),
            0);
  // The desktop has one card, so a second adapter header must not appear.
  EXPECT_LT(FindRun(lines, {"Display adapter 1"}), 0);

  // A software renderer on the same machine: the card follows as adapter 1.
  desktop.renderer = RendererInfo{"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", ""};
  // A software renderer takes adapter 0 with its OpenGL version, and the card, which it does not
  // name, moves to adapter 1 under its PCI-id name.
  const TextLines both = SplitLines(ReportOf(desktop));
  EXPECT_GE(FindRun(both, {"Display adapter 0", "\tName\t\tllvmpipe (LLVM 15.0.6, 256 bits)",
                           "\tOpenGL version\t\t4.5 (Compatibility Profile) Mesa 22.3.6", "", "Display adapter 1",
                           "\tName\t\tAMD Navi 23 [Radeon RX 6600/6600 XT/6600M]"}),
            0);
}

// A hybrid laptop (Intel renders by default, an NVIDIA card on demand): the GPU
// the user chose is adapter 0 unless the renderer, which comes first, says otherwise.
TEST(SivFixtureReport, TheChosenGpuOfAHybridLaptopLeadsTheCards) {
  // Name lines of the two cards in the default hybrid fixture; the cases below check the order in
  // which they appear.
  const std::string intel = "\tName\t\tIntel TigerLake-LP GT2 [Iris Xe Graphics]";
  const std::string nvidia = "\tName\t\tNVIDIA GA107M [GeForce RTX 3050 Ti Mobile]";
  const RendererInfo offloaded{"NVIDIA GeForce RTX 3050 Ti Laptop GPU/PCIe/SSE2", "4.6.0 NVIDIA 535.54.03", "",
                               "NVIDIA Corporation", "GLX"};
  const RendererInfo software{"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6", ""};
  // One hybrid case: chosen is a PCI address, or empty when no GPU was chosen; adapters is the run
  // the report must hold, and machine is overridden only by the two-card case.
  struct C {
    const char* chosen;
    std::optional<RendererInfo> renderer;
    TextLines adapters;  // each adapter's number and first name line
    const char* machine = "gpus_intel_nvidia";
  };
  const RendererInfo screenCard{"NVIDIA GeForce RTX 3070/PCIe/SSE2", "4.6.0 NVIDIA 535.54.03", "", "NVIDIA Corporation",
                                "GLX"};
  // With nothing chosen, the first card listed leads; choosing 0000:01:00.0 moves that card first;
  // a renderer that names the chosen card takes its place, so the card is not listed twice; a
  // software renderer leads, then the chosen card, then the other.
  const C cases[] = {
      // Two NVIDIA cards: GLX renders on the screen's card whatever was chosen, and the
      // renderer names neither card, so no card's facts are put under its name.
      {"0000:02:00.0", screenCard,
       {"Display adapter 0", "\tName\t\tNVIDIA GeForce RTX 3070/PCIe/SSE2", "\tOpenGL version\t\t4.6.0 NVIDIA 535.54.03",
        "\tOpenGL API\t\tGLX", "", "Display adapter 1", "\tName\t\tNVIDIA GA104 [GeForce RTX 3070]", "",
        "Display adapter 2", "\tName\t\tNVIDIA GA102 [GeForce RTX 3080]"},
       "gpus_two_nvidia"},
      {"", std::nullopt, {"Display adapter 0", intel, "", "Display adapter 1", nvidia}},
      {"0000:01:00.0", std::nullopt, {"Display adapter 0", nvidia, "", "Display adapter 1", intel}},
      // The offloaded renderer is the NVIDIA card; the Intel one follows.
      {"0000:01:00.0", offloaded,
       {"Display adapter 0", "\tName\t\tNVIDIA GeForce RTX 3050 Ti Laptop GPU/PCIe/SSE2",
        "\tOpenGL version\t\t4.6.0 NVIDIA 535.54.03", "\tOpenGL API\t\tGLX", "", "Display adapter 1", intel}},
      // The switches did not take (software rendering): the report says so, the chosen card follows first.
      {"0000:01:00.0", software,
       {"Display adapter 0", "\tName\t\tllvmpipe (LLVM 15.0.6, 256 bits)",
        "\tOpenGL version\t\t4.5 (Compatibility Profile) Mesa 22.3.6", "", "Display adapter 1", nvidia, "",
        "Display adapter 2", intel}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.chosen);
    FixedRenderer renderer(c.renderer);
    ToolInputs inputs;
    // The hybrid fixtures sit under the platform folder of LUMBRIX_FIXTURES, so the root is built
    // here from that path and the machine name.
    inputs.root = std::string(LUMBRIX_FIXTURES) + "/platform/" + c.machine;
    inputs.pciIds = testing::FixturePciIds();
    inputs.renderer = &renderer;
    // The address is compared as the report builder reads it; the empty string is the no-choice
    // case.
    inputs.chosenGpu = c.chosen;
    const std::string text = BuildReport(inputs);
    ExpectReportGrammar(text);
    EXPECT_GE(FindRun(SplitLines(text), c.adapters), 0) << text;
  }
}

// A driver that hangs while starting: the report goes on without it.
class HangingRenderer : public RendererProbe {
public:
  // Blocks until Release is called, then signals AwaitFinish, so the test decides when the probe
  // can return.
  std::optional<RendererInfo> Probe() override {
    release_.get_future().wait();
    finished_.set_value();
    return RendererInfo{"late renderer", "4.6", ""};
  }
  void Release() { release_.set_value(); }
  void AwaitFinish() { finishedFuture_.wait(); }

private:
  std::promise<void> release_;
  std::promise<void> finished_;
  // Must be declared after finished_: members are initialised in declaration order, so finished_
  // exists when get_future is called on it.
  std::future<void> finishedFuture_ = finished_.get_future();
};

// BuildReport may wait only rendererWait (50 ms) for the probe, so the report has to come back
// while Probe is still blocked.
TEST(SivFixtureReport, ARendererThatNeverAnswersIsLeftOut) {
  HangingRenderer renderer;
  ToolInputs inputs;
  inputs.root = testing::FixtureRoot("desktop");
  inputs.pciIds = testing::FixturePciIds();
  inputs.renderer = &renderer;
  inputs.rendererWait = std::chrono::milliseconds(50);
  const std::string text = BuildReport(inputs);
  // The probe is still blocked inside Probe; releasing it and waiting for it to finish keeps it
  // from touching renderer after this stack frame ends.
  renderer.Release();
  renderer.AwaitFinish();
  ExpectReportGrammar(text);
  const TextLines lines = SplitLines(text);
  EXPECT_LT(FindRun(lines, {"\tName\t\tlate renderer"}), 0);
  // Without a renderer answer, the PCI card takes adapter 0, as in the no-renderer test.
  EXPECT_GE(FindRun(lines, {"Display adapter 0", "\tName\t\tAMD Navi 23 [Radeon RX 6600/6600 XT/6600M]"}), 0);
}

TEST(SivFixtureReport, ConfigurationSwitchesSourcesOffButNeverTheAdapters) {
  // The process id in the folder name keeps test processes running at the same time from sharing
  // one configuration file.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("siv_config_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path ini = folder / "cpuz.ini";
  {
    std::ofstream out(ini, std::ios::binary);
    // The same layout as the launcher's configuration, with PCI, DMI, Sensor and SMBus set to 0.
    out << "[CPU-Z]\r\nACPI=1\r\nPCI=0\r\nMaxPCIBus=1\r\nDMI=0\r\nSensor=0\r\nSMBus=0\r\nDisplay=0\r\nShowDutyCycles=0";
  }
  const Sources off = ReadSources(ini);
  EXPECT_FALSE(off.pci);
  EXPECT_FALSE(off.dmi);
  EXPECT_FALSE(off.sensor);
  EXPECT_FALSE(off.smbus);
  {
    std::ofstream out(ini, std::ios::binary);
    out << "[CPU-Z]\r\nACPI=1\r\nPCI=1\r\nMaxPCIBus=1\r\nDMI=1\r\nSensor=1\r\nSMBus=1\r\nDisplay=0\r\nShowDutyCycles=0";
  }
  const Sources on = ReadSources(ini);
  EXPECT_TRUE(on.pci && on.dmi && on.sensor && on.smbus);
  // A missing file switches nothing off: every source stays on.
  const Sources missing = ReadSources(folder / "absent.ini");
  EXPECT_TRUE(missing.pci && missing.dmi && missing.sensor && missing.smbus);
  std::filesystem::remove_all(folder);

  FixedRenderer renderer(kMachines[0].renderer);
  ToolInputs inputs;
  inputs.root = testing::FixtureRoot("desktop");
  inputs.pciIds = testing::FixturePciIds();
  inputs.renderer = &renderer;
  // Sources read from the file with four sources off, so the switched-off lines below must be
  // missing from the report.
  inputs.sources = off;
  const std::string text = BuildReport(inputs);
  ExpectReportGrammar(text);
  const TextLines lines = SplitLines(text);
  for (const char* gone : {"Northbridge\t\tIntel X58 rev. 13", "DMI BIOS\t\t", "DIMM #\t\t\t\t1", "\tVoltage 0\t\t1.104 Volts (CPU VCORE)",
                           "Channels\t\tDual"})
    EXPECT_LT(FindRun(lines, {gone}), 0) << gone;
  EXPECT_GE(FindRun(lines, {"Memory Size\t\t5963 MBytes"}), 0);  // the kernel's total, without the firmware table
  // The adapter's clock stays even with PCI off, because the configuration never removes the
  // display adapters.
  EXPECT_GE(FindRun(lines, {"\tCore clock\t\t2491.0 MHz"}), 0);
}

}  // namespace
}  // namespace lumbrix::siv
