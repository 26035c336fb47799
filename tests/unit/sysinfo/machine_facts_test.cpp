/*
 * Checks the machine fact table and the path from lookup texts to typed values. LookUpMachineFacts
 * fills one text per table row from the report and FakeFacts and collects error messages.
 * MachineFactValues then turns each text into a FactValue by its row's kind, and MakeLookupTexts
 * passes the raw texts on for the result package. Texts and values must also round-trip through
 * FactToText and FactFromStoredText so stored history reads back equal.
 */
#include "sysinfo/machine_facts.h"

#include <gtest/gtest.h>

#include <set>

#include "support/fake_facts.h"

namespace lumbrix {
namespace {

// Fetches a table row by key, and a key not in the table is reported with the key as its message.
const MachineFactRow& Row(std::string_view key) {
  const MachineFactRow* row = FindMachineFact(key);
  EXPECT_NE(row, nullptr) << key;
  return *row;
}

// Returns the first fact with the key. An absent key gives the text "missing", which no
// expectation equals, so a lost row fails visibly.
FactValue Value(const std::vector<MachineFact>& facts, std::string_view key) {
  for (const MachineFact& f : facts)
    if (f.key == key) return f.value;
  return std::string("missing");
}

TEST(MachineFacts, TableKeysAreUniqueAndLabelled) {
  std::set<std::string_view> keys;
  for (const MachineFactRow& row : MachineFactTable()) {
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_FALSE(row.label.empty()) << row.key;
    // A key with a unit names it, and only numbers have one.
    EXPECT_EQ(row.kind == FactKind::kWholeNumber, !row.unit.empty()) << row.key;
  }
  // Twenty-eight rows; adding or removing a table row means changing this count.
  EXPECT_EQ(keys.size(), 28u);
}

TEST(MachineFacts, LookupTextsBecomeValuesOfTheirKind) {
  struct Case {
    const char* key;
    const char* text;
    FactValue value;
  };
  // Numbers round, so "648.5" gives 649. Placeholders, empty and non-numeric text become the empty
  // FactValue. Timings count as unknown only when all five parts are "**", with or without the
  // "T".
  const Case cases[] = {
      {"processorCoreSpeedMhz", "2673", std::int64_t{2673}},
      {"gpuCoreClockMhz", "648.5", std::int64_t{649}},
      {"gpuCoreClockMhz", "**", {}},
      {"gpuCoreClockMhz", "", {}},
      {"gpuCoreClockMhz", "fast", {}},
      {"memoryTimings", "9-**-**-**-**T", std::string("9-**-**-**-**T")},
      {"memoryTimings", "**-**-**-**-**T", {}},
      {"memoryTimings", "**-**-**-**-**", {}},
      {"processorName", "Intel\xAE Core", std::string("Intel\xC2\xAE Core")},  // Windows-1252 to UTF-8
      {"processorName", "**", {}},
      {"os64Bit", "1", true},
      {"os64Bit", "0", false},
      {"os64Bit", "**", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FactFromText(Row(c.key), c.text), c.value) << c.key << " " << c.text;
    // Kept as text in the history and read back alike.
    const FactValue value = FactFromText(Row(c.key), c.text);
    EXPECT_EQ(FactFromStoredText(Row(c.key), FactToText(value)), value) << c.key << " " << c.text;
  }
  EXPECT_EQ(FactForPeople(Row("processorCoreSpeedMhz"), std::int64_t{2673}), "2673 MHz");
  EXPECT_EQ(FactForPeople(Row("os64Bit"), true), "yes");
  EXPECT_EQ(FactForPeople(Row("chipset"), {}), "-");
}

TEST(MachineFacts, OneTableForTheRecordAndTheResultPackage) {
  const TextLines siv = {
      "PI_NAME: \"Example CPU 920\"",
      "DMI_DMI_BASEBOARD: \"\"",
      "DMI_VENDOR: \"Acme Computer INC.\"",
      "DMI_MODEL: \"X58 DELUXE\"",
      "DISPLAY_ADAPTERS: \"Name: Example Graphics 285\"",
      "DISPLAY_ADAPTERS: \"Memory clock: 1242.0 MHz\"",
  };
  test::FakeFacts facts;
  const MachineFactTexts texts = LookUpMachineFacts(siv, facts);
  // One text per table row, in the same count whatever the report holds.
  ASSERT_EQ(texts.texts.size(), MachineFactTable().size());
  EXPECT_TRUE(texts.errors.empty());
  const std::vector<MachineFact> values = MachineFactValues(texts);
  EXPECT_EQ(Value(values, "processorName"), FactValue(std::string("Example CPU 920")));
  EXPECT_EQ(Value(values, "gpuName"), FactValue(std::string("Example Graphics 285")));
  EXPECT_EQ(Value(values, "gpuMemoryClockMhz"), FactValue(std::int64_t{1242}));
  EXPECT_EQ(Value(values, "memorySizeMb"), FactValue());
  EXPECT_EQ(Value(values, "os64Bit"), FactValue(true));
  // The description is built from FakeFacts' default product, service pack and bitness, plus the
  // kind Desktop, which follows from no battery.
  EXPECT_EQ(Value(values, "osDescription"), FactValue(std::string("Debian GNU/Linux 12 , SP0 , 64bit , Desktop system")));

  // The result package takes the lookups' own texts, placeholders included.
  const LookupTexts l = MakeLookupTexts(texts, facts);
  EXPECT_EQ(l.processorName, "Example CPU 920");
  EXPECT_EQ(l.boardModel, "X58 DELUXE");
  EXPECT_EQ(l.memorySize, "**");
  EXPECT_TRUE(l.isWow64);
  EXPECT_EQ(l.windowsName, "Debian GNU/Linux 12");

  // Bitness that cannot be told: those facts unknown, said once each, the rest intact.
  facts.bitnessFails = true;
  const MachineFactTexts failing = LookUpMachineFacts(siv, facts);
  // Two errors: one for each bitness-dependent fact, os64Bit and osDescription.
  EXPECT_EQ(failing.errors.size(), 2u);
  const std::vector<MachineFact> partly = MachineFactValues(failing);
  EXPECT_EQ(Value(partly, "os64Bit"), FactValue());
  EXPECT_EQ(Value(partly, "osDescription"), FactValue());
  EXPECT_EQ(Value(partly, "processorName"), FactValue(std::string("Example CPU 920")));
  // With bitness unknown the package's isWow64 falls back to false.
  EXPECT_FALSE(MakeLookupTexts(failing, facts).isWow64);
}

}  // namespace
}  // namespace lumbrix
