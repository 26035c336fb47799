#pragma once
// SMBIOS structure table (as /sys/firmware/dmi/tables/DMI holds it): the
// memory-device records (type 17). Every read is bounds-checked; a record cut
// off by the end of the table is dropped with everything after it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrix::siv {

struct MemoryDevice {
  bool installed = false;                  // size field not "no module installed"
  std::optional<std::uint64_t> sizeKb;
  std::uint8_t type = 0;                   // SMBIOS memory type code; 0 when absent
  std::uint8_t formFactor = 0;
  std::optional<std::uint32_t> speedMts;   // rated speed, MT/s
  std::optional<std::uint32_t> configuredMts;
  std::optional<std::string> locator, bankLocator, manufacturer, serialNumber, partNumber;
};

struct MemoryDevices {
  std::vector<MemoryDevice> devices;
  // True only when the end-of-table structure was reached: a table cut at a
  // record boundary looks whole otherwise, and sums over it would be wrong.
  bool complete = false;
};
MemoryDevices ParseMemoryDevices(std::span<const std::uint8_t> table);

// "DDR4", "LPDDR5", ...; nullopt for codes that name no memory technology.
std::optional<std::string> MemoryTypeName(std::uint8_t type);
// True for the double-data-rate families, whose clock is half the transfer rate.
bool IsDoubleDataRate(std::uint8_t type);
std::optional<std::string> FormFactorName(std::uint8_t formFactor);
// Firmware states whole MT/s; the standard speeds lie on thirds: 1333 is 1333 1/3, 2667 is 2666 2/3.
double TransferRate(std::uint32_t mts);
// Module rating from type and rated speed: DDR4-3200 gives "PC4-25600 (1600 MHz)".
std::optional<std::string> BandwidthRating(std::uint8_t type, std::uint32_t mts);
// The channel a slot's locators name, with the controller or socket it
// belongs to: "Controller1-ChannelA-DIMM0" gives "1/A", bank "P0 CHANNEL B"
// gives "0/B", "ChannelA-DIMM0" gives "/A"; nullopt when no channel is named.
std::optional<std::string> ChannelOf(const MemoryDevice& device);
// ROM, Flash, EEPROM, FEPROM, EPROM: the firmware chips some tables list
// beside the modules ("SYSTEM ROM", 2 MB). They are no main memory.
bool IsFirmwareMemory(std::uint8_t type);
// A module maker as the firmware names it; an unset JEDEC code ("0000") names none.
std::optional<std::string> ModuleMaker(std::optional<std::string> name);
// The codes back from the names the udev database uses ("DDR4", "SODIMM", "Flash"); 0 when unknown.
std::uint8_t MemoryTypeCode(std::string_view name);
std::uint8_t FormFactorCode(std::string_view name);

}  // namespace lumbrix::siv
