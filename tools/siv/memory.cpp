#include "siv/collectors.h"
#include "siv/memory_items.h"
#include "siv/parse.h"

namespace lumbrix::siv {

void CollectMemory(const SysRoot& sys, bool readSmbios, ReportSection& chipset, ReportSection* spd) {
  MemoryDevices table;
  if (readSmbios) {
    // Readable by root only on most systems; without it the kernel's total stands alone.
    if (const std::optional<std::string> bytes = sys.Read("sys/firmware/dmi/tables/DMI", 16 * 1024 * 1024)) {
      table = ParseMemoryDevices(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    }
  }
  std::optional<std::uint64_t> totalKb;
  if (const std::optional<std::string> meminfo = sys.Read("proc/meminfo", 1024 * 1024)) totalKb = ParseMemTotalKb(*meminfo);
  AddMemoryItems(table, totalKb, chipset);
  if (spd) AddModuleBlocks(table.devices, *spd);
}

}  // namespace lumbrix::siv
