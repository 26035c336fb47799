/*
 * Turns the text of kernel and sysfs files into values: strict number parsers, CleanValue for
 * firmware strings, readers for cpuinfo, meminfo, udev entries and amdgpu clock tables, and names
 * for ARM cores. Every parser trims blanks and answers nullopt rather than a guess when the text
 * does not fit. The later readers build on ParseUnsigned, ParseHex and CleanValue.
 */
#include "siv/parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/text.h"

namespace lumbrix::siv {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// UTF-8 to 8-bit text: Latin-1 code points keep their byte, others become "?".
// False for malformed sequences and for C1 control characters.
bool Utf8To8Bit(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int extra;
    std::uint32_t cp;
    // The lead byte fixes the length: 110xxxxx takes one continuation byte, 1110xxxx two and
    // 11110xxx three; a stray continuation byte or a longer lead is rejected.
    if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    // Every continuation byte must lie inside the text: a lead at i with extra bytes needs index i
    // + extra to exist.
    if (i + static_cast<std::size_t>(extra) >= in.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms (such as two bytes for a code point below 0x80), values past U+10FFFF and
    // surrogates are rejected.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // Below 0xA0 only C1 controls remain, since ASCII took the one-byte path. For example, C3 A9
    // gives U+E9 and keeps it as one byte, while E2 82 AC gives U+20AC and becomes ?.
    if (cp < 0xA0) return false;
    out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> ParseUnsigned(std::string_view text) {
  text = TrimSpace(text);
  // At most 19 digits keeps the value under 10^19, which is below 2^64; signs, inner blanks and
  // hex are rejected.
  if (!AllDigits(text) || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseDecimal(std::string_view text) {
  text = TrimSpace(text);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  // Both parts must be plain digits, so .5, 5. and -1 give nullopt; 3400.125 is 3400 plus 125 /
  // 10^3.
  if (!AllDigits(whole) || whole.size() > 15) return std::nullopt;
  double value = static_cast<double>(*ParseUnsigned(whole));
  if (point != std::string_view::npos) {
    const std::string_view frac = text.substr(point + 1);
    if (!AllDigits(frac) || frac.size() > 15) return std::nullopt;
    value += static_cast<double>(*ParseUnsigned(frac)) / std::pow(10.0, static_cast<double>(frac.size()));
  }
  return value;
}

std::optional<std::uint32_t> ParseHex(std::string_view text) {
  text = TrimSpace(text);
  // A bare 0x is not stripped and then fails, because from_chars stops after the 0. Eight digits
  // at most keeps the value within 32 bits.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> CleanValue(std::string_view text) {
  // Only the first line counts, without a trailing CR. More than 512 characters, a control
  // character other than tab, or invalid UTF-8 rejects the whole value.
  const std::size_t end = text.find('\n');
  if (end != std::string_view::npos) text = text.substr(0, end);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.size() > 512) return std::nullopt;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\t') || u == 127) return std::nullopt;
  }
  std::string eight;
  if (!Utf8To8Bit(text, eight)) return std::nullopt;
  std::replace(eight.begin(), eight.end(), '\t', ' ');
  // Tabs become spaces so that runs of blanks collapse to one before trimming.
  std::string value = Trim(CollapseBlanks(eight));
  if (value.empty()) return std::nullopt;
  static constexpr std::string_view kFillers[] = {
      "to be filled by o.e.m.", "default string", "not specified", "not available", "unknown", "none",
      "n/a", "undefined", "o.e.m.", "oem", "[empty]", "empty", "no dimm", "not installed", "system product name",
      "system manufacturer", "0x0000", "00000000", "0000000000000000"};
  // Placeholders are compared case-insensitively against the whole value, so Not Specified is
  // dropped but Not Specified Rev 2 is kept.
  const std::string lower = Lower(value);
  for (std::string_view filler : kFillers)
    if (lower == filler) return std::nullopt;
  return value;
}

CpuInfo ParseCpuInfo(std::string_view text) {
  CpuInfo info;
  // Blocks are separated by blank lines. firstBlock ends after the first block that had a key, so
  // cores, siblings and the first physical id come from that block only.
  bool firstBlock = true;
  bool inBlock = false;
  std::vector<std::string>& ids = info.physicalIds;
  std::uint32_t implementer = 0;  // 0: none seen in this block
  for (std::string_view line : SplitLines(text)) {
    const std::size_t colon = line.find(':');
    if (TrimSpace(line).empty()) {
      if (inBlock) firstBlock = false;
      inBlock = false;
      // implementer belongs to one block: a CPU part line pairs only with the CPU implementer line
      // of its own block.
      implementer = 0;
      continue;
    }
    if (colon == std::string_view::npos) continue;
    const std::string_view key = TrimSpace(line.substr(0, colon));
    const std::string_view value = TrimSpace(line.substr(colon + 1));
    inBlock = true;
    if (key == "processor") {
      ++info.processors;
    } else if (key == "model name") {
      if (!info.modelName) info.modelName = CleanValue(value);
    } else if (key == "Processor") {
      if (!info.legacyProcessor) info.legacyProcessor = CleanValue(value);
    } else if (key == "cpu MHz") {
      if (!info.mhz) info.mhz = ParseDecimal(value);
    } else if (firstBlock && key == "cpu cores") {
      if (auto n = ParseUnsigned(value); n && *n > 0 && *n < 1000000) info.coresPerPackage = static_cast<int>(*n);
    } else if (firstBlock && key == "siblings") {
      if (auto n = ParseUnsigned(value); n && *n > 0 && *n < 1000000) info.siblingsPerPackage = static_cast<int>(*n);
    } else if (key == "physical id") {
      if (ParseUnsigned(value)) {
        if (firstBlock) info.firstPhysicalId = std::string(value);
        // Distinct physical ids, at most 4096, are counted as sockets at the end.
        if (std::find(ids.begin(), ids.end(), value) == ids.end() && ids.size() < 4096) ids.emplace_back(value);
      }
    } else if (key == "CPU implementer") {
      implementer = ParseHex(value).value_or(0);
    } else if (key == "CPU part") {
      const std::optional<std::uint32_t> part = ParseHex(value);
      if (implementer != 0 && part) {
        const std::pair<std::uint32_t, std::uint32_t> core{implementer, *part};
        // Each implementer and part pair is kept once, in order of first appearance, up to 16
        // pairs.
        if (std::find(info.armCores.begin(), info.armCores.end(), core) == info.armCores.end() && info.armCores.size() < 16)
          info.armCores.push_back(core);
      }
    }
  }
  info.sockets = static_cast<int>(ids.size());
  return info;
}

std::string ShortProcessorName(std::string_view brand) {
  std::string name(brand);
  // The clock after " @ " and the (R) and (TM) marks are removed, and padding with spaces lets "
  // CPU " match at either end. For example, Brand(R) Model(TM) X1 CPU 920 @ 2.67GHz gives Brand
  // Model X1 920.
  const std::size_t at = name.find(" @ ");
  if (at != std::string::npos) name.erase(at);
  for (std::string_view mark : {"(R)", "(r)", "(TM)", "(tm)"}) name = ReplaceAll(name, mark, "");
  name = " " + CollapseBlanks(name) + " ";
  name = ReplaceAll(name, " CPU ", " ");
  return Trim(CollapseBlanks(name));
}

std::optional<std::uint64_t> ParseMemTotalKb(std::string_view meminfo) {
  for (std::string_view line : SplitLines(meminfo)) {
    // Only the first MemTotal line decides: a unit other than kB there gives nullopt, while
    // MemTotal:  16310324 kB gives 16310324.
    if (line.substr(0, 9) != "MemTotal:") continue;
    std::string_view rest = TrimSpace(line.substr(9));
    if (rest.size() < 3 || rest.substr(rest.size() - 3) != " kB") return std::nullopt;
    return ParseUnsigned(rest.substr(0, rest.size() - 3));
  }
  return std::nullopt;
}

namespace {

// amdgpu pads some tables with NUL bytes; they are no part of any line.
std::string WithoutNul(std::string_view text) {
  std::string out(text);
  out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
  return out;
}

// "2735Mhz", "1250MHz" (a "*" or a voltage may follow): the MHz figure; nullopt for 0 and non-clocks.
std::optional<double> LevelMhz(std::string_view rest) {
  rest = TrimSpace(rest);
  // The clock ends at the first blank, tab or asterisk, and it needs at least one digit before a
  // case-insensitive mhz. So 2735Mhz gives 2735, while 0Mhz or 800 gives nullopt.
  const std::size_t end = rest.find_first_of(" \t*");
  const std::string_view clock = rest.substr(0, end);
  if (clock.size() < 4 || Lower(clock.substr(clock.size() - 3)) != "mhz") return std::nullopt;
  const std::optional<std::uint64_t> mhz = ParseUnsigned(clock.substr(0, clock.size() - 3));
  if (!mhz || *mhz == 0 || *mhz > 1000000) return std::nullopt;
  return static_cast<double>(*mhz);
}

void KeepHighest(std::optional<double>& highest, std::optional<double> mhz) {
  if (mhz && (!highest || *mhz > *highest)) highest = mhz;
}

}  // namespace

std::optional<double> ParseDpmClock(std::string_view table) {
  std::optional<double> highest;
  const std::string text = WithoutNul(table);
  for (std::string_view line : SplitLines(text)) {
    const std::size_t colon = line.find(':');
    // Only lines whose key before the colon is an index count, and the highest level wins: 0:
    // 500Mhz and 1: 2735Mhz * give 2735.
    if (colon == std::string_view::npos || !ParseUnsigned(line.substr(0, colon))) continue;  // "S:" too
    KeepHighest(highest, LevelMhz(line.substr(colon + 1)));
  }
  return highest;
}

std::optional<double> ParseOverdriveClock(std::string_view table, std::string_view section) {
  std::optional<double> highest;
  bool inSection = false;
  const std::string text = WithoutNul(table);
  for (std::string_view line : SplitLines(text)) {
    line = TrimSpace(line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Each title switches the section on or off, and level lines are read only while the last
    // title equals section; lines without a colon leave the state unchanged.
    if (colon + 1 == line.size()) {  // a section's title: "OD_SCLK:"
      inSection = line.substr(0, colon) == section;
      continue;
    }
    if (inSection && ParseUnsigned(line.substr(0, colon))) KeepHighest(highest, LevelMhz(line.substr(colon + 1)));
  }
  return highest;
}

std::uint64_t VideoMemoryAsSoldMb(std::uint64_t reportedMb) {
  std::uint64_t step = 256;
  while (step / 2 >= reportedMb && step > 1) step /= 2;
  const std::uint64_t sold = (reportedMb + step - 1) / step * step;
  const std::uint64_t shortBy = sold - reportedMb;
  return shortBy <= 64 && shortBy * 16 <= reportedMb ? sold : reportedMb;
}

namespace {

struct ArmPart {
  std::uint32_t implementer, part;
  const char* name;
};
// The cores found in common boards, phones' SoCs and servers (MIDR values as published by the vendors).
constexpr ArmPart kArmParts[] = {
    {0x41, 0xb02, "ARM11 MPCore"}, {0x41, 0xb76, "ARM1176"},     {0x41, 0xc05, "Cortex-A5"},
    {0x41, 0xc07, "Cortex-A7"},  {0x41, 0xc08, "Cortex-A8"},    {0x41, 0xc09, "Cortex-A9"},
    {0x41, 0xc0d, "Cortex-A12"}, {0x41, 0xc0e, "Cortex-A17"},   {0x41, 0xc0f, "Cortex-A15"},
    {0x41, 0xd01, "Cortex-A32"},
    {0x41, 0xd03, "Cortex-A53"}, {0x41, 0xd04, "Cortex-A35"},   {0x41, 0xd05, "Cortex-A55"},
    {0x41, 0xd07, "Cortex-A57"}, {0x41, 0xd08, "Cortex-A72"},   {0x41, 0xd09, "Cortex-A73"},
    {0x41, 0xd0a, "Cortex-A75"}, {0x41, 0xd0b, "Cortex-A76"},   {0x41, 0xd0c, "Neoverse-N1"},
    {0x41, 0xd0d, "Cortex-A77"}, {0x41, 0xd40, "Neoverse-V1"},  {0x41, 0xd41, "Cortex-A78"},
    {0x41, 0xd44, "Cortex-X1"},  {0x41, 0xd46, "Cortex-A510"},  {0x41, 0xd47, "Cortex-A710"},
    {0x41, 0xd48, "Cortex-X2"},  {0x41, 0xd49, "Neoverse-N2"},  {0x41, 0xd4b, "Cortex-A78C"},
    {0x41, 0xd4d, "Cortex-A715"}, {0x41, 0xd4e, "Cortex-X3"},   {0x41, 0xd4f, "Neoverse-V2"},
    {0x41, 0xd80, "Cortex-A520"}, {0x41, 0xd81, "Cortex-A720"}, {0x41, 0xd82, "Cortex-X4"},
    {0x41, 0xd85, "Cortex-X925"}, {0x41, 0xd87, "Cortex-A725"},
    {0x51, 0x800, "Kryo 2XX Gold"}, {0x51, 0x801, "Kryo 2XX Silver"}, {0x51, 0x804, "Kryo 4XX Gold"},
    {0x51, 0x805, "Kryo 4XX Silver"}, {0x51, 0x001, "Oryon"},   {0x61, 0x022, "Icestorm"},
    {0x61, 0x023, "Firestorm"},  {0xc0, 0xac3, "Ampere-1"},     {0x48, 0xd01, "TaiShan-v110"},
};

// Returns nullptr for implementers without a vendor name; the processor name then shows the core
// alone.
const char* ArmVendor(std::uint32_t implementer) {
  switch (implementer) {
    case 0x41: return "ARM";
    case 0x48: return "HiSilicon";
    case 0x4e: return "NVIDIA";
    case 0x51: return "Qualcomm";
    case 0x61: return "Apple";
    case 0xc0: return "Ampere";
    default: return nullptr;
  }
}

}  // namespace

std::optional<std::string> ArmCoreName(std::uint32_t implementer, std::uint32_t part) {
  // Linear search; a pair not in kArmParts gives nullopt.
  for (const ArmPart& p : kArmParts)
    if (p.implementer == implementer && p.part == part) return std::string(p.name);
  return std::nullopt;
}

std::optional<std::string> ArmProcessorName(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& cores) {
  std::string name;
  std::optional<std::uint32_t> vendor;
  for (const auto& [implementer, part] : cores) {
    const std::optional<std::string> core = ArmCoreName(implementer, part);
    if (!core) return std::nullopt;  // half a name would misdescribe the chip
    // A vendor name is written whenever the implementer differs from the previous core's. So ARM's
    // Cortex-A55 then Cortex-A76 gives ARM Cortex-A55 + Cortex-A76, and a later core of another
    // implementer starts again with that vendor's name where ArmVendor has one.
    if (!vendor || *vendor != implementer) {
      if (const char* v = ArmVendor(implementer)) name += std::string(name.empty() ? "" : " + ") + v + " " + *core;
      else name += std::string(name.empty() ? "" : " + ") + *core;
      vendor = implementer;
    } else {
      name += " + " + *core;
    }
  }
  // An empty cores list gives nullopt.
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> ProcessorBrand(const CpuInfo& info) {
  const std::optional<std::string> cores = ArmProcessorName(info.armCores);
  // A model name line wins over the older Processor line.
  const std::optional<std::string>& model = info.modelName ? info.modelName : info.legacyProcessor;
  // "ARMv7 Processor rev 3 (v7l)", "AArch64 Processor rev 4 (aarch64)": the architecture, not the chip.
  const bool generic = model && (model->rfind("ARMv", 0) == 0 || model->rfind("AArch64 Processor", 0) == 0);
  // Core names replace the model text only when there is none or it names just the architecture;
  // any other model name is kept as it is.
  if (cores && (!model || generic)) return cores;
  return model;
}

std::vector<std::pair<std::string, std::string>> ParseUdevProperties(std::string_view entry) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view line : SplitLines(entry)) {
    // Only E: lines carry properties. A line without = or with an empty key is skipped, and the
    // value keeps everything after the first =, blanks included.
    if (line.substr(0, 2) != "E:") continue;
    line.remove_prefix(2);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    // Reading stops once more than 8192 properties have been collected.
    if (out.size() > 8192) break;
  }
  return out;
}

}  // namespace lumbrix::siv
