#include "siv/memory_items.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/text.h"
#include "siv/parse.h"

namespace lumbrix::siv {

namespace {

std::vector<const MemoryDevice*> Installed(const std::vector<MemoryDevice>& devices) {
  std::vector<const MemoryDevice*> out;
  for (const MemoryDevice& d : devices)
    if (d.installed) out.push_back(&d);
  return out;
}

std::string Megabytes(std::uint64_t kb) { return std::to_string(kb / 1024) + " MBytes"; }

// MT/s as udev states it; 0 and rates no module has are not known.
std::optional<std::uint32_t> TransferRate(std::string_view text) {
  const std::optional<std::uint64_t> mts = ParseUnsigned(text);
  if (!mts || *mts == 0 || *mts >= 100000) return std::nullopt;
  return static_cast<std::uint32_t>(*mts);
}

}  // namespace

MemoryDevices MemoryDevicesFromUdev(const std::vector<std::pair<std::string, std::string>>& properties) {
  MemoryDevices result;
  constexpr std::string_view kPrefix = "MEMORY_DEVICE_";
  for (const auto& [key, value] : properties) {
    if (key.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    const std::size_t underscore = key.find('_', kPrefix.size());
    if (underscore == std::string::npos) continue;
    const std::optional<std::uint64_t> index = ParseUnsigned(key.substr(kPrefix.size(), underscore - kPrefix.size()));
    if (!index || *index >= 1024) continue;
    if (result.devices.size() <= *index) result.devices.resize(*index + 1);
    MemoryDevice& d = result.devices[*index];
    const std::string field = key.substr(underscore + 1);
    const std::optional<std::string> text = CleanValue(value);
    if (field == "SIZE") {
      // Bytes; an empty slot has no size line but "PRESENT=0".
      if (const std::optional<std::uint64_t> bytes = ParseUnsigned(value); bytes && *bytes >= 1024) {
        d.sizeKb = *bytes / 1024;
        d.installed = true;
      }
    } else if (field == "TYPE" && text) {
      d.type = MemoryTypeCode(*text);
    } else if (field == "FORM_FACTOR" && text) {
      d.formFactor = FormFactorCode(*text);
    } else if (field == "SPEED_MTS") {
      if (const std::optional<std::uint32_t> mts = TransferRate(value)) d.speedMts = mts;
    } else if (field == "CONFIGURED_SPEED_MTS") {
      if (const std::optional<std::uint32_t> mts = TransferRate(value)) d.configuredMts = mts;
    } else if (field == "LOCATOR") {
      d.locator = text;
    } else if (field == "BANK_LOCATOR") {
      d.bankLocator = text;
    } else if (field == "MANUFACTURER") {
      d.manufacturer = ModuleMaker(text);
    } else if (field == "PART_NUMBER") {
      d.partNumber = text;
    } else if (field == "SERIAL_NUMBER") {
      d.serialNumber = text;
    }
  }
  for (MemoryDevice& d : result.devices) {
    if (IsFirmwareMemory(d.type)) d = {};  // no module, no slot
    if (d.installed) result.complete = true;
  }
  return result;
}

std::uint8_t EdacMemoryTypeCode(std::string_view name) {
  // "Registered-DDR4", "Load-Reduced-DDR5-RAM", "Low-Power-DDR4-RAM": the
  // generation is the word that starts with DDR, "Low-Power" makes it LPDDR.
  std::vector<std::string> words;
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t dash = std::min(name.find('-', at), name.size());
    words.push_back(UpperCase(name.substr(at, dash - at)));
    at = dash + 1;
  }
  bool lowPower = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "LOW" && i + 1 < words.size() && words[i + 1] == "POWER") lowPower = true;
    if (words[i].compare(0, 3, "DDR") == 0) return MemoryTypeCode((lowPower ? "LP" : "") + words[i]);
  }
  for (const std::string& word : words)
    if (const std::uint8_t code = MemoryTypeCode(word); code != 0 && !IsFirmwareMemory(code)) return code;
  return 0;
}

namespace {

// EDAC's own labels ("mc#0csrow#1channel#0") and ghes_edac's stand-in for a
// slot the firmware did not name ("unknown memory (handle: 0x0030)") name no slot.
std::optional<std::string> SlotLabel(const std::string& label) {
  const std::optional<std::string> text = CleanValue(label);
  if (!text || text->rfind("mc#", 0) == 0 || text->rfind("unknown memory", 0) == 0) return std::nullopt;
  return text;
}

}  // namespace

namespace {

// The number after a word of an EDAC location: "csrow 2 channel 1" and "channel" give "1".
std::optional<std::string> LocationNumber(const std::string& location, std::string_view word) {
  const std::string upper = UpperCase(location);
  const std::string key = UpperCase(word) + " ";
  for (std::size_t at = upper.find(key); at != std::string::npos; at = upper.find(key, at + 1)) {
    if (at > 0 && upper[at - 1] != ' ') continue;
    const std::size_t start = at + key.size();
    const std::string number = upper.substr(start, upper.find(' ', start) - start);
    if (ParseUnsigned(number)) return number;
  }
  return std::nullopt;
}

}  // namespace

MemoryDevices MemoryDevicesFromEdac(const std::vector<EdacDimm>& dimms) {
  MemoryDevices result;
  std::vector<std::string> moduleKeys;  // ranks: which module each device stands for
  for (const EdacDimm& dimm : dimms) {
    const std::optional<std::string> channel = LocationNumber(dimm.location, "channel");
    std::optional<std::uint64_t> sizeKb;
    if (dimm.sizeMb && *dimm.sizeMb > 0) sizeKb = *dimm.sizeMb * 1024;
    if (dimm.rank) {
      const std::optional<std::string> csrow = LocationNumber(dimm.location, "csrow");
      if (csrow && channel) {
        const std::string key = dimm.controller + "/" + *channel + "/" + std::to_string(*ParseUnsigned(*csrow) / 2);
        const auto same = std::find(moduleKeys.begin(), moduleKeys.end(), key);
        if (same != moduleKeys.end()) {
          // The module's second rank: its size adds, a size that does not read makes the sum unknown.
          MemoryDevice& module = result.devices[static_cast<std::size_t>(same - moduleKeys.begin())];
          if (module.sizeKb && sizeKb) *module.sizeKb += *sizeKb;
          else module.sizeKb.reset();
          continue;
        }
        moduleKeys.push_back(key);
      } else {
        moduleKeys.emplace_back();
      }
    } else {
      moduleKeys.emplace_back();
    }
    // EDAC lists populated DIMMs only: one whose size does not read makes the sum unknown.
    MemoryDevice d;
    d.installed = true;
    d.sizeKb = sizeKb;
    d.type = EdacMemoryTypeCode(dimm.memType);
    d.locator = SlotLabel(dimm.label);
    // "channel 1 slot 0" of memory controller 0: its own controller and channel.
    if (channel) d.bankLocator = "MC" + dimm.controller + " CHANNEL " + *channel;
    result.devices.push_back(std::move(d));
  }
  for (const MemoryDevice& d : result.devices)
    if (d.installed) result.complete = true;
  return result;
}

void AddMemoryItems(const MemoryDevices& table, std::optional<std::uint64_t> memTotalKb, ReportSection& chipset) {
  const std::vector<const MemoryDevice*> modules = Installed(table.devices);

  std::optional<std::string> type;
  for (const MemoryDevice* m : modules)
    if ((type = MemoryTypeName(m->type))) break;
  chipset.ItemIf("Memory Type", type);

  // The modules' sum when every module states its size; else what the kernel manages.
  std::uint64_t sumKb = 0;
  bool allKnown = table.complete && !modules.empty();
  for (const MemoryDevice* m : modules) {
    if (!m->sizeKb) allKnown = false;
    else sumKb += *m->sizeKb;
  }
  if (allKnown && sumKb >= 1024) chipset.Item("Memory Size", Megabytes(sumKb));
  else if (memTotalKb && *memTotalKb >= 1024) chipset.Item("Memory Size", Megabytes(*memTotalKb));

  // Channels only when every module's slot names its channel.
  std::set<std::string> channels;
  bool allNamed = table.complete && !modules.empty();
  for (const MemoryDevice* m : modules) {
    const std::optional<std::string> channel = ChannelOf(*m);
    if (!channel) allNamed = false;
    else channels.insert(*channel);
  }
  if (allNamed) {
    // Counted over controllers and sockets: two controllers' channel A are two channels.
    static const char* const kNames[] = {"Single", "Dual", "Triple", "Quad"};
    const std::size_t n = channels.size();
    chipset.Item("Channels", n <= 4 ? std::string(kNames[n - 1]) : std::to_string(n));
  }

  // The clock the modules run at now: half the configured transfer rate.
  for (const MemoryDevice* m : modules) {
    if (!m->configuredMts || !IsDoubleDataRate(m->type)) continue;
    chipset.Item("Memory Frequency", FormatFixed(TransferRate(*m->configuredMts) / 2, 1) + " MHz");
    break;
  }
}

void AddModuleBlocks(const std::vector<MemoryDevice>& devices, ReportSection& spd) {
  int number = 0;
  for (const MemoryDevice* m : Installed(devices)) {
    ++number;
    spd.Line("DIMM #\t\t\t\t" + std::to_string(number));
    // The reader gives the block's number from its second line on, so
    // "Max bandwidth" never comes first (it needs the type anyway).
    spd.IndentedIf("Memory type", MemoryTypeName(m->type));
    spd.IndentedIf("Module format", FormFactorName(m->formFactor));
    spd.IndentedIf("Manufacturer", m->manufacturer);
    if (m->sizeKb) spd.Indented("Size", Megabytes(*m->sizeKb));
    if (m->speedMts && MemoryTypeName(m->type)) spd.IndentedIf("Max bandwidth", BandwidthRating(m->type, *m->speedMts));
    spd.IndentedIf("Part number", m->partNumber);
    spd.IndentedIf("Serial number", m->serialNumber);
    spd.IndentedIf("Location", m->locator);
    spd.Blank();
  }
}

}  // namespace lumbrix::siv
