#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <sstream>

#include "sysinfo/report_normaliser.h"

namespace lumbrix {
namespace {

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(LUMBRIX_FIXTURES) + "/sysinfo/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(NormaliseReport, ExampleReportGivesTheDocumentedKeysAndValues) {
  TextLines result = NormaliseReport(SplitLines(ReadFixture("example_report.txt")));
  EXPECT_EQ(result, SplitLines(ReadFixture("example_normalised.txt")));
}

TEST(NormaliseReport, FewerThanThreeLinesGiveNothing) {
  EXPECT_TRUE(NormaliseReport({}).empty());
  EXPECT_TRUE(NormaliseReport({"a", "x: y"}).empty());
}

struct Case {
  const char* name;
  TextLines raw;
  TextLines expected;
};

// Keeps test listings readable: a case prints as its name, not as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NormaliseCases : public ::testing::TestWithParam<Case> {};

TEST_P(NormaliseCases, Normalises) { EXPECT_EQ(NormaliseReport(GetParam().raw), GetParam().expected); }

const std::string k120(120, 'v');

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, NormaliseCases,
    ::testing::Values(
        // Before the first dashed line the title is empty; its "_" is trimmed away.
        Case{"NoSectionYet", {"a", "b", "x: y"}, {"X: \"y\""}},
        Case{"LongValueCutTo98", {"a", "b", "item\t" + k120}, {"ITEM: \"" + k120.substr(0, 98) + "\""}},
        Case{"DoubleQuoteKept", {"a", "b", "item\tsay \"hi\" now"}, {"ITEM: \"say \"hi\" now\""}},
        Case{"LeadingColonDropped", {"a", "b", ": x\ty"}, {}},
        Case{"EmptyValue", {"a", "b", "DMI Baseboard\t"}, {"DMI_BASEBOARD: \"\""}},
        Case{"SlotAnywhereDropped", {"a", "b", "item\tin Slot: 3"}, {}},
        Case{"NoColonDropped", {"a", "b", "just words"}, {}},
        // Later digit on the same context line wins; the rename carries it.
        Case{"ModuleDigitRename",
             {"DMI", "----", "", "\tDIMM1 DIMM3", "", "Memory Device\tsize\t1024 MBytes"},
             {"DMI_MEMORY_MODULE: \"size3: 1024 MBytes\""}},
        // Separators and marks each become a blank, the backslash a point.
        Case{"MarksBecomeBlanks", {"a", "b", "item\ta--b;c=d<e>f\\g"}, {"ITEM: \"a b c d e f.g\""}},
        Case{"CompanySuffixAndUnknown", {"a", "b", "vendor\tExample Co., Ltd. unknown"},
             {"VENDOR: \"Example Co. Ltd. Unknown\""}},
        Case{"PciExpressAndScheme", {"a", "b", "bus\tPCI-Express x16 ftp://host"}, {"BUS: \"PCIe x16 ftp host\""}},
        // The blank appended before "/ " is replaced lets a closing slash go too.
        Case{"TrailingSlash", {"a", "b", "path\tusr/"}, {"PATH: \"usr\""}},
        Case{"DoubleColon", {"a", "b", "time\t12::30"}, {"TIME: \"12: 30\""}},
        Case{"ToolVersionGetsItsColon", {"a", "b", "CPU-Z version 1.50"}, {"CPU-Z_VERSION: \"1.50\""}},
        Case{"DroppedTexts",
             {"a", "b", "Thread 0\t1", "bytes\t12 00 00 34", "ACPI\tyes", "PCI Device\tx", "kept\tyes"},
             {"KEPT: \"yes\""}},
        Case{"RenamesAndSeparators",
             {"Hardware monitor", "----", "", "Voltage 0\t1.10 Volts [0x89] (CPU VCore)",
              "Fan 1\t1200 RPM; ok", "url\thttp://example.org/ x"},
             {"HWM_V0: \"1.10 Volts [0x89] (CPU VCORE)\"", "HWM_F1: \"1200 RPM ok\"", "HWM_URL: \"example.org x\""}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumbrix
