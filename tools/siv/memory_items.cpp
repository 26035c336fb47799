#include "siv/memory_items.h"

#include <set>
#include <string>

#include "base/text.h"

namespace lumbrix::siv {

namespace {

std::vector<const MemoryDevice*> Installed(const std::vector<MemoryDevice>& devices) {
  std::vector<const MemoryDevice*> out;
  for (const MemoryDevice& d : devices)
    if (d.installed) out.push_back(&d);
  return out;
}

std::string Megabytes(std::uint64_t kb) { return std::to_string(kb / 1024) + " MBytes"; }

}  // namespace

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
