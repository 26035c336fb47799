/*
 * Walks an SMBIOS structure table record by record and decodes its memory-device records into
 * MemoryDevice values. Each record is a formatted area whose second byte gives its length,
 * followed by a string set that ends in two zero bytes. Record bounds-checks every field read
 * against the formatted area and resolves 1-based string indexes against the record's strings. The
 * remaining functions turn type and form-factor codes into names and back, derive a module's
 * bandwidth rating from its rated speed, and pull a controller/channel label out of the locator
 * strings.
 */
#include "siv/smbios.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "siv/parse.h"

namespace lumbrix::siv {

namespace {

constexpr std::uint8_t kMemoryDevice = 17;
constexpr std::uint8_t kEndOfTable = 127;

// One structure: its formatted area and its string set.
class Record {
public:
  // The span and the string views point into the table passed to ParseMemoryDevices, so a Record
  // must not outlive that buffer.
  Record(std::span<const std::uint8_t> formatted, std::vector<std::string_view> strings)
      : formatted_(formatted), strings_(std::move(strings)) {}

  std::optional<std::uint8_t> Byte(std::size_t offset) const {
    // A field past the formatted area reads as absent, so a shorter record from an older table
    // never reads bytes of the next record.
    if (offset + 1 > formatted_.size()) return std::nullopt;
    return formatted_[offset];
  }
  std::optional<std::uint16_t> Word(std::size_t offset) const {
    if (offset + 2 > formatted_.size()) return std::nullopt;
    // Little-endian: bytes 0x80 0x0C give 0x0C80, which is 3200.
    return static_cast<std::uint16_t>(formatted_[offset] | (formatted_[offset + 1] << 8));
  }
  std::optional<std::uint32_t> Dword(std::size_t offset) const {
    if (offset + 4 > formatted_.size()) return std::nullopt;
    std::uint32_t v = 0;
    // Bytes are taken from the highest offset down, so the first byte ends up lowest: 00 7D 00 00
    // gives 0x7D00.
    for (int i = 3; i >= 0; --i) v = (v << 8) | formatted_[offset + static_cast<std::size_t>(i)];
    return v;
  }
  std::optional<std::string> String(std::size_t offset) const {
    const std::optional<std::uint8_t> index = Byte(offset);
    // String index 0 means no string; index 1 is the first string of the set. An index beyond the
    // set's count reads as absent.
    if (!index || *index == 0 || *index > strings_.size()) return std::nullopt;
    return CleanValue(strings_[*index - 1]);
  }

private:
  std::span<const std::uint8_t> formatted_;
  std::vector<std::string_view> strings_;
};

// A speed word: 0 is unknown, 0xFFFF points to the 32-bit field.
std::optional<std::uint32_t> Speed(const Record& r, std::size_t wordOffset, std::size_t extendedOffset) {
  const std::optional<std::uint16_t> word = r.Word(wordOffset);
  // A zero word means unknown. Example: a word of 3200 returns 3200. A word of 0xFFFF reads the
  // 32-bit field with its top bit masked off, and zero there is unknown too.
  if (!word || *word == 0) return std::nullopt;
  if (*word != 0xFFFF) return *word;
  const std::optional<std::uint32_t> extended = r.Dword(extendedOffset);
  if (!extended || (*extended & 0x7FFFFFFF) == 0) return std::nullopt;
  return *extended & 0x7FFFFFFF;
}

MemoryDevice Decode(const Record& r) {
  MemoryDevice d;
  // Size word: 0 means no module, so installed stays false. 0xFFFF means installed with unknown
  // size. 0x7FFF sends the reader to the 32-bit size in MB at 0x1C. Any other value is 15 bits of
  // MB, or of KB when bit 15 is set. 0x2000 gives 8192 MB, which is 8388608 KB; 0x8200 gives 512
  // KB.
  if (const std::optional<std::uint16_t> size = r.Word(0x0C)) {
    if (*size != 0) d.installed = true;
    if (*size == 0x7FFF) {
      const std::optional<std::uint32_t> extended = r.Dword(0x1C);
      if (extended && (*extended & 0x7FFFFFFF) != 0) d.sizeKb = std::uint64_t{*extended & 0x7FFFFFFF} * 1024;
    } else if (*size != 0 && *size != 0xFFFF) {
      const std::uint64_t amount = *size & 0x7FFF;
      d.sizeKb = (*size & 0x8000) ? amount : amount * 1024;
      // 0x8000 sets the KB bit with a zero amount; it is left unknown rather than reported as 0.
      if (*d.sizeKb == 0) d.sizeKb.reset();
    }
  }
  // Type and form factor fall back to 0 when the record is too short to hold them.
  d.formFactor = r.Byte(0x0E).value_or(0);
  d.locator = r.String(0x10);
  d.bankLocator = r.String(0x11);
  d.type = r.Byte(0x12).value_or(0);
  // Rated and configured speeds each pair a 16-bit word with its own 32-bit extension further into
  // the record.
  d.speedMts = Speed(r, 0x15, 0x54);
  d.manufacturer = ModuleMaker(r.String(0x17));
  d.serialNumber = r.String(0x18);
  d.partNumber = r.String(0x1A);
  d.configuredMts = Speed(r, 0x20, 0x58);
  return d;
}

}  // namespace

MemoryDevices ParseMemoryDevices(std::span<const std::uint8_t> table) {
  MemoryDevices result;
  std::size_t pos = 0;
  // At least the four header bytes (type, length, handle) must fit before a record is read.
  while (pos + 4 <= table.size()) {
    const std::uint8_t type = table[pos];
    const std::size_t length = table[pos + 1];
    // The length covers the header, so it is at least 4. A record overrunning the table stops the
    // walk, and complete stays false.
    if (length < 4 || pos + length > table.size()) break;
    // The string set ends with two zero bytes; a table cut inside it ends here.
    std::vector<std::string_view> strings;
    std::size_t s = pos + length;
    bool complete = false;
    // A record without strings is followed directly by the two zero bytes.
    if (s + 1 < table.size() && table[s] == 0 && table[s + 1] == 0) {
      s += 2;
      complete = true;
    } else {
      // Each string runs up to its NUL. A second NUL directly after it closes the set. No NUL
      // before the table's end means the set is cut off.
      while (s < table.size()) {
        const void* zero = std::memchr(table.data() + s, 0, table.size() - s);
        if (!zero) break;
        const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - table.data());
        strings.emplace_back(reinterpret_cast<const char*>(table.data() + s), end - s);
        s = end + 1;
        if (s < table.size() && table[s] == 0) {
          ++s;
          complete = true;
          break;
        }
      }
    }
    // A record without its whole string set is dropped along with everything after it.
    if (!complete) break;
    if (type == kMemoryDevice) {
      result.devices.push_back(Decode(Record(table.subspan(pos, length), std::move(strings))));
      // A firmware chip's entry stays in the list, but as a default MemoryDevice: type 0,
      // installed false, no strings.
      if (IsFirmwareMemory(result.devices.back().type)) result.devices.back() = {};  // no module, no slot
    }
    // The next record starts right after the closing zero bytes.
    pos = s;
    // The end-of-table record is read whole before it sets complete; bytes after it are ignored.
    if (type == kEndOfTable) {
      result.complete = true;
      break;
    }
  }
  return result;
}

// Codes without a case here, such as 0 or the firmware codes 0x08 to 0x0C, have no name.
std::optional<std::string> MemoryTypeName(std::uint8_t type) {
  switch (type) {
    case 0x0F: return "SDRAM";
    case 0x11: return "RDRAM";
    case 0x12: return "DDR";
    case 0x13: return "DDR2";
    case 0x14: return "DDR2 FB-DIMM";
    case 0x18: return "DDR3";
    case 0x1A: return "DDR4";
    case 0x1B: return "LPDDR";
    case 0x1C: return "LPDDR2";
    case 0x1D: return "LPDDR3";
    case 0x1E: return "LPDDR4";
    case 0x20: return "HBM";
    case 0x21: return "HBM2";
    case 0x22: return "DDR5";
    case 0x23: return "LPDDR5";
    case 0x24: return "HBM3";
    default: return std::nullopt;
  }
}

bool IsDoubleDataRate(std::uint8_t type) {
  switch (type) {
    // SDRAM, RDRAM and the HBM codes are not listed, so they return false.
    case 0x12: case 0x13: case 0x14: case 0x18: case 0x1A: case 0x1B:
    case 0x1C: case 0x1D: case 0x1E: case 0x22: case 0x23:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> FormFactorName(std::uint8_t formFactor) {
  switch (formFactor) {
    case 0x03: return "SIMM";
    case 0x05: return "Chip";
    case 0x09: return "DIMM";
    case 0x0B: return "Row of chips";
    case 0x0C: return "RIMM";
    case 0x0D: return "SO-DIMM";
    case 0x0F: return "FB-DIMM";
    default: return std::nullopt;
  }
}

double TransferRate(std::uint32_t mts) {
  // Only the remainder mod 100 matters: 1333 gives 1333.33, 2666 gives 2666.67, 2667 gives
  // 2666.67, and 3200 stays 3200.
  switch (mts % 100) {
    case 33: return mts + 1.0 / 3;
    case 66: return mts + 2.0 / 3;
    case 67: return mts - 1.0 / 3;
    default: return mts;
  }
}

std::optional<std::string> BandwidthRating(std::uint8_t type, std::uint32_t mts) {
  std::string prefix;
  // Only DDR through DDR5 module families carry a PC rating; LPDDR and HBM return nullopt.
  switch (type) {
    case 0x12: prefix = "PC"; break;
    case 0x13: case 0x14: prefix = "PC2-"; break;
    case 0x18: prefix = "PC3-"; break;
    case 0x1A: prefix = "PC4-"; break;
    case 0x22: prefix = "PC5-"; break;
    default: return std::nullopt;
  }
  // Speeds outside 100 to 100000 MT/s give no rating.
  if (mts < 100 || mts > 100000) return std::nullopt;
  const double rate = TransferRate(mts);
  // Eight bytes per transfer, named by the hundreds below: DDR3-1333 is PC3-10600.
  auto bandwidth = static_cast<std::uint64_t>(rate * 8) / 100 * 100;
  // DDR-333 computes 333.33*8, which is 2666.67 and becomes 2600, so the name is set to 2700 by
  // hand.
  if (type == 0x12 && mts == 333) bandwidth = 2700;  // the one DDR name that is rounded up
  // The clock is half the transfer rate, rounded: DDR3-1333 gives lround(666.67), which is 667
  // MHz.
  const auto clock = static_cast<std::uint64_t>(std::lround(rate / 2));
  return prefix + std::to_string(bandwidth) + " (" + std::to_string(clock) + " MHz)";
}

namespace {

// Names are compared upper-cased, on their letters and digits only: 0 for any other character.
char FoldedChar(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '\0';
}

// Runs of letters and digits become upper-cased tokens: "Controller1-ChannelA-DIMM0" gives
// CONTROLLER1, CHANNELA, DIMM0.
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    if (const char f = FoldedChar(c)) {
      current.push_back(f);
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool Digits(std::string_view s) {
  // One to four decimal digits only, so a long serial-like run is not taken as a number.
  return !s.empty() && s.size() <= 4 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "CONTROLLER1" or "CONTROLLER" "1" (and the same for the other words) give "1".
std::optional<std::string> NumberAfter(const std::vector<std::string>& tokens, std::size_t i, std::string_view word) {
  const std::string& t = tokens[i];
  // The word must start the token. "CONTROLLERX" returns nullopt at once, without looking at the
  // next token.
  if (t.compare(0, word.size(), word) != 0) return std::nullopt;
  if (t.size() > word.size()) {
    const std::string rest = t.substr(word.size());
    return Digits(rest) ? std::optional<std::string>(rest) : std::nullopt;
  }
  if (i + 1 < tokens.size() && Digits(tokens[i + 1])) return tokens[i + 1];
  return std::nullopt;
}

// "SO-DIMM" folds to "SODIMM", so it matches the udev spelling.
std::string Folded(std::string_view name) {
  std::string out;
  for (char c : name)
    if (const char f = FoldedChar(c)) out.push_back(f);
  return out;
}

// The code whose name, folded, is the name given; 0 when none.
std::uint8_t CodeNamed(std::string_view name, std::optional<std::string> (*nameOf)(std::uint8_t)) {
  const std::string want = Folded(name);
  // Codes are tried from 1 upward and the first match wins. Code 0 is never tried, so 0 can mean
  // "none".
  for (int code = 1; code < 256; ++code)
    if (const std::optional<std::string> n = nameOf(static_cast<std::uint8_t>(code)); n && Folded(*n) == want)
      return static_cast<std::uint8_t>(code);
  return 0;
}

}  // namespace

std::optional<std::string> ChannelOf(const MemoryDevice& device) {
  // The bank locator is scanned before the locator.
  const std::string text = device.bankLocator.value_or("") + " " + device.locator.value_or("");
  const std::vector<std::string> tokens = Tokens(text);
  std::optional<std::string> channel, controller;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // The first token starting with CHANNEL wins: "CHANNELA" gives "A". A bare "CHANNEL" takes the
    // next token only if it has at most two characters. A CHANNEL token is never read as a
    // controller.
    if (!channel && t.compare(0, 7, "CHANNEL") == 0) {
      if (t.size() > 7) channel = t.substr(7);
      else if (i + 1 < tokens.size() && tokens[i + 1].size() <= 2) channel = tokens[i + 1];
      continue;
    }
    // The first controller number found is kept.
    if (controller) continue;
    // AMD boards name the socket "P0"; Intel's newer ones the memory controller.
    if (t.size() >= 2 && t[0] == 'P' && Digits(std::string_view(t).substr(1))) controller = t.substr(1);
    // The words are tried in order until one yields a number, so "MC" can only match when the
    // earlier words do not.
    for (std::string_view word : {"CONTROLLER", "SOCKET", "CPU", "NODE", "MC"})
      if (!controller) controller = NumberAfter(tokens, i, word);
  }
  // Without a channel the controller alone gives nothing. A missing controller leaves the part
  // before the slash empty.
  if (!channel || channel->empty()) return std::nullopt;
  return controller.value_or("") + "/" + *channel;
}

bool IsFirmwareMemory(std::uint8_t type) { return type >= 0x08 && type <= 0x0C; }

std::optional<std::string> ModuleMaker(std::optional<std::string> name) {
  // An empty name and an all-zero name such as "0000" both give nullopt.
  if (name && name->find_first_not_of('0') == std::string::npos) return std::nullopt;
  return name;
}

std::uint8_t MemoryTypeCode(std::string_view name) {
  // MemoryTypeName has no names for the firmware codes, so they are matched here first: ROM is
  // 0x08, FLASH 0x09, EEPROM 0x0A, FEPROM 0x0B, EPROM 0x0C.
  static constexpr std::string_view kFirmware[] = {"ROM", "FLASH", "EEPROM", "FEPROM", "EPROM"};
  const std::string folded = Folded(name);
  for (std::uint8_t i = 0; i < std::size(kFirmware); ++i)
    if (folded == kFirmware[i]) return static_cast<std::uint8_t>(0x08 + i);
  return CodeNamed(name, MemoryTypeName);
}

// The name is matched against FormFactorName after folding both, so "SODIMM" finds 0x0D.
std::uint8_t FormFactorCode(std::string_view name) { return CodeNamed(name, FormFactorName); }

}  // namespace lumbrix::siv
