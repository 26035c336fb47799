/*
 * Turns a hardware report held as TextLines into short display strings for the processor, board,
 * chipset, display adapters, driver and main memory. Each getter finds a line by its key, takes
 * the quoted value and cleans it with the shared text helpers. It returns kPlaceholder when the
 * key is missing or the value is empty or zero. Some getters build on others: GetCoreSpeed uses
 * GetTurboSpeed, which reads GetFsbClock, and GetSystemKind combines the processor, GPU and board
 * getters with SystemFacts. Adapter values are read from lines keyed "DISPLAY_ADAPTERS: \"".
 */
#include "sysinfo/lookups.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/display_driver.h"

namespace lumbrix {
namespace {

// The text returned for any fact that cannot be read; VidResult compares against it to keep it
// uncut.
const std::string kPlaceholder(kUnknownValue);

// A signed 32-bit decimal integer with optional sign; anything else fails.
std::optional<int32_t> ToInt32(std::string_view text) {
  // Leading spaces are skipped, but trailing spaces fail. The loop stops once the value passes
  // INT32_MAX + 1, so "-2147483648" still parses to INT32_MIN while "2147483648" fails at the
  // range check.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t ToInt32OrZero(std::string_view text) { return ToInt32(text).value_or(0); }

int32_t ToInt32OrThrow(std::string_view text) {
  if (auto v = ToInt32(text)) return *v;
  // The message quotes the text that failed; GetCoreSpeed catches this error.
  throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
}

// Drops each "." together with the one digit after it (648.0 gives 648);
// with a tail, only where it follows that digit, and the tail goes too.
std::string DropPointDigits(std::string v, std::string_view tail = {}) {
  // Text without a point is returned as it is. Each pass rewrites the digit after the point, so
  // ".0" through ".9" are removed in turn. With tail " ", "3399.7 " loses ".7 " and becomes
  // "3399".
  if (v.find('.') == std::string::npos) return v;
  std::string find = ".0" + std::string(tail);
  for (char d = '0'; d <= '9'; ++d) {
    find[1] = d;
    ReplaceIn(v, find, "");
  }
  return v;
}

// Value of the first line containing key; nullopt when there is none.
std::optional<std::string> ValueOf(const TextLines& siv, std::string_view key) {
  int i = FindLine(siv, key);
  if (i < 0) return std::nullopt;
  return QuotedValue(siv[i]);
}

// Value of the line `offset` places after the first line containing key.
std::optional<std::string> ValueAfter(const TextLines& siv, std::string_view key, int offset) {
  int i = FindLine(siv, key);
  // The line `offset` places further on must exist, otherwise the result is nullopt.
  if (i < 0 || static_cast<size_t>(i) + offset >= siv.size()) return std::nullopt;
  return QuotedValue(siv[i + offset]);
}

bool IsZeroText(std::string_view v) {
  std::string t = Trim(v);
  // Only these three spellings count as zero; "0.0" does not.
  return t == "0" || t == "0.00" || t == "0.000";
}

// Zero tests, cut to four characters (not rounded) and the "(vid) " prefix.
std::string VidResult(std::string v) {
  if (IsZeroText(v)) v = kPlaceholder;
  // "1.3500" becomes "(vid) 1.35", and a zero text becomes "(vid) " followed by the placeholder.
  if (v != kPlaceholder && v.size() > 4) v = v.substr(0, 4);
  return "(vid) " + v;
}

// From the first "X" on (the multiplier's "x"), or all of it.
std::string FromFirstX(const std::string& v) {
  // The search is case-sensitive for a capital X, so both callers upper-case the text first; p > 0
  // means found, and Copy keeps at most 99 characters from there.
  long p = Pos("X", v);
  return p > 0 ? Copy(v, p, 99) : v;
}

std::string WholeMegahertz(const std::string& value, bool fromX) {
  // Parenthesised text and extra blanks are removed before upper-casing. The FSB reading alone
  // starts from the X, and a text that comes down to "0" becomes the placeholder.
  std::string v = UpperCase(Trim(CollapseBlanks(RemoveParenthesised(value))));
  if (fromX) v = FromFirstX(v);
  v = DropPointDigits(NormaliseText(v));
  return Trim(v) == "0" ? kPlaceholder : v;
}

std::string CleanBridge(const std::string& value) {
  // Underscores and hyphens become spaces before the revision search, so "rev-A2" style text is
  // matched as " rev. " only if it already has the point.
  std::string v = value + " ";
  v = ReplaceAll(ReplaceAll(v, "_", " "), "-", " ");
  v = RemoveParenthesised(CollapseBlanks(Trim(v)));
  static constexpr std::string_view kRev[] = {" rev. ", " Rev. ", " REV. "};
  // 1,080 revision texts: look them up in place, build only on a hit.
  bool anyRev = false;
  for (std::string_view rev : kRev) anyRev = anyRev || Contains(v, rev);
  // The pattern is " rev. " plus exactly two characters, digit-digit or capital-letter-digit: "
  // rev. A2" is replaced by a space, while " rev. 2A" stays.
  if (anyRev) {
    auto drop = [&v](std::string_view rev, char first, char second) {
      char find[8];
      rev.copy(find, rev.size());
      find[6] = first;
      find[7] = second;
      ReplaceIn(v, std::string_view(find, 8), " ");
    };
    for (char n = '0'; n <= '9'; ++n)
      for (char m = '0'; m <= '9'; ++m)
        for (std::string_view rev : kRev) drop(rev, m, n);
    for (char n = '0'; n <= '9'; ++n)
      for (char c = 'A'; c <= 'Z'; ++c)
        for (std::string_view rev : kRev) drop(rev, c, n);
  }
  v = CollapseBlanks(Trim(v));
  return v == "0" ? kPlaceholder : v;
}

std::string AdapterKey(std::string_view item) {
  return std::string("DISPLAY_ADAPTERS: \"") + std::string(item);
}

// Highest value over the first four adapters that have the item.
std::string HighestClock(const TextLines& siv, std::string_view item) {
  if (siv.empty()) return kPlaceholder;
  // The key ends in an opening quote, so the item text must start the quoted value.
  std::string key = AdapterKey(item);
  std::string v = "0";
  int32_t highest = 0;
  // When the nth adapter is missing, v keeps the previous value, which cannot raise the maximum.
  // The "0" prefix turns an empty text into 0, and a negative or non-numeric text fails the
  // conversion and counts as 0.
  for (int n = 1; n <= 4; ++n) {
    int i = FindNthLine(siv, key, n);
    if (i >= 0) v = QuotedValue(siv[i]);
    v = DropPointDigits(NormaliseText(v));
    int32_t number = ToInt32OrZero("0" + v);
    if (number > highest) highest = number;
  }
  return highest == 0 ? kPlaceholder : std::to_string(highest);
}

std::string FirstAdapterNumber(const TextLines& siv, std::string_view item) {
  if (siv.empty()) return kPlaceholder;
  // Only the first adapter that has the item is read; a missing, zero or non-numeric value gives
  // the placeholder.
  std::string v = ValueOf(siv, AdapterKey(item)).value_or("0");
  int32_t number = ToInt32OrZero("0" + DropPointDigits(NormaliseText(v)));
  return number == 0 ? kPlaceholder : std::to_string(number);
}

}  // namespace

// ---- Processor, board and chipset -----------------------------------------

std::string GetSystemKind(const TextLines& siv, const SystemFacts& facts) {
  // A battery, "MOBIL" in the processor or GPU name, or this board model and vendor pair each mark
  // the system Portable; an empty report gives the placeholder.
  if (siv.empty()) return kPlaceholder;
  std::string kind = facts.HasBattery() ? "Portable" : "Desktop";
  if (Contains(UpperCase(GetProcessorName(siv)), "MOBIL") || Contains(UpperCase(GetGpuName(siv)), "MOBIL"))
    kind = "Portable";
  if (Contains(UpperCase(GetBoardModel(siv)), "308C") && Contains(UpperCase(GetBoardVendor(siv)), "HEWLETT-PACKARD"))
    kind = "Portable";
  return kind;
}

std::string GetProcessorName(const TextLines& siv) {
  std::string v = Trim(ValueOf(siv, "PI_NAME:").value_or(""));
  return v.empty() ? kPlaceholder : v;
}

std::string GetCoreVoltage(const TextLines& siv) {
  // Sources are tried in order: the VCORE line, then PI_MAX_VID, then PI_VID_RANGE. The first key
  // present decides, so a zero VCORE gives the placeholder without trying the others.
  if (auto value = ValueOf(siv, "(CPU VCORE)")) {
    std::string v = UpperCase(RemoveParenthesised(*value));
    v = Copy(v, 1, Pos(" VOLT", v));
    v = NormaliseText(v);
    return IsZeroText(v) ? kPlaceholder : v;
  }
  if (auto value = ValueOf(siv, "PI_MAX_VID:")) return VidResult(NormaliseText(*value));
  if (auto value = ValueOf(siv, "PI_VID_RANGE:")) {
    std::string t = RemoveBlanks(UpperCase(*value));
    std::string v = NormaliseText("10000000000" + t);
    v = Copy(v, static_cast<long>(v.size()) - 4, 99);
    return VidResult(NormaliseText(v));
  }
  return kPlaceholder;
}

std::string GetTurboSpeed(const TextLines& siv) {
  // Each missing or unusable input gives "0", not the placeholder. The mode line must say both
  // ENABLED and SUPPORTED.
  int mode = FindLine(siv, "PI_TURBO_MODE:");
  if (mode < 0) return "0";
  std::string modeLine = UpperCase(siv[mode]);
  if (!Contains(modeLine, "ENABLED") || !Contains(modeLine, "SUPPORTED")) return "0";
  int ratioLine = FindLine(siv, "PI_MAX_TURBO_RATIO:");
  if (ratioLine < 0) return "0";
  // The ratio is read from the whole line, not its quoted value.
  int64_t ratio = ToInt32OrZero(NormaliseText(siv[ratioLine]));
  int64_t bus = ToInt32OrThrow(NormaliseText(GetFsbClock(siv)));
  if (bus == 0 || bus == -1) return "0";
  // The product is taken in 64 bits: ratio 36 and bus 100 give "3600".
  return std::to_string(ratio * bus);
}

std::string GetCoreSpeed(const TextLines& siv) {
  auto value = ValueOf(siv, "PI_CORE_SPEED:");
  if (!value) return kPlaceholder;
  // The trailing space lets ".5 " to ".9 " match only the final fractional digit. "3399.7" sets up
  // to 1, drops to "3399" and ends as 3400; "3399.2" ends as 3399.
  std::string v = Trim(NormaliseText(*value)) + " ";
  int up = 0;
  for (std::string_view half : {".5 ", ".6 ", ".7 ", ".8 ", ".9 "})
    if (Contains(v, half)) up = 1;
  v = DropPointDigits(std::move(v), " ");
  if (auto number = ToInt32(Trim(v)))
    v = std::to_string(int64_t{*number} + up);
  else
    v = "0";
  if (Trim(v) == "0") v = kPlaceholder;
  std::string result = Trim(v);
  // A turbo speed above the core speed replaces it. A text either side cannot convert, such as the
  // placeholder, raises ConversionError, and the core result is kept as it is.
  try {
    int32_t core = ToInt32OrThrow(NormaliseText(result));
    std::string turbo = NormaliseText(GetTurboSpeed(siv));
    if (core < ToInt32OrThrow(turbo)) result = turbo;
  } catch (const ConversionError&) {
  }
  return Trim(result) == "0" ? kPlaceholder : result;
}

std::string GetFsbClock(const TextLines& siv) {
  auto value = ValueOf(siv, "PI_MULTIPLIER_X_FSB:");
  return value ? WholeMegahertz(*value, true) : kPlaceholder;
}

std::string GetUncoreFrequency(const TextLines& siv) {
  auto value = ValueOf(siv, "CHIP_UNCORE_FREQUENCY:");
  return value ? WholeMegahertz(*value, false) : kPlaceholder;
}

// Without a southbridge there is no chipset. With a northbridge the text reads "north / south",
// after the listed vendor words are removed, case-sensitively.
std::string GetChipset(const TextLines& siv) {
  auto south = ValueOf(siv, "CHIP_SOUTHBRIDGE:");
  if (!south) return kPlaceholder;
  std::string southText = CleanBridge(*south);
  auto north = ValueOf(siv, "CHIP_NORTHBRIDGE:");
  if (!north) return southText;
  std::string v = CleanBridge(*north) + " / " + southText;
  for (std::string_view vendor : {"INTEL", "Intel", "ATI", "VIA", "NVidia", "NVIDIA", "Bridge ", "Host "})
    v = ReplaceAll(v, vendor, " ");
  return CollapseBlanks(Trim(v));
}

std::string GetBoardModel(const TextLines& siv) {
  // The model is the second line after the DMI_BASEBOARD key, and the vendor the first. A line
  // present but blank gives "Unknown", while a missing line gives the placeholder.
  auto value = ValueAfter(siv, "DMI_BASEBOARD: ", 2);
  if (!value) return kPlaceholder;
  std::string v = Trim(RemoveParenthesised(Trim(CollapseBlanks(*value))));
  return v.empty() ? "Unknown" : v;
}

std::string GetBoardVendor(const TextLines& siv) {
  auto value = ValueAfter(siv, "DMI_BASEBOARD: ", 1);
  if (!value) return kPlaceholder;
  // The spaces on both ends, and the one added again after trimming, let each space-bounded suffix
  // match at the very start or end of the name.
  std::string v = " " + *value + " ";
  for (std::string_view mark : {",", "\\", "/", "_", "(", ":", ")"}) v = ReplaceAll(v, mark, " ");
  v = Trim(CollapseBlanks(v)) + " ";
  static constexpr std::string_view kSuffixes[] = {
      " Corp. ",        " Technology ", " International ", " Inc. ",          " Co. ",
      " Ltd. ",         " Ltd ",        " http ",          " www.",           " Electronics ",
      " Computer ",     " Corporation ", " Group ",        " CORP. ",         " TECHNOLOGY ",
      " INTERNATIONAL ", " INC. ",      " CO. ",           " LTD. ",          " LTD ",
      " HTTP ",         " WWW.",        " ELECTRONICS ",   " GROUP ",         " COMPUTER ",
      " CORPORATION "};
  for (std::string_view suffix : kSuffixes) v = ReplaceAll(v, suffix, " ");
  v = Trim(CollapseBlanks(v));
  return v.empty() ? "Unknown" : v;
}

std::string GetBiosVersion(const TextLines& siv) {
  // The version is the second line after the DMI_DMI_BIOS key.
  auto value = ValueAfter(siv, "DMI_DMI_BIOS:", 2);
  if (!value) return kPlaceholder;
  std::string v = Trim(CollapseBlanks(*value));
  return v.empty() ? kPlaceholder : v;
}

// ---- Display adapters and driver -------------------------------------------

std::string GetGpuName(const TextLines& siv) {
  auto value = ValueOf(siv, AdapterKey("Name:"));
  if (!value) return kPlaceholder;
  // The adapter's "Name:" label and any "CHIP_Family" marker inside the value become spaces before
  // cleanup.
  std::string v = ReplaceAll(ReplaceAll(*value, "Name:", " "), "CHIP_Family", " ");
  v = Trim(CollapseBlanks(RemoveParenthesised(v)));
  return v.empty() ? kPlaceholder : v;
}

// Clocks take the highest value over up to four adapters; memory size and bus width come from the
// first adapter only.
std::string GetGpuCoreClock(const TextLines& siv) { return HighestClock(siv, "Core clock:"); }
std::string GetGpuMemoryClock(const TextLines& siv) { return HighestClock(siv, "Memory clock:"); }
std::string GetGpuShaderClock(const TextLines& siv) { return HighestClock(siv, "Shader clock:"); }
std::string GetGpuMemorySize(const TextLines& siv) { return FirstAdapterNumber(siv, "Memory size:"); }
std::string GetGpuMemoryBusWidth(const TextLines& siv) { return FirstAdapterNumber(siv, "Memory bus width:"); }

std::string GetGpuMemoryType(const TextLines& siv) {
  if (siv.empty()) return kPlaceholder;
  std::string v = ValueOf(siv, AdapterKey("Memory type:")).value_or("");
  v = CollapseBlanks(Trim(ReplaceAll(v, "Memory type:", "")));
  std::string t = Trim(v);
  return t.empty() || t == "0" ? kPlaceholder : v;
}

std::string GetGpuEffectiveMemoryClock(const TextLines& siv) {
  if (siv.empty()) return kPlaceholder;
  // Any memory type containing "DDR" doubles the clock: 900 with a "GDDR5" type becomes "1800".
  // The placeholder is left as it is.
  int factor = Contains(GetGpuMemoryType(siv), "DDR") ? 2 : 1;
  std::string m = GetGpuMemoryClock(siv);
  // The clock is a whole number or the placeholder; only a number is doubled.
  if (auto number = ToInt32(m)) m = FormatFixed(static_cast<double>(*number) * factor, 0);
  return m.empty() || m == "0" ? kPlaceholder : m;
}

std::string GetDisplayDriver(const TextLines& siv, const SystemFacts& facts) {
  if (siv.empty()) return kPlaceholder;
  std::string v;
  // The driver part of the OpenGL version line comes first; when that is blank, SystemFacts
  // supplies the driver version.
  if (auto value = ValueOf(siv, AdapterKey("OpenGL version:")))
    v = DriverPartOfGlVersion(ReplaceAll(*value, "OpenGL version:", " "));
  if (Trim(v).empty()) v = facts.DisplayDriverVersion();
  v = Trim(CollapseBlanks(v));
  return v.empty() ? kPlaceholder : v;
}

// ---- Main memory ------------------------------------------------------------

std::string GetMemorySize(const TextLines& siv) {
  auto value = ValueOf(siv, "CHIP_MEMORY_SIZE:");
  if (!value) return kPlaceholder;
  std::string v = UpperCase(Trim(CollapseBlanks(RemoveParenthesised(*value))));
  // The text is upper-cased before FromFirstX, since that search looks for a capital X.
  v = NormaliseText(FromFirstX(v));
  return Trim(v) == "0" ? kPlaceholder : v;
}

std::string GetMemoryBandwidth(const TextLines& siv) {
  auto value = ValueOf(siv, "MEM_1##: \"Max bandwidth:");
  if (!value) return kPlaceholder;
  std::string v = UpperCase(RemoveParenthesised(*value));
  // The label words are removed, leaving the figure and its unit.
  for (std::string_view word : {"MAX ", "BANDWIDTH", ": "}) v = ReplaceAll(v, word, " ");
  v = CollapseBlanks(Trim(v));
  return v.empty() ? kPlaceholder : v;
}

std::string GetMemoryType(const TextLines& siv) {
  auto value = ValueOf(siv, "CHIP_MEMORY_TYPE:");
  if (!value) return kPlaceholder;
  std::string v = Trim(CollapseBlanks(*value));
  return v == "0" ? kPlaceholder : v;
}

std::string GetMemoryFrequency(const TextLines& siv) {
  auto value = ValueOf(siv, "CHIP_MEMORY_FREQUENCY:");
  if (!value) return kPlaceholder;
  std::string v = Trim(CollapseBlanks(RemoveParenthesised(*value)));
  v = DropPointDigits(NormaliseText(v));
  return Trim(v) == "0" ? kPlaceholder : v;
}

std::string GetMemoryRatio(const TextLines& siv) {
  auto value = ValueOf(siv, "CHIP_MEMORY_FREQUENCY:");
  if (!value) return kPlaceholder;
  std::string t = UpperCase(*value);
  long p = Pos("MHZ", t);
  // Everything after "MHZ" is kept, with brackets removed and "/" turned into ":", so "(3/4)"
  // reads "3:4".
  t = Trim(Copy(t, p + 3, 99));
  t = ReplaceAll(ReplaceAll(ReplaceAll(t, "(", ""), ")", ""), "/", ":");
  return Trim(t).empty() ? kPlaceholder : t;
}

std::string GetMemoryTimings(const TextLines& siv) {
  // An empty report gives a fixed mask without the "T" suffix.
  if (siv.empty()) return "**-**-**-**-**";
  static constexpr std::string_view kKeys[] = {
      "CHIP_CAS#_LATENCY_(CL):", "CHIP_RAS#_TO_CAS#_DELAY_(TRCD):", "CHIP_RAS#_PRECHARGE_(TRP):",
      "CHIP_CYCLE_TIME_(TRAS):", "CHIP_COMMAND_RATE_(CR):"};
  std::string result;
  for (std::string_view key : kKeys) {
    if (!result.empty()) result += "-";
    auto value = ValueOf(siv, key);
    // Every ".0" is removed, so "9.0" reads "9". A missing key puts the placeholder in its slot,
    // and the five parts are joined by dashes before the trailing "T".
    result += value ? ReplaceAll(NormaliseText(*value), ".0", "") : kPlaceholder;
  }
  return result + "T";
}

std::string GetMemoryChannels(const TextLines& siv) {
  auto value = ValueOf(siv, "CHIP_CHANNELS:");
  if (!value) return kPlaceholder;
  std::string v = *value;
  // Commas and brackets become spaces before the blanks are collapsed.
  for (std::string_view mark : {",", "(", ")"}) v = ReplaceAll(v, mark, " ");
  v = Trim(CollapseBlanks(v));
  return v.empty() ? kPlaceholder : v;
}

}  // namespace lumbrix
