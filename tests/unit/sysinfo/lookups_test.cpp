/*
 * Table-driven checks of the sysinfo lookups. Each lookup takes normalised report lines of the
 * form KEY: "value" and returns a display text, with "**" where nothing can be told. Case pairs a
 * lookup with its input lines and expected text, and the single parameterised Answers test runs
 * every row. The four instantiations group rows by processor, board and chipset, display adapters
 * and memory. Plain tests then cover the empty report, the turbo conversion failure, and the
 * lookups that also consult machine facts through FakeFacts, whose counters show whether the
 * machine was read.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "support/fake_facts.h"
#include "sysinfo/lookups.h"

namespace lumbrix {
namespace {

using Lookup = std::function<std::string(const TextLines&)>;

// One parameter row. name becomes the gtest case name, so it must be unique within its
// instantiation and made only of letters, digits and underscores. lookup is any function from
// report lines to text.
struct Case {
  const char* name;
  Lookup lookup;
  // Report lines in the order a report would hold them. Some lookups depend on that order: the DMI
  // header line must come before the vendor and model lines it introduces.
  TextLines siv;
  std::string expected;
};

// Keeps test listings readable: a case prints as its name, not as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Empty fixture; every row shares the one Answers body, so a new case needs only a row in a Values
// list.
class LookupCases : public ::testing::TestWithParam<Case> {};

// Compares the text exactly, so placeholders and prefixes such as "(vid) " must match character
// for character.
TEST_P(LookupCases, Answers) { EXPECT_EQ(GetParam().lookup(GetParam().siv), GetParam().expected); }

// Builds a report line as key, a blank, then the quoted value: Line("PI_NAME:", "x") gives
// PI_NAME: "x". The value is inserted as is, with no escaping.
std::string Line(const std::string& key, const std::string& value) { return key + " \"" + value + "\""; }
// All adapter details share the DISPLAY_ADAPTERS: key; the cases tell them apart only by the
// prefix inside the value, such as "Core clock: ".
std::string Adapter(const std::string& value) { return Line("DISPLAY_ADAPTERS:", value); }

const std::string kTurboOn = Line("PI_TURBO_MODE:", "supported, enabled");
const std::string kRatio21 = Line("PI_MAX_TURBO_RATIO:", "21x");
const std::string kFsb133 = Line("PI_MULTIPLIER_X_FSB:", "20.0 x 133.6 MHz");

// The core speed rounds to the nearest MHz with halves going up (2672.5 gives 2673), while the
// uncore frequency is cut (3340.7 gives 3340). A two-decimal speed does not parse and gives "**"
// unless turbo supplies 2793. An enabled, computable turbo replaces the lower measured speed. An
// unconvertible bus falls back to the measured speed instead of raising. A monitor voltage needs
// "Volts"; otherwise the VID is shown as "(vid) 1.37", taken from the range's upper end when no
// maximum is given.
INSTANTIATE_TEST_SUITE_P(
    Processor, LookupCases,
    ::testing::Values(
        Case{"Name", GetProcessorName, {Line("PI_NAME:", "Example CPU 920")}, "Example CPU 920"},
        Case{"NameEmpty", GetProcessorName, {Line("PI_NAME:", "")}, "**"},
        Case{"SpeedRoundsUp", GetCoreSpeed, {Line("PI_CORE_SPEED:", "2672.6 MHz")}, "2673"},
        Case{"SpeedRoundsDown", GetCoreSpeed, {Line("PI_CORE_SPEED:", "2672.4 MHz")}, "2672"},
        Case{"SpeedHalfUp", GetCoreSpeed, {Line("PI_CORE_SPEED:", "2672.5 MHz")}, "2673"},
        Case{"SpeedWhole", GetCoreSpeed, {Line("PI_CORE_SPEED:", "2672 MHz")}, "2672"},
        Case{"SpeedTwoDecimals", GetCoreSpeed, {Line("PI_CORE_SPEED:", "2672.65 MHz")}, "**"},
        Case{"SpeedTwoDecimalsTakesTurbo", GetCoreSpeed,
             {Line("PI_CORE_SPEED:", "2672.65 MHz"), kTurboOn, kRatio21, kFsb133}, "2793"},
        Case{"SpeedBelowTurbo", GetCoreSpeed, {Line("PI_CORE_SPEED:", "2672.6 MHz"), kTurboOn, kRatio21, kFsb133},
             "2793"},
        Case{"SpeedTurboDisabled", GetCoreSpeed,
             {Line("PI_CORE_SPEED:", "2672.6 MHz"), Line("PI_TURBO_MODE:", "supported"), kRatio21, kFsb133}, "2673"},
        Case{"SpeedBusUnconvertible", GetCoreSpeed,
             {Line("PI_CORE_SPEED:", "2672.6 MHz"), kTurboOn, kRatio21, Line("PI_MULTIPLIER_X_FSB:", "20 x 1-33")},
             "2673"},
        Case{"Turbo", GetTurboSpeed, {kTurboOn, kRatio21, kFsb133}, "2793"},
        Case{"TurboDisabled", GetTurboSpeed, {Line("PI_TURBO_MODE:", "supported, disabled"), kRatio21, kFsb133}, "0"},
        Case{"TurboNoRatio", GetTurboSpeed, {kTurboOn, kFsb133}, "0"},
        Case{"TurboNoBus", GetTurboSpeed, {kTurboOn, kRatio21}, "0"},
        Case{"Fsb", GetFsbClock, {kFsb133}, "133"},
        Case{"FsbZero", GetFsbClock, {Line("PI_MULTIPLIER_X_FSB:", "0 MHz")}, "**"},
        Case{"Uncore", GetUncoreFrequency, {Line("CHIP_UNCORE_FREQUENCY:", "3340.7 MHz")}, "3340"},
        Case{"VoltageMonitor", GetCoreVoltage,
             {Line("PI_MAX_VID:", "1.375 V"), Line("HWM_V0:", "1.10 Volts [0x89] (CPU VCORE)")}, "1.10"},
        Case{"VoltageMonitorWithoutVolts", GetCoreVoltage,
             {Line("HWM_V0:", "1.10 V (CPU VCORE)"), Line("PI_MAX_VID:", "1.375 V")}, "**"},
        Case{"VoltageMaxVid", GetCoreVoltage, {Line("PI_MAX_VID:", "1.375 V")}, "(vid) 1.37"},
        Case{"VoltageMaxVidZero", GetCoreVoltage, {Line("PI_MAX_VID:", "0.000 V")}, "(vid) **"},
        Case{"VoltageVidRange", GetCoreVoltage, {Line("PI_VID_RANGE:", "0.800 V - 1.375 V")}, "(vid) 1.37"},
        Case{"VoltageNone", GetCoreVoltage, {Line("PI_NAME:", "x")}, "**"}),
    [](const auto& info) { return std::string(info.param.name); });

// The chipset joins north and south as "north / south". It drops vendor words, function words like
// "Host Bridge", and revisions written with digits or an upper-case letter. A lower-case revision
// stays, and a lone south bridge keeps its vendor. Without a south bridge the result is "**".
// Model and vendor read the lines after the DMI_DMI_BASEBOARD header: double blanks collapse,
// bracketed groups and company suffixes go, and nothing left gives "Unknown". A missing line gives
// "**". The BIOS version is trimmed, and empty gives "**".
INSTANTIATE_TEST_SUITE_P(
    BoardAndChipset, LookupCases,
    ::testing::Values(
        Case{"ChipsetX58", GetChipset,
             {Line("CHIP_NORTHBRIDGE:", "Intel X58 rev. 13"), Line("CHIP_SOUTHBRIDGE:", "Intel 82801JR (ICH10R) rev. 00")},
             "X58 / 82801JR"},
        Case{"ChipsetLetterRevision", GetChipset,
             {Line("CHIP_NORTHBRIDGE:", "Intel P35/G33/G31 rev. A2"),
              Line("CHIP_SOUTHBRIDGE:", "Intel 82801IR (ICH9R) rev. 02")},
             "P35/G33/G31 / 82801IR"},
        Case{"ChipsetSouthOnlyKeepsVendor", GetChipset, {Line("CHIP_SOUTHBRIDGE:", "AMD SB750 rev. 00")}, "AMD SB750"},
        Case{"ChipsetLowerCaseRevisionStays", GetChipset, {Line("CHIP_SOUTHBRIDGE:", "AMD SB750 rev. a2")},
             "AMD SB750 rev. a2"},
        // Vendor and function words go wherever they stand, revisions with an upper-case letter too.
        Case{"ChipsetVendorAndFunctionWords", GetChipset,
             {Line("CHIP_NORTHBRIDGE:", "NVIDIA nForce 780i SLI Host Bridge rev. A2"),
              Line("CHIP_SOUTHBRIDGE:", "NVidia MCP55 rev. A3")},
             "nForce 780i SLI / MCP55"},
        Case{"ChipsetNoSouth", GetChipset, {Line("CHIP_NORTHBRIDGE:", "Intel X58 rev. 13")}, "**"},
        Case{"BoardModel", GetBoardModel, {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "x"), Line("DMI_MODEL:", "X58  DELUXE")},
             "X58 DELUXE"},
        Case{"BoardModelParenthesised", GetBoardModel,
             {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "x"), Line("DMI_MODEL:", "308C (rev 1.0)")}, "308C"},
        Case{"BoardModelOnlyGroup", GetBoardModel,
             {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "x"), Line("DMI_MODEL:", "(none)")}, "Unknown"},
        Case{"BoardModelEmpty", GetBoardModel, {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "x"), Line("DMI_MODEL:", "")},
             "Unknown"},
        Case{"BoardModelHeaderLast", GetBoardModel, {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "x")}, "**"},
        Case{"VendorComputerInc", GetBoardVendor, {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "Acme Computer INC.")},
             "Acme"},
        Case{"VendorTechnologyCoLtd", GetBoardVendor,
             {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "Example Technology Co., Ltd.")}, "Example"},
        Case{"VendorUpperCase", GetBoardVendor,
             {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "EXAMPLE INTERNATIONAL CO.,LTD")}, "EXAMPLE"},
        Case{"VendorHyphenStays", GetBoardVendor, {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "Hewlett-Packard")},
             "Hewlett-Packard"},
        Case{"VendorEmpty", GetBoardVendor, {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "(),")}, "Unknown"},
        Case{"VendorHeaderLast", GetBoardVendor, {Line("DMI_DMI_BASEBOARD:", "")}, "**"},
        Case{"Bios", GetBiosVersion, {Line("DMI_DMI_BIOS:", ""), Line("DMI_VENDOR:", "x"), Line("DMI_VERSION:", " 0403 ")},
             "0403"},
        Case{"BiosEmpty", GetBiosVersion, {Line("DMI_DMI_BIOS:", ""), Line("DMI_VENDOR:", "x"), Line("DMI_VERSION:", "")}, "**"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names drop "CHIP_Family" and bracketed marks. The core clock takes the highest value whichever
// adapter line holds it. Among five shader clock lines the answer is 4, so the fifth is never
// looked at. A signed clock, an empty memory type or a "0" type gives "**". The effective memory
// clock doubles 1242 to 2484 only when the type contains upper-case "DDR"; "gddr3" stays at 1242.
INSTANTIATE_TEST_SUITE_P(
    DisplayAdapters, LookupCases,
    ::testing::Values(
        Case{"Name", GetGpuName, {Adapter("Name: Example Graphics 285")}, "Example Graphics 285"},
        Case{"NameChipsetFamily", GetGpuName, {Adapter("Name: Example Express CHIP_Family")}, "Example Express"},
        Case{"NameParenthesised", GetGpuName, {Adapter("Name: Example (R) Graphics")}, "Example Graphics"},
        Case{"CoreClockHighestFirst", GetGpuCoreClock, {Adapter("Core clock: 700.0 MHz"), Adapter("Core clock: 648.0 MHz")},
             "700"},
        Case{"CoreClockHighestLast", GetGpuCoreClock, {Adapter("Core clock: 648.0 MHz"), Adapter("Core clock: 700.0 MHz")},
             "700"},
        Case{"CoreClockOneAdapter", GetGpuCoreClock, {Adapter("Core clock: 648.0 MHz")}, "648"},
        Case{"ShaderClockFifthIgnored", GetGpuShaderClock,
             {Adapter("Shader clock: 1"), Adapter("Shader clock: 2"), Adapter("Shader clock: 3"),
              Adapter("Shader clock: 4"), Adapter("Shader clock: 5")},
             "4"},
        Case{"ClockMissing", GetGpuMemoryClock, {Adapter("Name: x")}, "**"},
        Case{"ClockWithSign", GetGpuCoreClock, {Adapter("Core clock: -5 MHz")}, "**"},
        Case{"MemorySize", GetGpuMemorySize, {Adapter("Memory size: 1024 MB")}, "1024"},
        Case{"BusWidth", GetGpuMemoryBusWidth, {Adapter("Memory bus width: 512 bits")}, "512"},
        Case{"MemoryType", GetGpuMemoryType, {Adapter("Memory type: GDDR3")}, "GDDR3"},
        Case{"MemoryTypeEmpty", GetGpuMemoryType, {Adapter("Memory type: ")}, "**"},
        Case{"MemoryTypeZero", GetGpuMemoryType, {Adapter("Memory type: 0")}, "**"},
        Case{"EffectiveDoubledForDdr", GetGpuEffectiveMemoryClock,
             {Adapter("Memory type: GDDR3"), Adapter("Memory clock: 1242.0 MHz")}, "2484"},
        Case{"EffectiveDdrCaseSensitive", GetGpuEffectiveMemoryClock,
             {Adapter("Memory type: gddr3"), Adapter("Memory clock: 1242.0 MHz")}, "1242"},
        Case{"EffectiveNoClock", GetGpuEffectiveMemoryClock, {Adapter("Memory type: GDDR3")}, "**"}),
    [](const auto& info) { return std::string(info.param.name); });

// Size takes the per-module figure, so "2 x 1024" gives 1024. Bandwidth reads only the first
// module's MEM_1## line. An empty memory type stays empty, while "0" gives "**". The ratio comes
// from the bracket with "/" turned into ":". Without a bracket it is the last three characters, so
// "668.1" gives "8.1" and a two-character text gives "**". Timings join five parts with "-",
// keeping "7.5", and a missing command rate becomes "**T".
INSTANTIATE_TEST_SUITE_P(
    Memory, LookupCases,
    ::testing::Values(
        Case{"Size", GetMemorySize, {Line("CHIP_MEMORY_SIZE:", "6144 MBytes")}, "6144"},
        Case{"SizeModules", GetMemorySize, {Line("CHIP_MEMORY_SIZE:", "2 x 1024 MBytes")}, "1024"},
        Case{"Bandwidth", GetMemoryBandwidth, {Line("MEM_1##:", "Max bandwidth: PC3-10700 (667 MHz)")}, "PC3-10700"},
        Case{"BandwidthSecondModuleOnly", GetMemoryBandwidth, {Line("MEM_2##:", "Max bandwidth: PC3-10700 (667 MHz)")},
             "**"},
        Case{"Type", GetMemoryType, {Line("CHIP_MEMORY_TYPE:", "DDR3")}, "DDR3"},
        Case{"TypeEmptyStaysEmpty", GetMemoryType, {Line("CHIP_MEMORY_TYPE:", "")}, ""},
        Case{"TypeZero", GetMemoryType, {Line("CHIP_MEMORY_TYPE:", "0")}, "**"},
        Case{"Frequency", GetMemoryFrequency, {Line("CHIP_MEMORY_FREQUENCY:", "668.1 MHz (2:10)")}, "668"},
        Case{"Ratio", GetMemoryRatio, {Line("CHIP_MEMORY_FREQUENCY:", "668.1 MHz (2:10)")}, "2:10"},
        Case{"RatioSlash", GetMemoryRatio, {Line("CHIP_MEMORY_FREQUENCY:", "400.0 MHz (1/2)")}, "1:2"},
        Case{"RatioWithoutUnit", GetMemoryRatio, {Line("CHIP_MEMORY_FREQUENCY:", "668.1")}, "8.1"},
        Case{"RatioTwoCharacters", GetMemoryRatio, {Line("CHIP_MEMORY_FREQUENCY:", "66")}, "**"},
        Case{"Timings", GetMemoryTimings,
             {Line("CHIP_CAS#_LATENCY_(CL):", "9.0 clocks"), Line("CHIP_RAS#_TO_CAS#_DELAY_(TRCD):", "9 clocks"),
              Line("CHIP_RAS#_PRECHARGE_(TRP):", "9 clocks"), Line("CHIP_CYCLE_TIME_(TRAS):", "24 clocks"),
              Line("CHIP_COMMAND_RATE_(CR):", "1T")},
             "9-9-9-24-1T"},
        Case{"TimingsHalfAndMissingRate", GetMemoryTimings,
             {Line("CHIP_CAS#_LATENCY_(CL):", "7.5"), Line("CHIP_RAS#_TO_CAS#_DELAY_(TRCD):", "1.05"),
              Line("CHIP_RAS#_PRECHARGE_(TRP):", "9"), Line("CHIP_CYCLE_TIME_(TRAS):", "24")},
             "7.5-15-9-24-**T"},
        Case{"Channels", GetMemoryChannels, {Line("CHIP_CHANNELS:", "Dual, (Unganged)")}, "Dual Unganged"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no lines at all every lookup answers its placeholder. The two exceptions are checked after
// the loop.
TEST(Lookups, EmptyReportGivesEveryPlaceholder) {
  const TextLines empty;
  // The braced list deduces one function-pointer type, so every lookup named here must share the
  // signature std::string(const TextLines&).
  for (auto lookup : {GetProcessorName, GetCoreVoltage, GetCoreSpeed, GetFsbClock, GetUncoreFrequency, GetChipset,
                      GetBoardModel, GetBoardVendor, GetBiosVersion, GetGpuName, GetGpuCoreClock, GetGpuMemoryClock,
                      GetGpuShaderClock, GetGpuMemorySize, GetGpuMemoryBusWidth, GetGpuMemoryType,
                      GetGpuEffectiveMemoryClock, GetMemorySize, GetMemoryBandwidth, GetMemoryType, GetMemoryFrequency,
                      GetMemoryRatio, GetMemoryChannels})
    EXPECT_EQ(lookup(empty), "**");
  // Turbo answers "0" rather than "**". The empty timings carry no "T" suffix, unlike the
  // missing-rate case above, which gives "**T".
  EXPECT_EQ(GetTurboSpeed(empty), "0");
  EXPECT_EQ(GetMemoryTimings(empty), "**-**-**-**-**");
}

TEST(Lookups, TurboRaisesWhenTheBusClockDoesNotConvert) {
  // GetTurboSpeed raises ConversionError on the bus text "1-33", whereas GetCoreSpeed with the
  // same input answers the measured 2673.
  EXPECT_THROW(GetTurboSpeed({kTurboOn, kRatio21, Line("PI_MULTIPLIER_X_FSB:", "20 x 1-33")}), ConversionError);
}

// An empty report answers "**" before the battery is consulted. batteryReads stays 0 even though a
// battery is present.
TEST(SystemKind, EmptyReportAnswersThePlaceholderWithoutReadingTheMachine) {
  test::FakeFacts facts;
  facts.battery = true;
  EXPECT_EQ(GetSystemKind({}, facts), "**");
  EXPECT_EQ(facts.batteryReads, 0);
}

// Portable wins when the battery is present, when the processor name says "Mobile", when the
// adapter name says "mobility", or for the listed board. Otherwise the answer is Desktop.
TEST(SystemKind, BatteryAndReportedNamesDecide) {
  struct KindCase {
    bool battery;
    TextLines siv;
    const char* expected;
  };
  // The last case keeps the same model under another vendor and answers Desktop, so the vendor and
  // the model decide together.
  const TextLines board = {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "hewlett-packard"),
                           Line("DMI_MODEL:", "308C (rev 1.0)")};
  const KindCase cases[] = {
      {false, {Line("PI_NAME:", "Example CPU 920")}, "Desktop"},
      {true, {Line("PI_NAME:", "Example CPU 920")}, "Portable"},
      {false, {Line("PI_NAME:", "Example Mobile CPU")}, "Portable"},
      {false, {Adapter("Name: Example Graphics mobility")}, "Portable"},
      {false, board, "Portable"},
      {false, {Line("DMI_DMI_BASEBOARD:", ""), Line("DMI_VENDOR:", "Acme"), Line("DMI_MODEL:", "308C")}, "Desktop"},
  };
  for (const auto& c : cases) {
    // A fresh FakeFacts per case keeps battery settings and read counters from leaking between
    // rows.
    test::FakeFacts facts;
    facts.battery = c.battery;
    // The first line labels a failing case, so every row needs at least one line.
    EXPECT_EQ(GetSystemKind(c.siv, facts), c.expected) << c.siv.front();
  }
}

TEST(DisplayDriver, ReportFirstThenMachineFactsThenPlaceholder) {
  test::FakeFacts facts;
  facts.driver = "i915   6.1.0-18-amd64";
  const TextLines withGl = {Adapter("Name: x"), Adapter("OpenGL version: 4.5 (Compatibility Profile) Mesa  22.3.6")};
  // From an OpenGL version line the driver words after the profile are taken, with the double
  // blank collapsed.
  EXPECT_EQ(GetDisplayDriver(withGl, facts), "Mesa 22.3.6");
  EXPECT_EQ(GetDisplayDriver({Adapter("Name: x")}, facts), "i915 6.1.0-18-amd64");
  // A version line without driver words falls through to the machine's driver text, again with
  // blanks collapsed.
  EXPECT_EQ(GetDisplayDriver({Adapter("OpenGL version: 4.5")}, facts), "i915 6.1.0-18-amd64");
  facts.driver.clear();
  EXPECT_EQ(GetDisplayDriver({Adapter("Name: x")}, facts), "**");
  facts.driver = "anything";
  // An empty report answers "**" even though the machine names a driver.
  EXPECT_EQ(GetDisplayDriver({}, facts), "**");
}

}  // namespace
}  // namespace lumbrix
