#pragma once
// Report items about main memory, from the SMBIOS memory devices and the
// kernel's memory total. Pure: the memory collector reads, this composes.
#include <cstdint>
#include <optional>
#include <vector>

#include "siv/report.h"
#include "siv/smbios.h"

namespace lumbrix::siv {

// "Memory Type", "Memory Size", "Channels", "Memory Frequency" (Chipset section).
// Sums and counts over the modules only from a complete table.
void AddMemoryItems(const MemoryDevices& table, std::optional<std::uint64_t> memTotalKb, ReportSection& chipset);
// One "DIMM #" block per installed module (Memory SPD section).
void AddModuleBlocks(const std::vector<MemoryDevice>& devices, ReportSection& spd);

}  // namespace lumbrix::siv
