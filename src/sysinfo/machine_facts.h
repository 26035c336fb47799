#pragma once
// The facts of the machine, one table for every reader: the window's summary
// and result package, lumbrix2-cli sysinfo, and the result record. Each row's
// key is the record's name for it, its label the words a person reads. No Qt.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/text.h"
#include "sysinfo/system_facts.h"

namespace lumbrix {

// Lookup answers as the lookups give them (Windows-1252, placeholders included),
// as the result package and the HWBOT request take them.
struct LookupTexts {
  std::string processorName;
  std::string coreSpeed;
  std::string coreVoltage;
  std::string uncoreFrequency;
  std::string systemKind;
  std::string boardModel;
  std::string boardVendor;
  std::string biosVersion;
  std::string fsbClock;
  std::string chipset;
  std::string memoryType;
  std::string memoryRatio;
  std::string memoryFrequency;
  std::string memoryTimings;
  std::string memoryChannels;
  std::string memorySize;
  std::string memoryBandwidth;  // the module rating
  std::string windowsName;      // CleanWindowsVersionName
  bool isWow64 = false;         // 64-bit system
};

enum class FactKind { kText, kWholeNumber, kYesNo };

struct MachineFactRow {
  std::string_view key;    // "gpuCoreClockMhz"
  std::string_view label;  // "GPU core clock"
  std::string_view unit;   // "MHz"; empty for none
  FactKind kind;
  // The lookup's text (Windows-1252); may throw when the facts cannot tell.
  std::string (*lookup)(const TextLines& siv, const SystemFacts& facts);
  std::string LookupTexts::*text;  // where the result package takes it; nullptr when it does not
};

std::span<const MachineFactRow> MachineFactTable();
const MachineFactRow* FindMachineFact(std::string_view key);

// A fact's value: unknown, a text (UTF-8), a whole number or yes/no.
using FactValue = std::variant<std::monostate, std::string, std::int64_t, bool>;

struct MachineFact {
  std::string key;
  FactValue value;
};

// The lookup's own text to a value of the row's kind: a placeholder ("**"),
// an empty text or a number that is none gives unknown.
FactValue FactFromText(const MachineFactRow& row, std::string_view cp1252);
// The text a value is kept as in the history: unknown as "**", yes/no as "1"/"0".
std::string FactToText(const FactValue& value);
// As the history gives it back (UTF-8).
FactValue FactFromStoredText(const MachineFactRow& row, std::string_view utf8);
// For people: "2673 MHz", "yes", "-" for unknown.
std::string FactForPeople(const MachineFactRow& row, const FactValue& value);

// Every row of the table over a report, in table order. A lookup that throws
// (the bitness cannot be told) gives unknown and its message in `errors`.
struct MachineFactTexts {
  std::vector<std::string> texts;   // per row, Windows-1252; the placeholder for unknown
  std::vector<std::string> errors;  // "osDescription: Bad process handle"
};
MachineFactTexts LookUpMachineFacts(const TextLines& siv, const SystemFacts& facts);
std::vector<MachineFact> MachineFactValues(const MachineFactTexts& texts);
LookupTexts MakeLookupTexts(const MachineFactTexts& texts, const SystemFacts& facts);

}  // namespace lumbrix
