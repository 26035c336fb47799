/*
 * Checks how SMBIOS memory-device records (type 17) become MemoryDevices, and what the report
 * derives from them. Record, Type17 and Join build tables byte by byte; FixtureTable and a
 * directory of kernel entries supply real ones. ParseMemoryDevices walks a table into devices and
 * sets complete only when the walk reaches the end-of-table record, and AddMemoryItems sums module
 * sizes only when complete is set. MemoryDevicesFromUdev and MemoryDevicesFromEdac build the same
 * structure from udev properties and EDAC listings, and ChannelOf, AddModuleBlocks and the name
 * helpers are checked on all three sources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "siv/memory_items.h"
#include "siv/smbios.h"

namespace lumbrix::siv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One structure: type, formatted area after the 4-byte header, strings.
Bytes Record(std::uint8_t type, Bytes formatted, const std::vector<std::string>& strings) {
  // The header is type, length and a 16-bit handle. The length counts the header's 4 bytes plus
  // the formatted area, not the strings.
  Bytes out;
  out.push_back(type);
  out.push_back(static_cast<std::uint8_t>(4 + formatted.size()));
  // A fixed handle, 0x1234 stored low byte first; the parser is not expected to read it.
  out.push_back(0x34);
  out.push_back(0x12);
  for (std::uint8_t b : formatted) out.push_back(b);
  // Each string ends with its own zero byte, and string numbers in the formatted area count from 1
  // in this order.
  for (const std::string& s : strings) {
    for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  // A record without strings still needs two zeros in all, so the extra zero here and the closing
  // zero below make the empty set.
  if (strings.empty()) out.push_back(0);
  out.push_back(0);
  return out;
}

// Little-endian, as SMBIOS stores its fields: 0x7FFF becomes FF 7F.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = (v >> (8 * i)) & 0xFF;
}

// Describes one memory device. With the defaults it is an installed 4096 MB module at 2400 MT/s.
struct Device17 {
  // Bit 15 clear means megabytes, bit 15 set means kilobytes, 0x7FFF defers to extendedSize and
  // 0xFFFF means unknown.
  std::uint16_t size = 4096;
  std::uint32_t extendedSize = 0;
  // 0xFFFF defers to extendedSpeed; zero means unknown.
  std::uint16_t speed = 2400;
  std::uint32_t extendedSpeed = 0;
  std::uint16_t configured = 2400;
  // The record length decides which fields Type17 writes; shorter values give the older layouts.
  std::size_t length = 0x5C;  // SMBIOS 3.3 layout
  std::uint8_t type = 0x1A;   // DDR4
  // Strings 1 to 6 in the order Type17 points to them: locator, bank locator, manufacturer,
  // serial, asset tag, part number.
  std::vector<std::string> strings = {"DIMM_A1", "CHANNEL A", "Maker", "SN1", "Asset", "PN1"};
};

// Offsets are those of the record, header included; the formatted area starts at 4.
Bytes Type17(const Device17& d) {
  // Zero-filled, so any field that is not written reads as zero, and for string references zero
  // means no string.
  Bytes f(d.length - 4, 0);
  // Converts a record offset to an index into the formatted area, which starts after the 4-byte
  // header: 0x0C becomes 8.
  auto at = [](std::size_t offset) { return offset - 4; };
  Put16(f, at(0x0C), d.size);
  // 0x09 is the DIMM form factor, the one FormFactorName shows as "DIMM".
  f[at(0x0E)] = 0x09;
  f[at(0x10)] = 1;
  f[at(0x11)] = 2;
  f[at(0x12)] = d.type;
  // Each field is written only when the record is long enough to hold all of its bytes: speed at
  // 0x15 takes 2 bytes, so it needs a length of at least 0x17.
  if (d.length >= 0x17) Put16(f, at(0x15), d.speed);
  if (d.length >= 0x1B) {
    f[at(0x17)] = 3;
    f[at(0x18)] = 4;
    f[at(0x19)] = 5;
    f[at(0x1A)] = 6;
  }
  if (d.length >= 0x20) Put32(f, at(0x1C), d.extendedSize);
  if (d.length >= 0x22) Put16(f, at(0x20), d.configured);
  if (d.length >= 0x58) Put32(f, at(0x54), d.extendedSpeed);
  return Record(17, f, d.strings);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    for (std::uint8_t b : p) out.push_back(b);
  return out;
}

// The end-of-table record, type 127, with no formatted area. ParseMemoryDevices reports complete
// only when the walk reaches this record.
const Bytes kEnd = Record(127, {}, {});

TEST(SivSmbios, SizeAndSpeedEncodings) {
  struct Case {
    const char* what;
    Device17 device;
    bool installed;
    std::optional<std::uint64_t> sizeKb;
    std::optional<std::uint32_t> speed;
  };
  Device17 kb;
  // 512 with bit 15 set gives 512 KB.
  kb.size = 0x8000 | 512;
  Device17 extended;
  extended.size = 0x7FFF;
  // Extended size is in MB: 65536 MB becomes 65536 × 1024 KB.
  extended.extendedSize = 65536;
  Device17 unknown;
  unknown.size = 0xFFFF;
  Device17 empty;
  empty.size = 0;
  Device17 fastSpeed;
  fastSpeed.speed = 0xFFFF;
  fastSpeed.extendedSpeed = 8400;
  Device17 noSpeed;
  noSpeed.speed = 0;
  Device17 oldLayout;  // SMBIOS 2.1: no speed, no strings beyond the locators
  oldLayout.length = 0x15;
  oldLayout.strings = {"DIMM0", "BANK0"};
  // With length 0x1C, the 32-bit field at 0x1C would need a length of at least 0x20, so the 0x7FFF
  // size has nothing to defer to and becomes unknown.
  Device17 extendedMissing;  // points to the 32-bit field in a record too short to hold it
  extendedMissing.size = 0x7FFF;
  extendedMissing.length = 0x1C;
  const Case cases[] = {
      {"megabytes", Device17{}, true, 4096u * 1024, 2400u},
      {"kilobytes", kb, true, 512u, 2400u},
      {"extended size", extended, true, 65536ull * 1024, 2400u},
      {"unknown size", unknown, true, std::nullopt, 2400u},
      {"empty slot", empty, false, std::nullopt, 2400u},
      {"extended speed", fastSpeed, true, 4096u * 1024, 8400u},
      {"no speed", noSpeed, true, 4096u * 1024, std::nullopt},
      {"old layout", oldLayout, true, 4096u * 1024, std::nullopt},
      {"extended size missing", extendedMissing, true, std::nullopt, 2400u},
  };
  for (const Case& c : cases) {
    // Each device is followed by kEnd, so every case must parse as complete.
    const MemoryDevices parsed = ParseMemoryDevices(Join({Type17(c.device), kEnd}));
    ASSERT_EQ(parsed.devices.size(), 1u) << c.what;
    EXPECT_TRUE(parsed.complete) << c.what;
    const MemoryDevice& d = parsed.devices[0];
    EXPECT_EQ(d.installed, c.installed) << c.what;
    EXPECT_EQ(d.sizeKb, c.sizeKb) << c.what;
    EXPECT_EQ(d.speedMts, c.speed) << c.what;
  }
}

TEST(SivSmbios, StringsByNumberAndNothingForNumbersOutOfRange) {
  Device17 d;
  // Only three strings exist, so serial (4), asset (5) and part number (6) point past the set and
  // give no value.
  d.strings = {"ChannelB-DIMM0", "BANK 2", "Maker"};  // serial, asset and part number point past the set
  const MemoryDevices parsed = ParseMemoryDevices(Join({Type17(d), kEnd}));
  ASSERT_EQ(parsed.devices.size(), 1u);
  const MemoryDevice& m = parsed.devices[0];
  EXPECT_EQ(m.locator, "ChannelB-DIMM0");
  EXPECT_EQ(m.bankLocator, "BANK 2");
  EXPECT_EQ(m.manufacturer, "Maker");
  EXPECT_FALSE(m.serialNumber);
  EXPECT_FALSE(m.partNumber);
  // Only a channel letter is found in the locator, so the controller part before the slash is
  // empty.
  EXPECT_EQ(ChannelOf(m), "/B");
}

TEST(SivSmbios, MalformedStructuresEndTheWalkWithoutInventingRecords) {
  const Bytes good = Type17(Device17{});
  Bytes shortLength = good;
  // Any length below 4 cannot cover the header itself.
  shortLength[1] = 2;  // a length below the header
  Bytes pastEnd = good;
  pastEnd[1] = 0xFF;  // formatted area beyond the table
  Bytes unterminated = good;
  unterminated.pop_back();  // string set without its closing zero

  // Each malformed record follows at most one good record. The walk may keep what came before it,
  // but must add nothing and must not report a complete table.
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"three bytes", {17, 0x5C, 0}},
      {"length below header", Join({good, shortLength, kEnd})},
      {"record past end", Join({good, pastEnd})},
      {"unterminated strings", Join({good, unterminated})},
  };
  for (const auto& [what, table] : cases) {
    const MemoryDevices parsed = ParseMemoryDevices(table);
    EXPECT_FALSE(parsed.complete) << what;
    EXPECT_LE(parsed.devices.size(), 1u) << what;
  }
  // Without its end marker a table may have been cut at a record boundary.
  const MemoryDevices unmarked = ParseMemoryDevices(good);
  EXPECT_EQ(unmarked.devices.size(), 1u);
  EXPECT_FALSE(unmarked.complete);
}

Bytes FixtureTable(const char* machine) {
  // Reads the whole binary DMI table of the named fixture machine.
  std::ifstream in(std::string(LUMBRIX_FIXTURES) + "/siv/" + machine + "/sys/firmware/dmi/tables/DMI", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Compares every field a parsed device has, so a truncated walk cannot pass with a half-read
// record.
bool SameDevice(const MemoryDevice& a, const MemoryDevice& b) {
  return a.installed == b.installed && a.sizeKb == b.sizeKb && a.type == b.type && a.formFactor == b.formFactor &&
         a.speedMts == b.speedMts && a.configuredMts == b.configuredMts && a.locator == b.locator &&
         a.bankLocator == b.bankLocator && a.manufacturer == b.manufacturer && a.serialNumber == b.serialNumber &&
         a.partNumber == b.partNumber;
}

TEST(SivSmbios, EveryTruncationYieldsAPrefixOfTheWholeTable) {
  const Bytes table = FixtureTable("desktop");
  ASSERT_GT(table.size(), 100u);
  const MemoryDevices whole = ParseMemoryDevices(table);
  ASSERT_TRUE(whole.complete);
  ASSERT_EQ(whole.devices.size(), 4u);
  // Every cut from 0 bytes up to one byte short of the whole table drops the end marker or splits
  // a record. Each cut must be incomplete and yield the first devices of the whole table,
  // unchanged and in order.
  for (std::size_t cut = 0; cut < table.size(); ++cut) {
    const MemoryDevices part = ParseMemoryDevices(std::span(table.data(), cut));
    ASSERT_FALSE(part.complete) << cut;
    ASSERT_LE(part.devices.size(), whole.devices.size()) << cut;
    for (std::size_t i = 0; i < part.devices.size(); ++i) ASSERT_TRUE(SameDevice(part.devices[i], whole.devices[i])) << cut;
  }
}

TEST(SivSmbios, ModuleSumsOnlyFromACompleteTable) {
  const Bytes table = FixtureTable("desktop");
  const MemoryDevices whole = ParseMemoryDevices(table);
  ReportSection full("Chipset");
  // 6106112 is the kernel's total in KB. Here it goes unused, because the complete table's own
  // module sum, 6144 MB, is shown.
  AddMemoryItems(whole, 6106112, full);
  const std::vector<std::string> expected = {"Memory Type\t\tDDR3", "Memory Size\t\t6144 MBytes", "Channels\t\tDual",
                                             "Memory Frequency\t\t666.7 MHz"};
  EXPECT_EQ(full.Lines(), expected);

  // Cut after the first module: what it says stays, the sum falls back to the kernel's total.
  MemoryDevices cut = whole;
  cut.devices.resize(1);
  cut.complete = false;
  // Marking a copy incomplete stands in for a cut table without building the bytes again.
  ReportSection partial("Chipset");
  AddMemoryItems(cut, 6106112, partial);
  const std::vector<std::string> expectedPartial = {"Memory Type\t\tDDR3", "Memory Size\t\t5963 MBytes",
                                                    "Memory Frequency\t\t666.7 MHz"};
  EXPECT_EQ(partial.Lines(), expectedPartial);

  ReportSection nothing("Chipset");
  // With no devices and no kernel total, no item is written at all.
  AddMemoryItems(MemoryDevices{}, std::nullopt, nothing);
  EXPECT_TRUE(nothing.Lines().empty());
}

// Channels count per controller or socket: two controllers' channel A are two channels.
TEST(SivSmbios, ChannelsNameTheirControllerOrSocket) {
  // Each tuple holds a locator, a bank locator and the expected channel as controller or socket, a
  // slash, then the channel. The first part is empty when only a channel is named.
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"Controller0-ChannelA-DIMM0", "BANK 0", "0/A"},  // Alder Lake, Tiger Lake
      {"Controller1-ChannelA-DIMM0", "BANK 0", "1/A"},
      {"DIMM 0", "P0 CHANNEL A", "0/A"},                // AMD desktops
      {"DIMM 1", "P1 CHANNEL A", "1/A"},                // and their second socket
      {"ChannelB-DIMM0", "BANK 2", "/B"},
      {"DIMM_A1", "CHANNEL A", "/A"},
      {"DIMM 0", "MC0 CHANNEL 2", "0/2"},               // as the EDAC reader names them
      {"CPU1_DIMM_A1", "NODE 1", std::nullopt},         // no channel named
      {"DIMM0", "BANK 0", std::nullopt},
  };
  for (const auto& [locator, bank, channel] : cases) {
    MemoryDevice d;
    d.locator = locator;
    d.bankLocator = bank;
    EXPECT_EQ(ChannelOf(d), channel) << locator << " / " << bank;
  }
}

TEST(SivSmbios, UdevMemoryPropertiesGiveTheModules) {
  // The array declares 4 devices, so slots 0 to 3 exist. Slot 0 is marked not present and slot 2
  // has no properties. Index 9999 and the non-numeric X lie outside the array and must add
  // nothing.
  const std::vector<std::pair<std::string, std::string>> properties = {
      {"MEMORY_ARRAY_NUM_DEVICES", "4"},
      {"MEMORY_DEVICE_0_PRESENT", "0"},              {"MEMORY_DEVICE_0_LOCATOR", "DIMM 0"},
      {"MEMORY_DEVICE_1_SIZE", "17179869184"},       {"MEMORY_DEVICE_1_TYPE", "DDR4"},
      {"MEMORY_DEVICE_1_FORM_FACTOR", "SODIMM"},     {"MEMORY_DEVICE_1_SPEED_MTS", "3200"},
      {"MEMORY_DEVICE_1_CONFIGURED_SPEED_MTS", "2933"}, {"MEMORY_DEVICE_1_LOCATOR", "DIMM 1"},
      {"MEMORY_DEVICE_1_BANK_LOCATOR", "P0 CHANNEL A"}, {"MEMORY_DEVICE_1_MANUFACTURER", "Unknown"},
      {"MEMORY_DEVICE_1_PART_NUMBER", "F4-3200C16-16GVK"},
      {"MEMORY_DEVICE_3_SIZE", "8589934592"},        {"MEMORY_DEVICE_3_TYPE", "LPDDR5"},
      {"MEMORY_DEVICE_3_FORM_FACTOR", "Row Of Chips"},
      {"MEMORY_DEVICE_9999_SIZE", "1"},             {"MEMORY_DEVICE_X_SIZE", "8589934592"},
  };
  const MemoryDevices table = MemoryDevicesFromUdev(properties);
  EXPECT_TRUE(table.complete);
  ASSERT_EQ(table.devices.size(), 4u);
  EXPECT_FALSE(table.devices[0].installed);
  EXPECT_FALSE(table.devices[2].installed);
  const MemoryDevice& m = table.devices[1];
  EXPECT_TRUE(m.installed);
  // Udev gives the size in bytes: 17179869184 / 1024 gives 16 × 1024 × 1024 KB.
  EXPECT_EQ(m.sizeKb, 16u * 1024 * 1024);
  EXPECT_EQ(MemoryTypeName(m.type), "DDR4");
  EXPECT_EQ(FormFactorName(m.formFactor), "SO-DIMM");
  EXPECT_EQ(m.speedMts, 3200u);
  EXPECT_EQ(m.configuredMts, 2933u);
  // The manufacturer string "Unknown" becomes no manufacturer.
  EXPECT_FALSE(m.manufacturer);
  EXPECT_EQ(ChannelOf(m), "0/A");
  EXPECT_EQ(MemoryTypeName(table.devices[3].type), "LPDDR5");
  EXPECT_EQ(FormFactorName(table.devices[3].formFactor), "Row of chips");
  // A device count with no device properties at all does not make a complete table.
  EXPECT_FALSE(MemoryDevicesFromUdev({{"MEMORY_ARRAY_NUM_DEVICES", "2"}}).complete);
}

TEST(SivSmbios, EdacDimmsGiveTypeSizeAndChannel) {
  // Each entry gives controller, memory type, size in MB, label, location and the rank flag. The
  // channel comes from the controller plus the location's channel number, so entry 0 gives "0/1".
  const MemoryDevices table = MemoryDevicesFromEdac({
      {"0", "Registered-DDR4", 32768, "CPU_SrcID#0_MC#0_Chan#1_DIMM#0", "channel 1 slot 0", false},
      {"1", "Unbuffered-DDR5", 16384, "mc#1csrow#0channel#0", "channel 0 slot 0", false},
      {"1", "Unknown", std::nullopt, "unreadable", "channel 1 slot 0", false},
  });
  ASSERT_EQ(table.devices.size(), 3u);
  EXPECT_TRUE(table.complete);
  EXPECT_EQ(MemoryTypeName(table.devices[0].type), "DDR4");
  EXPECT_EQ(table.devices[0].sizeKb, 32768u * 1024);
  EXPECT_EQ(ChannelOf(table.devices[0]), "0/1");
  EXPECT_EQ(MemoryTypeName(table.devices[1].type), "DDR5");
  EXPECT_EQ(ChannelOf(table.devices[1]), "1/0");
  EXPECT_TRUE(table.devices[2].installed);  // listed, so present: its size is unknown, not zero
  EXPECT_FALSE(table.devices[2].sizeKb);
}

std::vector<std::string> ChipsetItems(const MemoryDevices& table) {
  ReportSection chipset("Chipset");
  AddMemoryItems(table, std::nullopt, chipset);
  return chipset.Lines();
}

// A workstation's table lists its firmware chip as a memory device ("SYSTEM
// ROM", Flash, 2 MB): no module, in the table as in udev's copy of it. A maker
// "0000" is an unset JEDEC code.
TEST(SivSmbios, FirmwareChipsAreNoModulesAndAZeroMakerIsNone) {
  Device17 dimm;
  dimm.size = 8192;
  dimm.type = 0x18;
  // The maker string is number 3, the all-zero code that must give no manufacturer.
  dimm.strings = {"CPU0 DIMM1", "CHANNEL A", "0000", "SN1", "Asset", "PN1"};
  Device17 rom;
  // 2048 with bit 15 set gives 2048 KB, the 2 MB firmware chip.
  rom.size = 0x8000 | 2048;  // in KB
  // Memory type code 0x09, which SMBIOS defines as Flash and which must be taken for firmware, not
  // a module.
  rom.type = 0x09;
  rom.strings = {"SYSTEM ROM", "Not Specified", "Not Specified", "Not Specified", "Not Specified", "Not Specified"};
  const Bytes table = Join({Type17(dimm), Type17(rom), kEnd});
  const MemoryDevices fromTable = ParseMemoryDevices(table);
  ASSERT_EQ(fromTable.devices.size(), 2u);
  EXPECT_FALSE(fromTable.devices[0].manufacturer);
  EXPECT_FALSE(fromTable.devices[1].installed);

  // The same two devices as udev gives them: sizes in bytes, types by name.
  const MemoryDevices fromUdev = MemoryDevicesFromUdev({
      {"MEMORY_DEVICE_0_SIZE", "8589934592"},   {"MEMORY_DEVICE_0_TYPE", "DDR3"},
      {"MEMORY_DEVICE_0_LOCATOR", "CPU0 DIMM1"}, {"MEMORY_DEVICE_0_MANUFACTURER", "0000"},
      {"MEMORY_DEVICE_1_SIZE", "2097152"},      {"MEMORY_DEVICE_1_FORM_FACTOR", "Chip"},
      {"MEMORY_DEVICE_1_LOCATOR", "SYSTEM ROM"}, {"MEMORY_DEVICE_1_TYPE", "Flash"},
  });
  ASSERT_EQ(fromUdev.devices.size(), 2u);
  EXPECT_FALSE(fromUdev.devices[0].manufacturer);
  EXPECT_FALSE(fromUdev.devices[1].installed);

  for (const MemoryDevices* t : {&fromTable, &fromUdev}) {
    const std::vector<std::string> items = ChipsetItems(*t);
    // The Memory Size is the DIMM's 8192 MB alone; the 2 MB chip adds nothing.
    EXPECT_NE(std::find(items.begin(), items.end(), "Memory Size\t\t8192 MBytes"), items.end());
    ReportSection spd("Memory SPD");
    AddModuleBlocks(t->devices, spd);
    // The firmware chip gets no SPD block, so no second DIMM number appears.
    EXPECT_EQ(std::count(spd.Lines().begin(), spd.Lines().end(), "DIMM #\t\t\t\t2"), 0);
  }
  for (const char* name : {"ROM", "Flash", "EEPROM", "FEPROM", "EPROM"}) EXPECT_TRUE(IsFirmwareMemory(MemoryTypeCode(name))) << name;
  for (const char* name : {"DDR4", "SDRAM", "LPDDR5", "Unknown"}) EXPECT_FALSE(IsFirmwareMemory(MemoryTypeCode(name))) << name;
  for (const char* maker : {"0000", "0", "00"}) EXPECT_FALSE(ModuleMaker(std::string(maker))) << maker;
  for (const char* maker : {"859B", "Samsung", "JEDEC ID:80 AD", "8000"}) EXPECT_EQ(ModuleMaker(std::string(maker)), maker);
}

TEST(SivSmbios, EdacMemoryTypesGiveTheirGeneration) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Registered-DDR4", "DDR4"},          {"Unbuffered-DDR4", "DDR4"},
      {"Load-Reduced-DDR4-RAM", "DDR4"},    {"Low-Power-DDR4-RAM", "LPDDR4"},
      {"Load-Reduced-DDR5-RAM", "DDR5"},    {"Registered-DDR5", "DDR5"},
      {"Low-Power-DDR5-RAM", "LPDDR5"},     {"Unbuffered-DDR3", "DDR3"},
      {"Registered-DDR", "DDR"},            {"Unknown", std::nullopt},
      {"Non-volatile-RAM", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& [edac, name] : cases) EXPECT_EQ(MemoryTypeName(EdacMemoryTypeCode(edac)), name) << edac;
}

// AMD's controllers list chip selects (rank folders, "csrow N channel M"):
// two ranks of one channel are one module, whose size is their sum.
TEST(SivSmbios, EdacRanksJoinIntoModules) {
  // Builds one rank entry. The label defaults to empty, and the size may be unknown.
  auto rank = [](const char* mc, std::optional<std::uint64_t> mb, const char* location, const char* label = "") {
    EdacDimm d;
    d.controller = mc;
    d.memType = "Unbuffered-DDR4";
    d.sizeMb = mb;
    d.label = label;
    d.location = location;
    d.rank = true;
    return d;
  };
  // Controller 0, channel 0: the ranks in csrows 0 and 1 join to 16384 MB. Channel 1 does the
  // same, and its csrow 2 rank stands alone as a third module of 16384 MB. Controller 1: one
  // unknown rank plus 4096 MB gives a fourth module of unknown size.
  const MemoryDevices table = MemoryDevicesFromEdac({
      rank("0", 8192, "csrow 0 channel 0", "mc#0csrow#0channel#0"), rank("0", 8192, "csrow 1 channel 0"),
      rank("0", 8192, "csrow 0 channel 1", "unknown memory (handle: 0x0030)"), rank("0", 8192, "csrow 1 channel 1"),
      rank("0", 16384, "csrow 2 channel 1", "DIMM_B2"),  // a single-rank module in the channel's second slot
      rank("1", std::nullopt, "csrow 0 channel 0"), rank("1", 4096, "csrow 1 channel 0"),
  });
  ASSERT_EQ(table.devices.size(), 4u);
  EXPECT_EQ(table.devices[0].sizeKb, 16384u * 1024);
  EXPECT_EQ(table.devices[1].sizeKb, 16384u * 1024);
  EXPECT_EQ(table.devices[2].sizeKb, 16384u * 1024);
  EXPECT_FALSE(table.devices[3].sizeKb);  // half of it unreadable: unknown, not 4 GB
  // Labels in EDAC's own naming, "mc#…csrow#…channel#…" or "unknown memory (handle: …)", give no
  // locator; a board label such as DIMM_B2 does.
  EXPECT_FALSE(table.devices[0].locator);
  EXPECT_FALSE(table.devices[1].locator);
  EXPECT_EQ(table.devices[2].locator, "DIMM_B2");
  EXPECT_EQ(ChannelOf(table.devices[1]), "0/1");
  const std::vector<std::string> items = ChipsetItems(table);
  EXPECT_NE(std::find(items.begin(), items.end(), "Memory Type\t\tDDR4"), items.end());
  // The modules sit in three distinct channels, 0/0, 0/1 and 1/0.
  EXPECT_NE(std::find(items.begin(), items.end(), "Channels\t\tTriple"), items.end());
  // the sum needs every module's size
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const std::string& l) { return l.rfind("Memory Size", 0) == 0; }), 0);
  const MemoryDevices whole = MemoryDevicesFromEdac({rank("0", 8192, "csrow 0 channel 0"), rank("0", 8192, "csrow 1 channel 0"),
                                                     rank("0", 8192, "csrow 0 channel 1"), rank("0", 8192, "csrow 1 channel 1")});
  const std::vector<std::string> wholeItems = ChipsetItems(whole);
  // Four 8192 MB ranks pair into two modules: 2 × 16384 = 32768 MB.
  EXPECT_NE(std::find(wholeItems.begin(), wholeItems.end(), "Memory Size\t\t32768 MBytes"), wholeItems.end());
  EXPECT_EQ(whole.devices.size(), 2u);
}

// A real table's memory devices, as the kernel lists them one by one
// (sys/firmware/dmi/entries/17-N/raw of a Dell DCS8000Z, joined in table
// order): 24 slots, 8 of them with 4 GB DDR3-1600 registered modules, as the
// dump's publisher reads them. Without the end-of-table structure the table
// is not known to be whole: no sum over it.
TEST(SivSmbios, ARealMachinesMemoryDevices) {
  const std::filesystem::path entries =
      std::string(LUMBRIX_FIXTURES) + "/siv/smbios_entries_dell_dcs8000z/sys/firmware/dmi/entries";
  std::vector<std::pair<int, Bytes>> records;
  // Directory order is unspecified, so each entry's position file is read and the records are
  // sorted below to rebuild table order.
  for (const auto& entry : std::filesystem::directory_iterator(entries)) {
    std::ifstream position(entry.path() / "position");
    int at = 0;
    position >> at;
    std::ifstream raw(entry.path() / "raw", std::ios::binary);
    records.emplace_back(at, Bytes((std::istreambuf_iterator<char>(raw)), {}));
  }
  // Pairs sort by position first, which puts the raw records back in table order before they are
  // joined.
  std::sort(records.begin(), records.end());
  Bytes table;
  for (const auto& [at, bytes] : records) table.insert(table.end(), bytes.begin(), bytes.end());
  ASSERT_EQ(records.size(), 24u);

  const MemoryDevices parsed = ParseMemoryDevices(table);
  ASSERT_EQ(parsed.devices.size(), 24u);
  // The entries hold only type 17 records and no end-of-table record, so the walk cannot be
  // complete.
  EXPECT_FALSE(parsed.complete);
  std::vector<std::string> locators;
  for (const MemoryDevice& d : parsed.devices) {
    if (!d.installed) continue;
    locators.push_back(d.locator.value_or("?"));
    // 4194304 KB is 4 GB.
    EXPECT_EQ(d.sizeKb, 4194304u);
    EXPECT_EQ(MemoryTypeName(d.type), "DDR3");
    EXPECT_EQ(FormFactorName(d.formFactor), "DIMM");
    EXPECT_EQ(BandwidthRating(d.type, d.speedMts.value_or(0)), "PC3-12800 (800 MHz)");
    EXPECT_EQ(d.partNumber, "HMT351R7CFR8C-PB");
    EXPECT_EQ(d.manufacturer, "00AD04B300AD");
  }
  EXPECT_EQ(locators, (std::vector<std::string>{"DIMM_A1", "DIMM_A2", "DIMM_A3", "DIMM_A4", "DIMM_B1", "DIMM_B2",
                                                "DIMM_B3", "DIMM_B4"}));
  const std::vector<std::string> items = ChipsetItems(parsed);
  EXPECT_NE(std::find(items.begin(), items.end(), "Memory Type\t\tDDR3"), items.end());
  // With the table incomplete and no kernel total given, no Memory Size line may appear.
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const std::string& l) { return l.rfind("Memory Size", 0) == 0; }), 0);
}

}  // namespace
}  // namespace lumbrix::siv
