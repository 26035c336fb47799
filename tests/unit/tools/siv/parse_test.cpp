/*
 * Table-driven tests of the standalone helpers that turn kernel, firmware and udev text into
 * report values: strict number parsers, CleanValue, /proc/cpuinfo parsing and processor naming,
 * MemTotal, amdgpu clock tables, video memory rounding, the command line, and vendor, bridge and
 * memory-rating names. Each helper is called directly with text written the way the kernel prints
 * it, NUL padding and odd spacing included. The helpers share no state, so the tests can run in
 * any order. Each table pairs an input with its expected result, or with nullopt when the input
 * must be refused.
 */
#include <gtest/gtest.h>

#include "siv/command_line.h"
#include "siv/names.h"
#include "siv/parse.h"
#include "siv/smbios.h"

namespace lumbrix::siv {
namespace {

// Surrounding whitespace and a trailing newline are accepted, but a sign, an inner space, a hex
// prefix, a fraction or trailing letters are not. The 20-digit value is above even the largest
// 64-bit value, so it is refused instead of wrapping.
TEST(SivParse, NumbersAcceptOnlyWholeNumberTexts) {
  EXPECT_EQ(ParseUnsigned("2672600\n"), 2672600u);
  EXPECT_EQ(ParseUnsigned(" 0 "), 0u);
  for (const char* bad : {"", "\n", "-1", "12a", "1 2", "0x10", "99999999999999999999", "\x01\x02", "1.5"})
    EXPECT_FALSE(ParseUnsigned(bad)) << bad;

  // Needs digits on both sides of a single point; a comma, a sign, nan and inf are all refused.
  EXPECT_DOUBLE_EQ(*ParseDecimal("2599.998\n"), 2599.998);
  EXPECT_DOUBLE_EQ(*ParseDecimal("800"), 800.0);
  for (const char* bad : {"", ".5", "5.", "1.2.3", "1,5", "nan", "inf", "-3.0"}) EXPECT_FALSE(ParseDecimal(bad)) << bad;

  // The 0x prefix is optional. Nine hex digits exceed 32 bits and are refused, as are a bare
  // prefix and an inner space.
  EXPECT_EQ(ParseHex("0x8086\n"), 0x8086u);
  EXPECT_EQ(ParseHex("0x060100"), 0x060100u);
  EXPECT_EQ(ParseHex("c7"), 0xc7u);
  for (const char* bad : {"", "0x", "0xZZ", "0x123456789", "0x12 34"}) EXPECT_FALSE(ParseHex(bad)) << bad;
}

// Values are trimmed, runs of whitespace become one space, and only the first line is kept. For
// example, "  X58   DELUXE \t\n" gives "X58 DELUXE". Empty text, NULs, bytes that are not valid
// text, broken or overlong UTF-8, C1 controls, firmware filler phrases and 600 characters all give
// nullopt.
TEST(SivParse, CleanValueKeepsTextAndRefusesBinaryAndFillers) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"American Megatrends Inc.\n", "American Megatrends Inc."},
      {"  X58   DELUXE \t\n", "X58 DELUXE"},
      {"first\nsecond\n", "first"},
      {"Caf\xC3\xA9 \xE2\x84\xA2\n", "Caf\xE9 ?"},  // UTF-8 to 8-bit: Latin-1 kept, the rest "?"
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"   \n", std::nullopt},
      {std::string("ab\0cd", 5), std::nullopt},
      {"\x7f\x45\x4c\x46\x02\x01", std::nullopt},
      {"\xff\xfe\xfd", std::nullopt},       // not UTF-8
      {"\xC3", std::nullopt},               // cut inside a sequence
      {"\xC0\xAF", std::nullopt},           // overlong
      {"\xC2\x85", std::nullopt},           // C1 control
      {"To Be Filled By O.E.M.\n", std::nullopt},
      {"Default string", std::nullopt},
      {"Not Specified", std::nullopt},
      {"Unknown", std::nullopt},
      {std::string(600, 'a'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanValue(c.in), c.out) << c.in;
}

// Two processor blocks are counted, but name, clock, cores and siblings come from the first block
// only, so the second block's 99s are ignored. Runs of spaces in the model name collapse to one.
TEST(SivParse, CpuInfoTakesNameClockAndTopologyOfTheFirstProcessor) {
  const CpuInfo info = ParseCpuInfo(
      "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7 CPU         920  @ 2.67GHz\ncpu MHz\t\t: 1600.000\n"
      "physical id\t: 0\nsiblings\t: 8\ncpu cores\t: 4\n\n"
      "processor\t: 1\nmodel name\t: Other\ncpu MHz\t\t: 2672.000\nsiblings\t: 99\ncpu cores\t: 99\n\n");
  EXPECT_EQ(info.processors, 2);
  EXPECT_EQ(info.modelName, "Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz");
  EXPECT_DOUBLE_EQ(*info.mhz, 1600.0);
  EXPECT_EQ(info.coresPerPackage, 4);
  EXPECT_EQ(info.siblingsPerPackage, 8);
  EXPECT_EQ(info.firstPhysicalId, "0");

  // Lines without a colon or with an empty key are skipped. An unparseable clock and a core count
  // of 0 leave their fields empty, while the processor line is still counted.
  const CpuInfo odd = ParseCpuInfo("no colon here\n: empty key\ncpu MHz : fast\ncpu cores : 0\nprocessor : 0\n");
  EXPECT_EQ(odd.processors, 1);
  EXPECT_FALSE(odd.mhz);
  EXPECT_FALSE(odd.coresPerPackage);
  EXPECT_FALSE(odd.modelName);
}

// Drops the (R) and (TM) marks and the word CPU, and drops an "@ clock" tail. A clock without "@",
// as in the Pentium case, is kept; the AMD name passes through unchanged.
TEST(SivParse, ShortProcessorName) {
  const std::pair<const char*, const char*> cases[] = {
      {"Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz", "Intel Core i7 920"},
      {"Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz", "Intel Core i7-8550U"},
      {"Intel(R) Xeon(R) Processor", "Intel Xeon Processor"},
      {"AMD Ryzen 7 5800X 8-Core Processor", "AMD Ryzen 7 5800X 8-Core Processor"},
      {"Mobile Intel(R) Pentium(R) 4 - M CPU 2.00GHz", "Mobile Intel Pentium 4 - M 2.00GHz"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ShortProcessorName(in), out) << in;
}

// Only a numeric MemTotal in kB is accepted; another unit, a missing line or a non-number gives
// nullopt.
TEST(SivParse, MemTotal) {
  EXPECT_EQ(ParseMemTotalKb("MemTotal:       24683612 kB\nMemFree: 1 kB\n"), 24683612u);
  EXPECT_FALSE(ParseMemTotalKb("MemFree: 1 kB\n"));
  EXPECT_FALSE(ParseMemTotalKb("MemTotal: 12 MB\n"));
  EXPECT_FALSE(ParseMemTotalKb("MemTotal: lots kB\n"));
}

// The card's rated clock, not the level of the moment: an idle card sits at
// its lowest level or in deep sleep ("S:") and the mark moves on every read.
TEST(SivParse, DpmClockIsTheHighestLevelWhereverTheCurrentMarkStands) {
  using namespace std::string_view_literals;
  // The highest numbered level wins wherever "*" stands. The "S:" sleep line never counts, and 0
  // MHz levels are ignored. NUL padding is tolerated and the unit's case may vary. A level too
  // large to read is skipped, leaving 300 in the last case instead of failing the table.
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"0: 500Mhz \n1: 2044Mhz *\n2: 2491Mhz \n", 2491.0},
      {"0: 500Mhz *\n1: 2044Mhz \n2: 2491Mhz \n", 2491.0},
      {"0: 96Mhz \n1: 456Mhz \n2: 875Mhz \n3: 1000Mhz \n", 1000.0},
      {"S: 19Mhz *\n0: 500Mhz\n1: 2589Mhz\n", 2589.0},
      {"S: 19Mhz *\n", std::nullopt},   // deep sleep is no rated clock
      {"0: 0Mhz *\n1: 0Mhz *\n", std::nullopt},
      {"0: 0Mhz\n1: 1200Mhz *\n", 1200.0},
      {"0: 500Mhz *\n1: 2660Mhz \n\0\0\0"sv, 2660.0},  // amdgpu's NUL padding
      {"0: 300MHz\n", 300.0},
      {"", std::nullopt},
      {"0: fastMhz *\n", std::nullopt},
      {"garbage\n\x01\x02", std::nullopt},
      {"0: 99999999999Mhz\n1: 300Mhz\n", 300.0},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ParseDpmClock(in), out) << in;
}

// pp_od_clk_voltage as RDNA3, RDNA2 with its NUL padding, Vega (level and
// voltage) and an APU print it: the section's top level; OD_RANGE is never read.
TEST(SivParse, OverdriveClockIsTheTopLevelOfItsSection) {
  using namespace std::string_view_literals;
  // The OD_MCLK top is written "MHz" and followed by NUL padding before the next section;
  // OD_RANGE's 5000 MHz must not be taken as a clock.
  const std::string_view rdna3 =
      "OD_SCLK:\n0: 500Mhz\n1: 2735Mhz\nOD_MCLK:\n0: 97Mhz\n1: 1250MHz\n\0\0\0OD_VDDGFX_OFFSET:\n0mV\n\0\0"
      "OD_RANGE:\nSCLK:     500Mhz       5000Mhz\nMCLK:      97Mhz       1500Mhz\n"sv;
  // Vega levels carry a voltage column after the clock; only the clock figure is read.
  const std::string_view vega =
      "OD_SCLK:\n0:        852Mhz        800mV\n7:       1590Mhz       1200mV\nOD_MCLK:\n0:        167Mhz        800mV\n"
      "3:        920Mhz        950mV\nOD_RANGE:\nSCLK:     852MHz       2400MHz\n"sv;
  // A missing section, a table holding only OD_RANGE, a section of zero levels and empty text all
  // give nullopt; no other section is read as a fallback.
  const struct {
    std::string_view table, section;
    std::optional<double> mhz;
  } cases[] = {
      {rdna3, "OD_SCLK", 2735.0},
      {rdna3, "OD_MCLK", 1250.0},
      {vega, "OD_SCLK", 1590.0},
      {vega, "OD_MCLK", 920.0},
      {"OD_SCLK:\n0:        800Mhz\n1:       2700Mhz\n\0\0OD_RANGE:\nSCLK:     800Mhz       2700Mhz\n"sv, "OD_MCLK",
       std::nullopt},
      {"OD_RANGE:\nSCLK:     500Mhz       3000Mhz\n", "OD_SCLK", std::nullopt},
      {"OD_SCLK:\n0: 0Mhz\n1: 0Mhz\n", "OD_SCLK", std::nullopt},
      {"", "OD_SCLK", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseOverdriveClock(c.table, c.section), c.mhz) << c.section << "\n" << c.table;
}

// A size 16 MB short of a sold size is rounded up: 8176 gives 8192, 496 gives 512, 12272 gives
// 12288. A size 128 MB short, as with 3968, or one far from any sold size, as with 8000, stays as
// reported.
TEST(SivParse, VideoMemoryIsTheSizeTheCardIsSoldWith) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {8176, 8192},    // Vega 56: 16 MB kept by the driver
      {16368, 16384},  // RX 6900 XT
      {8192, 8192},   {4096, 4096},   {12272, 12288},
      {512, 512},      // an APU's carve-out
      {496, 512},     {1520, 1536},   // 1.5 GB cards
      {8000, 8000},    // far from any size: as reported
      {3968, 3968},   {100, 100},     {60, 60},      {1, 1},   {0, 0},
  };
  for (const auto& [reported, sold] : cases) EXPECT_EQ(VideoMemoryAsSoldMb(reported), sold) << reported;
}

// 32-bit ARM kernels print "Processor" (capital P) once, and a generic model
// name; the cores' parts name the chip wherever the table knows them.
TEST(SivParse, ProcessorBrandPrefersKnownArmCoresOverGenericNames) {
  // A generic ARMv7 or AArch64 name, whether from the capital-P Processor line or from model name,
  // gives way to a name built from CPU implementer and part when the table knows the part.
  // Different core types are joined with " + " in the order they appear. An unknown part keeps the
  // kernel's own words, a real model name stands, and no name at all gives nullopt.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nBogoMIPS\t: 1694.10\n\nprocessor\t: 1\n\n"
       "CPU implementer\t: 0x41\nCPU architecture: 7\nCPU part\t: 0xc0f\n",
       "ARM Cortex-A15"},
      {"processor\t: 0\nmodel name\t: ARMv7 Processor rev 3 (v7l)\nCPU implementer\t: 0x41\nCPU part\t: 0xd08\n",
       "ARM Cortex-A72"},  // a Raspberry Pi 4 in 32-bit mode
      {"processor\t: 0\nmodel name\t: ARMv7 Processor rev 5 (v7l)\nCPU implementer\t: 0x41\nCPU part\t: 0xc07\n\n"
       "processor\t: 4\nmodel name\t: ARMv7 Processor rev 3 (v7l)\nCPU implementer\t: 0x41\nCPU part\t: 0xc0f\n",
       "ARM Cortex-A7 + Cortex-A15"},
      {"processor\t: 0\nmodel name\t: ARMv7 Processor rev 1 (v7l)\nCPU implementer\t: 0x41\nCPU part\t: 0xc09\n",
       "ARM Cortex-A9"},
      {"processor\t: 0\nmodel name\t: ARMv7 Processor rev 1 (v7l)\nCPU implementer\t: 0x41\nCPU part\t: 0xc0e\n",
       "ARM Cortex-A17"},
      {"Processor\t: AArch64 Processor rev 4 (aarch64)\nprocessor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: 0xd03\n",
       "ARM Cortex-A53"},
      // an unknown part leaves the kernel's own words
      {"Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: 0xabc\n",
       "ARMv7 Processor rev 4 (v7l)"},
      // a real model name stands
      {"processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz\n",
       "Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz"},
      {"processor\t: 0\n", std::nullopt},
  };
  for (const auto& [cpuinfo, brand] : cases) EXPECT_EQ(ProcessorBrand(ParseCpuInfo(cpuinfo)), brand) << cpuinfo;
}

// The -txt= option is matched case-insensitively after trimming, and all arguments after it are
// joined with single spaces, so a path split at a space is rebuilt. An empty value, or one ending
// in "/", is refused. --root is honoured only before -txt= and needs a non-empty value.
TEST(SivParse, CommandLineJoinsTheSplitBase) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> base;
    std::optional<std::string> root = std::nullopt;
  };
  const Case cases[] = {
      {{"-txt=/tmp/x/kdmqbafe.jcu"}, "/tmp/x/kdmqbafe.jcu"},
      {{"-txt=/tmp/my", "folder/kdmqbafe.jcu"}, "/tmp/my folder/kdmqbafe.jcu"},
      {{"-txt=/tmp/my folder/a.b"}, "/tmp/my folder/a.b"},
      {{"  -TXT=rel  "}, "rel"},
      {{}, std::nullopt},
      {{"-txt="}, std::nullopt},
      {{"-txt=/tmp/"}, std::nullopt},
      {{"-html=/tmp/x"}, std::nullopt},
      {{"/tmp/x"}, std::nullopt},
      {{"--root", "/dumps/a machine", "-txt=/tmp/my", "folder/x"}, "/tmp/my folder/x", "/dumps/a machine"},
      {{"--root", "/dumps/m"}, std::nullopt},
      {{"--root"}, std::nullopt},
      {{"--root", "", "-txt=/tmp/x"}, std::nullopt},
      {{"-txt=/tmp/x", "--root", "/dumps/m"}, "/tmp/x --root /dumps/m"},  // only first: the base may hold anything
  };
  for (const Case& c : cases) {
    const CommandLine parsed = ParseCommandLine(c.args);
    EXPECT_EQ(parsed.reportBase, c.base);
    EXPECT_EQ(parsed.root, c.root);
    // The error text is empty exactly when a base was parsed, so --root alone still counts as an
    // error.
    EXPECT_EQ(parsed.error.empty(), c.base.has_value());
  }
}

// Sockets counts the distinct physical ids, with physicalIds in order of first appearance. When no
// physical id is stated the count is 0.
TEST(SivParse, ProcessorNamesSocketsAndArmCores) {
  const CpuInfo twoSockets = ParseCpuInfo(
      "processor\t: 0\nmodel name\t: Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz\nphysical id\t: 0\ncpu cores\t: 24\n\n"
      "processor\t: 1\nmodel name\t: Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz\nphysical id\t: 1\ncpu cores\t: 24\n\n"
      "processor\t: 2\nmodel name\t: Intel(R) Xeon(R) Gold 6248R CPU @ 3.00GHz\nphysical id\t: 0\ncpu cores\t: 24\n");
  EXPECT_EQ(twoSockets.sockets, 2);
  EXPECT_EQ(twoSockets.physicalIds, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(ParseCpuInfo("processor\t: 0\nmodel name\t: X\n").sockets, 0);  // VMs often state none

  // arm64: no model name; each distinct core type in order, named by the MIDR table.
  const CpuInfo bigLittle = ParseCpuInfo(
      "processor\t: 0\nCPU implementer\t: 0x41\nCPU part\t: 0xd05\n\nprocessor\t: 1\nCPU implementer\t: 0x41\nCPU part\t: 0xd05\n\n"
      "processor\t: 4\nCPU implementer\t: 0x41\nCPU part\t: 0xd0b\n");
  // arm64 prints no model name, so the name comes from the cores. The repeated part in the first
  // two blocks is named only once.
  EXPECT_FALSE(bigLittle.modelName);
  EXPECT_EQ(ArmProcessorName(bigLittle.armCores), "ARM Cortex-A55 + Cortex-A76");
  // One unknown part or implementer anywhere in the list gives nullopt instead of a partial name,
  // and so does an empty list.
  const std::pair<std::vector<std::pair<std::uint32_t, std::uint32_t>>, std::optional<std::string>> names[] = {
      {{{0x41, 0xd08}}, "ARM Cortex-A72"},                          // Raspberry Pi 4
      {{{0x41, 0xd0c}}, "ARM Neoverse-N1"},                         // Arm servers
      {{{0x41, 0xd46}, {0x41, 0xd4d}, {0x41, 0xd4e}}, "ARM Cortex-A510 + Cortex-A715 + Cortex-X3"},
      {{{0x61, 0x022}, {0x61, 0x023}}, "Apple Icestorm + Firestorm"},
      {{{0x41, 0xd87}, {0x41, 0xd85}}, "ARM Cortex-A725 + Cortex-X925"},  // NVIDIA GB10
      {{{0x41, 0xfff}}, std::nullopt},                             // unknown part: no half name
      {{{0x41, 0xd05}, {0x99, 0x001}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [cores, name] : names) EXPECT_EQ(ArmProcessorName(cores), name);
}

// Only E: records are kept, and only those with a non-empty key before an '='. The value runs from
// the first '=', so "A=B" survives whole. I:, G: and Q: records are ignored.
TEST(SivParse, UdevPropertiesAreTheELinesOfTheEntry) {
  const auto properties = ParseUdevProperties(
      "I:123\nE:MEMORY_DEVICE_0_SIZE=17179869184\nE:MEMORY_DEVICE_0_PART_NUMBER=A=B\nG:systemd\nE:=x\nE:NOVALUE\nQ:1\n");
  const std::vector<std::pair<std::string, std::string>> expected = {{"MEMORY_DEVICE_0_SIZE", "17179869184"},
                                                                      {"MEMORY_DEVICE_0_PART_NUMBER", "A=B"}};
  EXPECT_EQ(properties, expected);
}

// Vendor names keep their short or bracketed form. Bridge names lose their trailing function
// words, such as Host Bridge, LPC Controller or DRAM Controller; for the listed Intel chipsets,
// the name ends before the word Chipset.
TEST(SivNames, VendorAndBridgeNamesInTheirShortForm) {
  const std::pair<const char*, const char*> vendors[] = {
      {"Intel Corporation", "Intel"},
      {"Advanced Micro Devices, Inc. [AMD/ATI]", "AMD"},
      {"Advanced Micro Devices, Inc. [AMD]", "AMD"},
      {"NVIDIA Corporation", "NVIDIA"},
      {"VIA Technologies, Inc.", "VIA"},
      {"Silicon Integrated Systems [SiS]", "SiS"},
      {"Red Hat, Inc.", "Red Hat"},
  };
  for (const auto& [in, out] : vendors) EXPECT_EQ(ShortVendorName(in), out) << in;
  const std::pair<const char*, const char*> bridges[] = {
      {"X58 Host Bridge", "X58"},
      {"82801JIR (ICH10R) LPC Interface Controller", "82801JIR (ICH10R)"},
      {"Sunrise Point LPC Controller/eSPI Controller", "Sunrise Point"},
      {"Xeon E3-1200 v6/7th Gen Core Processor Host Bridge/DRAM Registers", "Xeon E3-1200 v6/7th Gen Core Processor"},
      {"82G33/G31/P35/P31 Express DRAM Controller", "82G33/G31/P35/P31 Express"},
      {"Bridge", "Bridge"},
      // Intel's 6- to 400-series: the chipset is what stands before the word Chipset.
      {"Z77 Express Chipset LPC Controller", "Z77 Express"},
      {"Z690 Chipset LPC/eSPI Controller", "Z690"},
      {"C621 Series Chipset LPC/eSPI Controller", "C621 Series"},
      {"FCH LPC Bridge", "FCH"},
      {"Alder Lake PCH eSPI Controller", "Alder Lake PCH"},
  };
  for (const auto& [in, out] : bridges) EXPECT_EQ(ShortBridgeName(in), out) << in;
  // The revision is printed as two uppercase hex digits, so 0x13 gives "13" and 0 gives "00". An
  // empty vendor is left out together with its space.
  EXPECT_EQ(BridgeText("Intel", "X58", 0x13), "Intel X58 rev. 13");
  EXPECT_EQ(BridgeText("Intel", "P35", 0xA2), "Intel P35 rev. A2");
  EXPECT_EQ(BridgeText("", "SB750", 0), "SB750 rev. 00");
}

// Types are the memory-type codes named by the constants. DDR4 at 3200 MT/s gives PC4-25600 (3200
// x 8) and 1600 MHz (half the transfer rate). Plain DDR has no dash after PC. A speed of 0 or an
// unknown type gives nullopt.
TEST(SivMemory, BandwidthRatingFromTypeAndSpeed) {
  constexpr std::uint8_t kDdr = 0x12, kDdr2 = 0x13, kDdr3 = 0x18, kDdr4 = 0x1A, kDdr5 = 0x22;
  const std::tuple<std::uint8_t, std::uint32_t, std::optional<std::string>> cases[] = {
      {kDdr4, 3200, "PC4-25600 (1600 MHz)"}, {kDdr4, 2666, "PC4-21300 (1333 MHz)"}, {kDdr4, 2667, "PC4-21300 (1333 MHz)"},
      {kDdr4, 2400, "PC4-19200 (1200 MHz)"}, {kDdr4, 2133, "PC4-17000 (1067 MHz)"},
      {kDdr3, 1333, "PC3-10600 (667 MHz)"},  {kDdr3, 1600, "PC3-12800 (800 MHz)"},
      {kDdr3, 1066, "PC3-8500 (533 MHz)"},   {kDdr3, 1866, "PC3-14900 (933 MHz)"},
      {kDdr2, 800, "PC2-6400 (400 MHz)"},    {kDdr2, 667, "PC2-5300 (333 MHz)"},
      {kDdr, 400, "PC3200 (200 MHz)"},       {kDdr, 333, "PC2700 (167 MHz)"},
      {kDdr5, 4800, "PC5-38400 (2400 MHz)"}, {0x1E, 4266, std::nullopt},  // LPDDR4 has no PC rating
      {kDdr4, 0, std::nullopt},              {0x02, 1333, std::nullopt},
  };
  for (const auto& [type, mts, out] : cases) EXPECT_EQ(BandwidthRating(type, mts), out) << int(type) << " " << mts;
}

}  // namespace
}  // namespace lumbrix::siv
