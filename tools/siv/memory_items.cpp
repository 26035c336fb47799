#include "siv/memory_items.h"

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
      d.manufacturer = text;
    } else if (field == "PART_NUMBER") {
      d.partNumber = text;
    } else if (field == "SERIAL_NUMBER") {
      d.serialNumber = text;
    }
  }
  for (const MemoryDevice& d : result.devices)
    if (d.installed) result.complete = true;
  return result;
}

MemoryDevices MemoryDevicesFromEdac(const std::vector<EdacDimm>& dimms) {
  MemoryDevices result;
  for (const EdacDimm& dimm : dimms) {
    // EDAC lists populated DIMMs only: one whose size does not read makes the sum unknown.
    MemoryDevice d;
    d.installed = true;
    if (dimm.sizeMb && *dimm.sizeMb > 0) d.sizeKb = *dimm.sizeMb * 1024;
    // "Registered-DDR4": the technology is the last word.
    const std::string upper = UpperCase(dimm.memType);
    const std::size_t dash = upper.rfind('-');
    d.type = MemoryTypeCode(dash == std::string::npos ? upper : upper.substr(dash + 1));
    d.locator = CleanValue(dimm.label);
    // "channel 1 slot 0" of memory controller 0: its own controller and channel.
    const std::string location = UpperCase(dimm.location);
    if (const std::size_t at = location.find("CHANNEL "); at != std::string::npos) {
      const std::string number = location.substr(at + 8, location.find(' ', at + 8) - (at + 8));
      if (ParseUnsigned(number)) d.bankLocator = "MC" + dimm.controller + " CHANNEL " + number;
    }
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
