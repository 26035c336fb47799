#include <gtest/gtest.h>

#include "base/text.h"
#include "siv/report.h"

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
  second.Indented("vendor", "");
  second.Blank();
  report.AddSection("Empty");

  const std::string rule(72, '-');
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
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "T  ");
  EXPECT_EQ(lines[6], "Na me\t\tva  lue 1");
  EXPECT_EQ(lines[7], "Block \tline");
}

}  // namespace
}  // namespace lumbrix::siv
