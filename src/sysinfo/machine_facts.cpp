/*
 * Holds the one table of machine facts and runs it over a normalised report, then turns the
 * resulting texts into typed values and back into text. LookUpMachineFacts calls every row's
 * lookup in table order and keeps exactly one text per row, with the placeholder where a lookup
 * throws. MachineFactValues and MakeLookupTexts then pair those texts with rows by index, so a
 * text vector must come from the same table order. FromText types both fresh Windows-1252 texts
 * and UTF-8 texts read back from the history, and FactToText and FactForPeople go the other way.
 */
#include "sysinfo/machine_facts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>

#include "base/cp1252.h"
#include "sysinfo/lookups.h"
#include "sysinfo/os_description.h"

namespace lumbrix {

namespace {

// Adapts a lookup that needs only the report to the row's two-argument signature; the facts are
// ignored.
template <std::string (*F)(const TextLines&)>
std::string Report(const TextLines& siv, const SystemFacts&) {
  return F(siv);
}
std::string OsDescription(const TextLines& siv, const SystemFacts& facts) {
  // Can throw as IsWow64 does; LookUpMachineFacts turns that into the placeholder and an error
  // entry.
  return BuildOsDescription(facts, GetSystemKind(siv, facts));
}
// Writes "1"/"0", the only texts FromText accepts for a yes/no row.
std::string Os64Bit(const TextLines&, const SystemFacts& facts) { return IsWow64(facts) ? "1" : "0"; }

using L = LookupTexts;
constexpr FactKind kText = FactKind::kText, kNumber = FactKind::kWholeNumber;

// Row order fixes each text's index in MachineFactTexts. The last column names the LookupTexts
// member that MakeLookupTexts copies the text into; the eleven rows with nullptr (GPU, driver, OS
// and os64Bit) are not copied that way.
const std::array<MachineFactRow, 28> kTable{{
    {"gpuName", "Graphics processor", "", kText, Report<GetGpuName>, nullptr},
    {"gpuCoreClockMhz", "GPU core clock", "MHz", kNumber, Report<GetGpuCoreClock>, nullptr},
    {"gpuShaderClockMhz", "GPU shader clock", "MHz", kNumber, Report<GetGpuShaderClock>, nullptr},
    {"gpuMemoryType", "Video memory type", "", kText, Report<GetGpuMemoryType>, nullptr},
    {"gpuMemoryClockMhz", "Video memory clock", "MHz", kNumber, Report<GetGpuMemoryClock>, nullptr},
    {"gpuMemoryEffectiveClockMhz", "Video memory effective clock", "MHz", kNumber,
     Report<GetGpuEffectiveMemoryClock>, nullptr},
    {"gpuMemorySizeMb", "Video memory size", "MB", kNumber, Report<GetGpuMemorySize>, nullptr},
    {"gpuMemoryBusWidthBits", "Video memory bus width", "bit", kNumber, Report<GetGpuMemoryBusWidth>, nullptr},
    {"displayDriver", "Display driver", "", kText, GetDisplayDriver, nullptr},
    {"osDescription", "Operating system", "", kText, OsDescription, nullptr},
    {"os64Bit", "64-bit system", "", FactKind::kYesNo, Os64Bit, nullptr},
    {"processorName", "Processor", "", kText, Report<GetProcessorName>, &L::processorName},
    {"processorCoreSpeedMhz", "Processor clock", "MHz", kNumber, Report<GetCoreSpeed>, &L::coreSpeed},
    {"processorCoreVoltage", "Core voltage", "", kText, Report<GetCoreVoltage>, &L::coreVoltage},
    {"processorUncoreClockMhz", "Uncore clock", "MHz", kNumber, Report<GetUncoreFrequency>, &L::uncoreFrequency},
    {"busClockMhz", "Bus clock", "MHz", kNumber, Report<GetFsbClock>, &L::fsbClock},
    {"systemKind", "System kind", "", kText, GetSystemKind, &L::systemKind},
    {"boardVendor", "Mainboard maker", "", kText, Report<GetBoardVendor>, &L::boardVendor},
    {"boardModel", "Mainboard model", "", kText, Report<GetBoardModel>, &L::boardModel},
    {"biosVersion", "BIOS version", "", kText, Report<GetBiosVersion>, &L::biosVersion},
    {"chipset", "Chipset", "", kText, Report<GetChipset>, &L::chipset},
    {"memoryType", "Memory type", "", kText, Report<GetMemoryType>, &L::memoryType},
    {"memoryClockMhz", "Memory clock", "MHz", kNumber, Report<GetMemoryFrequency>, &L::memoryFrequency},
    {"memoryRatio", "Memory ratio", "", kText, Report<GetMemoryRatio>, &L::memoryRatio},
    {"memoryTimings", "Memory timings", "", kText, Report<GetMemoryTimings>, &L::memoryTimings},
    {"memoryChannels", "Memory channels", "", kText, Report<GetMemoryChannels>, &L::memoryChannels},
    {"memorySizeMb", "Memory size", "MB", kNumber, Report<GetMemorySize>, &L::memorySize},
    {"memoryModuleRating", "Memory module rating", "", kText, Report<GetMemoryBandwidth>, &L::memoryBandwidth},
}};

// Parses as a double and rounds to the nearest integer, so "2673.4" gives 2673 and "2673.5" gives
// 2674.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "2673 MHz" gives unknown; the finiteness check rejects
  // "inf" and "nan", which from_chars accepts.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(value));
}

// A composite text with no part known ("**-**-**-**-**T" for timings and
// command rate) says nothing; one with some parts known is kept as it is.
bool NothingKnown(std::string_view text) {
  // Strips one trailing 'T', so "**-**-**-**-**T" is checked as "**-**-**-**-**".
  if (text.ends_with('T')) text.remove_suffix(1);
  // A text without any '*' counts as known, even one made only of separators, such as "- -".
  if (text.find('*') == std::string_view::npos) return false;
  // Any other character means some part is known: "9-**-**-**-**T" is kept as a value.
  for (const char c : text)
    if (c != '*' && c != '-' && c != '/' && c != ' ') return false;
  return true;
}

FactValue FromText(const MachineFactRow& row, std::string_view text, bool utf8) {
  const std::string trimmed = Trim(text);
  // An empty or all-placeholder text gives monostate (unknown) for every kind.
  if (trimmed.empty() || NothingKnown(trimmed)) return {};
  switch (row.kind) {
    case FactKind::kWholeNumber:
      // A number that does not parse gives unknown, never an error.
      if (const auto n = WholeNumber(trimmed)) return *n;
      return {};
    case FactKind::kYesNo:
      // Only the exact texts "1" and "0" count; "yes" gives unknown.
      if (trimmed == "1") return true;
      if (trimmed == "0") return false;
      return {};
    case FactKind::kText:
      break;
  }
  // A text row keeps the untrimmed input; only the checks above use the trimmed copy.
  return utf8 ? std::string(text) : Cp1252ToUtf8(text);
}

}  // namespace

// A span over the static table, valid for the program's whole run.
std::span<const MachineFactRow> MachineFactTable() { return kTable; }

// A linear search by key; an unknown key gives nullptr.
const MachineFactRow* FindMachineFact(std::string_view key) {
  for (const MachineFactRow& row : kTable)
    if (row.key == key) return &row;
  return nullptr;
}

FactValue FactFromText(const MachineFactRow& row, std::string_view cp1252) { return FromText(row, cp1252, false); }
FactValue FactFromStoredText(const MachineFactRow& row, std::string_view utf8) { return FromText(row, utf8, true); }

// Unknown becomes "**", which FactFromStoredText reads back as unknown, and true becomes "1",
// which reads back as true.
std::string FactToText(const FactValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* n = std::get_if<std::int64_t>(&value)) return std::to_string(*n);
  if (const auto* yes = std::get_if<bool>(&value)) return *yes ? "1" : "0";
  return std::string(kUnknownValue);
}

// Unknown shows "-" and yes/no has no unit; otherwise the unit is appended, so 2673 on a MHz row
// gives "2673 MHz".
std::string FactForPeople(const MachineFactRow& row, const FactValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return "-";
  if (const auto* yes = std::get_if<bool>(&value)) return *yes ? "yes" : "no";
  std::string text = FactToText(value);
  if (!row.unit.empty()) text += " " + std::string(row.unit);
  return text;
}

// Each row pushes exactly one text, so texts[i] belongs to kTable[i]. Only std::exception is
// caught; anything else leaves the function.
MachineFactTexts LookUpMachineFacts(const TextLines& siv, const SystemFacts& facts) {
  MachineFactTexts out;
  for (const MachineFactRow& row : kTable) {
    try {
      out.texts.push_back(row.lookup(siv, facts));
    } catch (const std::exception& e) {
      out.texts.emplace_back(kUnknownValue);
      out.errors.push_back(std::string(row.key) + ": " + e.what());
    }
  }
  return out;
}

// Stops at the shorter of the table and the texts, so a shorter vector gives fewer facts.
std::vector<MachineFact> MachineFactValues(const MachineFactTexts& texts) {
  std::vector<MachineFact> out;
  for (std::size_t i = 0; i < kTable.size() && i < texts.texts.size(); ++i)
    out.push_back({std::string(kTable[i].key), FactFromText(kTable[i], texts.texts[i])});
  return out;
}

LookupTexts MakeLookupTexts(const MachineFactTexts& texts, const SystemFacts& facts) {
  LookupTexts l;
  for (std::size_t i = 0; i < kTable.size() && i < texts.texts.size(); ++i) {
    if (kTable[i].text) l.*kTable[i].text = texts.texts[i];
    // os64Bit has no text member. Its "1" sets isWow64, and the placeholder left after a throw
    // gives false.
    if (kTable[i].key == "os64Bit") l.isWow64 = texts.texts[i] == "1";
  }
  // Taken from the facts directly, not from the table.
  l.windowsName = CleanWindowsVersionName(facts);
  return l;
}

}  // namespace lumbrix
