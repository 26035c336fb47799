/*
 * Checks how a Report renders as text: an opening title block, then each section as its title, a
 * 72-dash rule and an empty line, with items written as name, two TABs and value. The tests build
 * reports through the ReportSection methods and compare the split lines. Control bytes in any text
 * become spaces so that they cannot change this layout. The last test runs a report through
 * NormaliseReport to show that item values reach the reader's lookups unchanged.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "siv/report.h"
#include "sysinfo/report_normaliser.h"

namespace lumbrix::siv {
namespace {

TEST(SivReport, OpeningBlockThenTitledSectionsWithTabSeparatedItems) {
  Report report("Title");
  ReportSection& first = report.AddSection("First");
  ReportSection& second = report.AddSection("Second");  // the first stays usable
  first.Item("Northbridge", "Intel X58 rev. 13");
  first.Line("DIMM #\t\t\t\t1");
  first.Indented("Max bandwidth", "PC3-10600 (667 MHz)");
  second.Line("Block");
  // An empty value still gets both TABs, so this line renders as TAB, "vendor", TAB, TAB.
  second.Indented("vendor", "");
  second.Blank();
  report.AddSection("Empty");

  const std::string rule(72, '-');
  // A section gets one empty line after its items. Second ends with Blank(), yet only one empty
  // line comes before Empty. A section without items still shows its title, rule and empty line.
  const TextLines expected = {"Title",  rule, "",
                              "First",  rule, "",
                              "Northbridge\t\tIntel X58 rev. 13", "DIMM #\t\t\t\t1", "\tMax bandwidth\t\tPC3-10600 (667 MHz)", "",
                              "Second", rule, "",
                              "Block", "\tvendor\t\t", "",
                              "Empty",  rule, "", ""};
  EXPECT_EQ(SplitLines(report.ToText()), expected);
}

TEST(SivReport, ControlBytesInTextsCannotBreakTheLineGrammar) {
  Report report("T\r\n");
  ReportSection& s = report.AddSection("S");
  s.Item("Na\nme", "va\r\nlue\t1");
  s.Line("Block\x01\tline");
  const TextLines lines = SplitLines(report.ToText());
  // Nine lines: the opening block (3), the section heading (3), the item, the block line and one
  // closing empty line.
  ASSERT_EQ(lines.size(), 9u);
  // CR and LF each become a space rather than being dropped, so the title keeps its length: "T"
  // and two spaces.
  EXPECT_EQ(lines[0], "T  ");
  // In an item, the value's own TAB also becomes a space, so the only TABs left are the two
  // separators.
  EXPECT_EQ(lines[6], "Na me\t\tva  lue 1");
  // A Line keeps its TAB; only the 0x01 byte turns into a space.
  EXPECT_EQ(lines[7], "Block \tline");
}

// Values reach the lookups as written: words the reader renames ("Chipset "
// becomes "CHIP_") keep their letters, and a "--" cannot turn an item into a
// section rule that renames the items after it.
TEST(SivReport, ValuesPassTheReaderUnchangedInWhatTheySay) {
  const std::pair<const char*, const char*> cases[] = {
      {"Intel 7 Series Chipset Family rev. 04", "Intel 7 Series Chipset\xA0" "Family rev. 04"},
      {"Voltage Regulator Fan Controller", "Voltage\xA0Regulator Fan\xA0" "Controller"},
      {"Example Memory SPD Hub", "Example Memory\xA0SPD Hub"},
      {"DMI: Example", "DMI:\xA0" "Example"},
      {"DDR4--3200", "DDR4-3200"},
      {"A ---- B", "A - B"},
      {"PCI-Express x16", "PCIe x16"},
      {"unknown rev", "Unknown rev"},
      {"Intel X58 rev. 13", "Intel X58 rev. 13"},
  };
  for (const auto& [value, shown] : cases) {
    Report report("title");
    ReportSection& chipset = report.AddSection("Chipset");
    // Each case gets a fresh report, so a value that broke the line layout cannot affect the next
    // case.
    chipset.Item("Southbridge", value);
    // The item after Southbridge shows that no value ended the section or renamed the lines that
    // follow it.
    chipset.Item("Next", "1");
    const TextLines normalised = NormaliseReport(SplitLines(report.ToText()));
    // FindLine gives the index of the matching line, or a negative number when there is none,
    // hence the ASSERT_GE before indexing.
    const int south = FindLine(normalised, "CHIP_SOUTHBRIDGE:");
    ASSERT_GE(south, 0) << value;
    EXPECT_EQ(QuotedValue(normalised[static_cast<std::size_t>(south)]), shown) << value;
    EXPECT_GE(FindLine(normalised, "CHIP_NEXT: \"1\""), 0) << value;
  }
}

}  // namespace
}  // namespace lumbrix::siv
