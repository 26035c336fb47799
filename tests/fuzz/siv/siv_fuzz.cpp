// The tool's parsers of firmware and kernel texts: the SMBIOS table, cpuinfo,
// meminfo, DPM and overdrive clock tables, sysfs values, numbers, EDAC's
// memory types and the command line.
// The first byte picks the parser; the rest is its input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "siv/command_line.h"
#include "siv/memory_items.h"
#include "siv/names.h"
#include "siv/parse.h"
#include "siv/report.h"
#include "siv/smbios.h"

namespace {

using namespace lumbrix::siv;

// Aborts on a failed condition, so the fuzzer records the input as a crash. Unlike assert, it is
// never compiled away.
void Check(bool condition) {
  if (!condition) std::abort();
}

// True when any byte is below 32 or is 127; a tab counts only when allowTab is false. Bytes of 128
// and above pass, so UTF-8 text is not flagged.
bool HasControlBytes(std::string_view text, bool allowTab) {
  return std::any_of(text.begin(), text.end(), [allowTab](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 32 && !(allowTab && c == '\t')) || u == 127;
  });
}

// Counts overlapping hits as well, since each search restarts one past the last one: "aaa" holds
// "aa" twice.
std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs the SMBIOS memory-device parser on the bytes and checks its devices. It then renders them
// into both report sections and checks the resulting text.
void FuzzSmbios(std::string_view data) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const MemoryDevices parsed = ParseMemoryDevices(std::span(bytes, data.size()));
  // A record needs its type byte and a four-byte header: nothing comes from nowhere.
  Check(parsed.devices.size() <= static_cast<std::size_t>(std::count(data.begin(), data.end(), '\x11')));
  // Worked bound: 10 input bytes allow at most two devices (2*4 = 8 ≤ 10, but 3*4 = 12 > 10).
  Check(parsed.devices.size() * 4 <= data.size());
  for (const MemoryDevice& d : parsed.devices) {
    // Each optional string the parser fills must be non-empty and must hold no control byte. Tabs
    // are refused too, since allowTab is false.
    for (const auto* s : {&d.locator, &d.bankLocator, &d.manufacturer, &d.serialNumber, &d.partNumber})
      if (*s) Check(!s->value().empty() && !HasControlBytes(s->value(), false));
    // A size may only be reported for an installed module, and never as zero.
    if (d.sizeKb) Check(d.installed && *d.sizeKb > 0);
  }
  Report report("Title");
  ReportSection& chipset = report.AddSection("Chipset");
  ReportSection& spd = report.AddSection("Memory SPD");
  AddMemoryItems(parsed, std::nullopt, chipset);
  AddModuleBlocks(parsed.devices, spd);
  const std::string text = report.ToText();
  // Each DIMM heading in the text must come from a parsed device, so the headings can never
  // outnumber the devices.
  Check(Count(text, "\nDIMM #\t\t\t\t") <= parsed.devices.size());
  // In the whole rendered report, newlines and tabs are the only bytes below 32 allowed.
  for (char c : text) Check(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 32);
}

// The parser is chosen by which % 7, so 2 and 9 reach the same case; remainder 6 falls to default.
void FuzzTexts(std::uint8_t which, std::string_view data) {
  switch (which % 7) {
    case 0: {
      const CpuInfo info = ParseCpuInfo(data);
      // Each counted processor needs a "processor" word in the input, so the count cannot exceed
      // its occurrences.
      Check(static_cast<std::size_t>(info.processors) <= Count(data, "processor"));
      if (info.modelName) {
        Check(!info.modelName->empty() && !HasControlBytes(*info.modelName, false));
        (void)ShortProcessorName(*info.modelName);
      }
      // A clock may only come back when a "cpu MHz" key is present, and it must not be negative.
      if (info.mhz) Check(*info.mhz >= 0 && Count(data, "cpu MHz") > 0);
      if (const auto brand = ProcessorBrand(info)) Check(!brand->empty() && !HasControlBytes(*brand, false));
      break;
    }
    case 1:
      if (ParseMemTotalKb(data)) Check(Count(data, "MemTotal:") > 0);
      break;
    case 2:
      // Each clock parser must give 1 to 1000000 MHz, and only when its marker is present: a
      // colon, or the OD_SCLK key.
      if (const auto mhz = ParseDpmClock(data)) Check(*mhz > 0 && *mhz <= 1000000 && data.find(':') != std::string_view::npos);
      if (const auto mhz = ParseOverdriveClock(data, "OD_SCLK")) Check(*mhz > 0 && *mhz <= 1000000 && Count(data, "OD_SCLK") > 0);
      break;
    case 3:
      // CleanValue must return a non-empty, trimmed value without control bytes, never longer than
      // its input.
      if (const auto value = CleanValue(data)) {
        Check(!value->empty() && value->size() <= data.size() && !HasControlBytes(*value, false));
        Check(value->front() != ' ' && value->back() != ' ');
      }
      break;
    case 4: {
      // Success of ParseUnsigned is only allowed when every byte is a digit, space, tab, CR or LF.
      if (ParseUnsigned(data))
        for (char c : data) Check((c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\n' || c == '\r');
      if (const auto d = ParseDecimal(data)) Check(*d >= 0);
      (void)ParseHex(data);
      // Rounding to a sold size may only go up, by at most 64 MB. For example, 4000 may come back
      // as anything from 4000 to 4064.
      if (const auto mb = ParseUnsigned(data)) Check(VideoMemoryAsSoldMb(*mb) >= *mb && VideoMemoryAsSoldMb(*mb) - *mb <= 64);
      break;
    }
    case 5: {
      std::vector<std::string> args;
      // Each newline ends an argument. Empty input gives one empty argument, and "a\n" gives "a"
      // and "".
      std::size_t start = 0;
      for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == '\n') {
          args.emplace_back(data.substr(start, i - start));
          start = i + 1;
        }
      }
      const CommandLine line = ParseCommandLine(args);
      // Parsing must produce exactly one of the two: a report base or an error text.
      Check(line.reportBase.has_value() != !line.error.empty());
      if (line.reportBase) Check(!line.reportBase->empty());
      break;
    }
    default: {
      (void)ShortVendorName(data);
      (void)ShortBridgeName(data);
      // Every non-zero code derived from EDAC text must have a name in MemoryTypeName.
      const std::uint8_t code = EdacMemoryTypeCode(data);
      Check(code == 0 || MemoryTypeName(code).has_value());
      break;
    }
  }
}

}  // namespace

// The first byte picks the path. Below 128 the rest goes to the SMBIOS parser; otherwise
// data[0]-128 is the selector, so 130 gives which 2, the clock parsers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte and is skipped.
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] < 128) FuzzSmbios(rest);
  else FuzzTexts(static_cast<std::uint8_t>(data[0] - 128), rest);
  return 0;
}
