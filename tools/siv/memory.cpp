/*
 * Builds the memory items from the first source that lists an installed module. The order is the
 * raw SMBIOS table, then udev's copy of it (both only when readSmbios is set), then the kernel's
 * EDAC folders. SysRoot is either this system or a dump below another root, and IsSystemRoot tells
 * the two apart. The chosen table, with MemTotal from proc/meminfo, goes to AddMemoryItems and,
 * when an SPD section is given, to AddModuleBlocks.
 */
#include <libudev.h>

#include "siv/collectors.h"
#include "siv/memory_items.h"
#include "siv/parse.h"

namespace lumbrix::siv {

namespace {

bool AnyInstalled(const MemoryDevices& table) {
  for (const MemoryDevice& d : table.devices)
    if (d.installed) return true;
  return false;
}

// The SMBIOS table itself: readable by root only on most systems.
MemoryDevices FromSmbios(const SysRoot& sys) {
  // Reading is capped at 16 MiB; an absent or unreadable table gives an empty table, which counts
  // as nothing installed.
  const std::optional<std::string> bytes = sys.Read("sys/firmware/dmi/tables/DMI", 16 * 1024 * 1024);
  if (!bytes) return {};
  return ParseMemoryDevices(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

// What udev copied out of that table for everybody (systemd 248 and later).
MemoryDevices FromUdev(const SysRoot& sys) {
  std::vector<std::pair<std::string, std::string>> properties;
  // On the live system, libudev is asked for the DMI device's properties; a dump has only udev's
  // database entry, whose E: lines ParseUdevProperties reads.
  if (sys.IsSystemRoot()) {
    udev* context = udev_new();
    if (!context) return {};
    if (udev_device* device = udev_device_new_from_syspath(context, "/sys/devices/virtual/dmi/id")) {
      for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e && properties.size() < 8192;
           e = udev_list_entry_get_next(e)) {
        const char* name = udev_list_entry_get_name(e);
        const char* value = udev_list_entry_get_value(e);
        if (name && value) properties.emplace_back(name, value);
      }
      udev_device_unref(device);
    }
    udev_unref(context);
  } else if (const std::optional<std::string> entry = sys.Read("run/udev/data/+dmi:id", 1024 * 1024)) {
    properties = ParseUdevProperties(*entry);
  }
  return MemoryDevicesFromUdev(properties);
}

// EDAC's view of the DIMMs, on machines with ECC memory.
MemoryDevices FromEdac(const SysRoot& sys) {
  const std::string base = "sys/devices/system/edac/mc";
  std::vector<EdacDimm> dimms;
  for (const std::string& mc : sys.List(base)) {
    // Only folders named mc followed by digits count as controllers, and the size check rejects a
    // bare mc. controller keeps the digits, so mc0 gives 0.
    if (mc.size() < 3 || mc.compare(0, 2, "mc") != 0 || !ParseUnsigned(mc.substr(2))) continue;
    for (const std::string& dimm : sys.List(base + "/" + mc)) {
      const bool rank = dimm.compare(0, 4, "rank") == 0;
      // Children must be dimmN or rankN with digits after the four-letter word; any other name is
      // skipped before substr is reached.
      if ((dimm.compare(0, 4, "dimm") != 0 && !rank) || !ParseUnsigned(dimm.substr(4))) continue;
      const std::string folder = base + "/" + mc + "/" + dimm + "/";
      EdacDimm d;
      d.controller = mc.substr(2);
      d.memType = sys.Value(folder + "dimm_mem_type").value_or("");
      d.sizeMb = sys.Number(folder + "size");
      d.label = sys.Value(folder + "dimm_label").value_or("");
      d.location = sys.Value(folder + "dimm_location").value_or("");
      d.rank = rank;
      dimms.push_back(std::move(d));
      if (dimms.size() > 1024) break;
    }
  }
  return MemoryDevicesFromEdac(dimms);
}

}  // namespace

void CollectMemory(const SysRoot& sys, bool readSmbios, ReportSection& chipset, ReportSection* spd) {
  MemoryDevices table;
  if (readSmbios) {
    table = FromSmbios(sys);
    if (!AnyInstalled(table)) table = FromUdev(sys);
  }
  // EDAC is consulted whenever no source so far lists an installed module, including when
  // readSmbios is false.
  if (!AnyInstalled(table)) table = FromEdac(sys);
  std::optional<std::uint64_t> totalKb;
  if (const std::optional<std::string> meminfo = sys.Read("proc/meminfo", 1024 * 1024)) totalKb = ParseMemTotalKb(*meminfo);
  AddMemoryItems(table, totalKb, chipset);
  if (spd) AddModuleBlocks(table.devices, *spd);
}

}  // namespace lumbrix::siv
