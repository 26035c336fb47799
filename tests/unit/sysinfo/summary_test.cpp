/*
 * Checks ComposeSummaryLabels, which fills a SummaryLabels from the report lookups and FakeFacts.
 * The os label comes from the machine facts and is written only when its description succeeds.
 */
#include <gtest/gtest.h>

#include "support/fake_facts.h"
#include "sysinfo/summary.h"

namespace lumbrix {
namespace {

std::string Adapter(const std::string& value) { return "DISPLAY_ADAPTERS: \"" + value + "\""; }

TEST(SummaryLabels, ComposedFromTheLookups) {
  const TextLines siv = {
      "DMI_DMI_BASEBOARD: \"\"",
      "DMI_VENDOR: \"Acme Computer INC.\"",
      "DMI_MODEL: \"X58 DELUXE\"",
      Adapter("Name: Example Graphics 285"),
      Adapter("Core clock: 648.0 MHz"),
      Adapter("Shader clock: 1476.0 MHz"),
      Adapter("Memory clock: 1242.0 MHz"),
      Adapter("Memory size: 1024 MB"),
      Adapter("Memory bus width: 512 bits"),
      Adapter("Memory type: GDDR3"),
      Adapter("OpenGL version: 4.5 (Compatibility Profile) Mesa 22.3.6"),
  };
  test::FakeFacts facts;
  SummaryLabels labels;
  ComposeSummaryLabels(siv, facts, labels);
  // The cpu label holds the adapter name and the core/shader clocks in whole MHz.
  EXPECT_EQ(labels.cpu, "Example Graphics 285, 648/1476 MHz");
  // Type, clock, effective clock (doubled for DDR types), size and bus width, with each missing
  // part showing "**".
  EXPECT_EQ(labels.memory, "GDDR3-1242 (2484) MHz, 1024 MByte, 512-bit Bus");
  EXPECT_EQ(labels.drv, "Mesa 22.3.6");
  EXPECT_EQ(labels.mboard, "X58 DELUXE");
  EXPECT_EQ(labels.os, "Debian GNU/Linux 12 , SP0 , 64bit , Desktop system");
}

TEST(SummaryLabels, ReportWithoutAdaptersGivesPlaceholders) {
  test::FakeFacts facts;
  SummaryLabels labels;
  ComposeSummaryLabels({"PI_NAME: \"Example CPU 920\""}, facts, labels);
  EXPECT_EQ(labels.cpu, "**, **/** MHz");
  EXPECT_EQ(labels.memory, "**-** (**) MHz, ** MByte, **-bit Bus");
  EXPECT_EQ(labels.drv, "**");
  EXPECT_EQ(labels.mboard, "**");
}

TEST(SummaryLabels, EmptyReportStillComposesTheOsLine) {
  test::FakeFacts facts;
  facts.battery = true;
  SummaryLabels labels;
  ComposeSummaryLabels({}, facts, labels);
  EXPECT_EQ(labels.cpu, "**, **/** MHz");
  EXPECT_EQ(labels.os, "Debian GNU/Linux 12 , SP0 , 64bit , ** system");
}

TEST(SummaryLabels, FailingOsDescriptionKeepsTheOtherLabelsAndTheOldOs) {
  test::FakeFacts facts;
  facts.bitnessFails = true;
  SummaryLabels labels;
  labels.os = std::string(36, '*');
  // The exception escapes after the other labels are set, and os keeps its earlier text.
  EXPECT_THROW(ComposeSummaryLabels({Adapter("Name: Example Graphics 285")}, facts, labels), std::runtime_error);
  EXPECT_EQ(labels.cpu, "Example Graphics 285, **/** MHz");
  EXPECT_EQ(labels.os, std::string(36, '*'));
}

}  // namespace
}  // namespace lumbrix
