#pragma once
// Parsers for the kernel's text files (procfs, sysfs). Every one answers
// "unknown" (std::nullopt or an empty field) for text it does not understand:
// a fact is never guessed from a half-read value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrix::siv {

// A decimal number with nothing but blanks and line breaks around it.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text);
// Digits with an optional fraction ("2599.998").
std::optional<double> ParseDecimal(std::string_view text);
// "0x10de" (the "0x" is optional), as the PCI files hold it.
std::optional<std::uint32_t> ParseHex(std::string_view text);

// The first line of a sysfs or firmware text as a report value: blanks
// collapsed, trimmed, UTF-8 turned into 8-bit text. Binary content (control
// bytes, invalid UTF-8), an empty text or a firmware filler such as
// "To Be Filled By O.E.M." counts as unknown.
std::optional<std::string> CleanValue(std::string_view text);

struct CpuInfo {
  int processors = 0;           // "processor" entries
  std::optional<std::string> modelName;
  // 32-bit ARM kernels name the chip once, in "Processor" (capital P).
  std::optional<std::string> legacyProcessor;
  std::optional<double> mhz;    // of the first processor that states it
  std::optional<int> coresPerPackage;
  std::optional<int> siblingsPerPackage;
  std::optional<std::string> firstPhysicalId;
  int sockets = 0;              // distinct "physical id" values
  std::vector<std::string> physicalIds;
  // arm64 has no "model name": each distinct (implementer, part) in order of appearance.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> armCores;
};
CpuInfo ParseCpuInfo(std::string_view text);

// The processor's name without trade marks and the nominal clock:
// "Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz" gives "Intel Core i7 920".
std::string ShortProcessorName(std::string_view brand);

// MemTotal of /proc/meminfo in kB.
std::optional<std::uint64_t> ParseMemTotalKb(std::string_view meminfo);

// The processor's brand: the cores' MIDR names where the model name is only
// ARM's generic "ARMv7 Processor rev 3 (v7l)", else the model name.
std::optional<std::string> ProcessorBrand(const CpuInfo& info);

// A DPM clock table ("S: 19Mhz *", "0: 500Mhz", "1: 1800Mhz"): the highest
// level in MHz. The "*" marks the level of the moment, so it is not the
// card's clock; the deep-sleep line "S:" and 0 MHz levels name no clock.
std::optional<double> ParseDpmClock(std::string_view table);
// The highest level of one section of amdgpu's overdrive table
// (pp_od_clk_voltage, section "OD_SCLK" or "OD_MCLK"): the clock the card is
// set to reach, which a DPM table's top (a soft limit) may understate.
// The OD_RANGE section is what may be set, not what is, and is not read.
std::optional<double> ParseOverdriveClock(std::string_view table, std::string_view section);

// Video memory as the card is sold: a size a few MB short of a multiple of
// 256 MB (or of a power of two below that) is the driver's reserve, not the
// card's size. 8176 gives 8192; 512 stays 512; 1520 gives 1536; 8000 stays.
std::uint64_t VideoMemoryAsSoldMb(std::uint64_t reportedMb);

// An arm64 core as MIDR names it: implementer 0x41, part 0xd0b give
// "ARM Cortex-A76". nullopt for pairs not in the table.
std::optional<std::string> ArmCoreName(std::uint32_t implementer, std::uint32_t part);
// "ARM Cortex-A55 + Cortex-A76": the vendor once, the parts in the order given.
std::optional<std::string> ArmProcessorName(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& cores);

// The "E:KEY=VALUE" lines of a udev database entry (/run/udev/data/...).
std::vector<std::pair<std::string, std::string>> ParseUdevProperties(std::string_view entry);

}  // namespace lumbrix::siv
