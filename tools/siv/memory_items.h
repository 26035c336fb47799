#pragma once
// Report items about main memory, from the SMBIOS memory devices and the
// kernel's memory total. Pure: the memory collector reads, this composes.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "siv/report.h"
#include "siv/smbios.h"

namespace lumbrix::siv {

// The memory devices systemd's udev rules publish for the DMI device
// (MEMORY_DEVICE_<n>_SIZE, _TYPE, _SPEED_MTS, ...; readable by every user).
// Complete when at least one device is listed.
MemoryDevices MemoryDevicesFromUdev(const std::vector<std::pair<std::string, std::string>>& properties);

// One DIMM as the kernel's EDAC driver lists it (ECC machines).
struct EdacDimm {
  std::string controller;  // "0" of mc0
  std::string memType;     // dimm_mem_type: "Registered-DDR4", "Unbuffered-DDR5"
  std::optional<std::uint64_t> sizeMb;
  std::string label;       // dimm_label
  std::string location;    // dimm_location: "channel 1 slot 0"
};
MemoryDevices MemoryDevicesFromEdac(const std::vector<EdacDimm>& dimms);

// "Memory Type", "Memory Size", "Channels", "Memory Frequency" (Chipset section).
// Sums and counts over the modules only from a complete table.
void AddMemoryItems(const MemoryDevices& table, std::optional<std::uint64_t> memTotalKb, ReportSection& chipset);
// One "DIMM #" block per installed module (Memory SPD section).
void AddModuleBlocks(const std::vector<MemoryDevice>& devices, ReportSection& spd);

}  // namespace lumbrix::siv
