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

// One DIMM as the kernel's EDAC driver lists it (ECC machines): a dimmN
// folder, or a rankN folder where the controller sees chip selects, not
// modules (AMD's: one per rank, located "csrow 2 channel 1").
struct EdacDimm {
  std::string controller;  // "0" of mc0
  std::string memType;     // dimm_mem_type: "Registered-DDR4", "Unbuffered-DDR5"
  std::optional<std::uint64_t> sizeMb;
  std::string label;       // dimm_label
  std::string location;    // dimm_location: "channel 1 slot 0", "csrow 2 channel 1"
  bool rank = false;
};
// Ranks are joined into modules: chip selects 2k and 2k+1 of one channel are
// the two ranks of one module, whose size is their sum.
MemoryDevices MemoryDevicesFromEdac(const std::vector<EdacDimm>& dimms);
// EDAC's memory type names ("Registered-DDR4", "Low-Power-DDR4-RAM") as SMBIOS codes; 0 when unknown.
std::uint8_t EdacMemoryTypeCode(std::string_view name);

// "Memory Type", "Memory Size", "Channels", "Memory Frequency" (Chipset section).
// Sums and counts over the modules only from a complete table.
void AddMemoryItems(const MemoryDevices& table, std::optional<std::uint64_t> memTotalKb, ReportSection& chipset);
// One "DIMM #" block per installed module (Memory SPD section).
void AddModuleBlocks(const std::vector<MemoryDevice>& devices, ReportSection& spd);

}  // namespace lumbrix::siv
