/*
 * Tests the two INI records made from the result window's texts. The display record must be
 * written as one [RESULT] section with keys in a fixed order and CRLF line ends, and it must read
 * back through IniProfile. The submission record must come out as ordered sections whose values
 * are reformatted from the window, result and lookup texts. ConvertTimeLine, which the submission
 * record uses for its time fields, is tested on its own as well.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "online/records.h"

namespace lumbrix {
namespace {

// The sample window carries leading blanks on the score and timing lines and extra text after the
// OS, memory and CPU values. Both record tests use it, so each sees the same input.
MainWindowTexts SampleWindow() {
  MainWindowTexts w;
  w.result1 = " Reached graphic score: 123.4 FPS";
  w.os = "Debian GNU/Linux 12 (bookworm) , 64-bit , Desktop";
  w.memory = "512 MB GDDR5";
  w.cpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
  w.pir = "Normal";
  w.label2 = "    Benched in: 00h 01m 23s 456ms 789\xB5s";
  w.label1 = "  Displayed in: 00h 00m 59s 001ms 002\xB5s";
  w.statusPanel0 = "v1.40a";
  w.statusPanel1 = "13/12/2026 - 01:02:03";
  w.caption = "Lumbrix\xB2 - PreView";
  w.hwbotLink = "http://hwbot.example.net/submit.client.result.do?applicationId=1";
  return w;
}

TEST(DisplayRecord, KeysInOrderAndRoundTrip) {
  MainWindowTexts w = SampleWindow();
  // The expected text shows where each key comes from: label2 feeds BENTIME, label1 feeds SHOWTIME
  // and statusPanel1 feeds DATETIME. VERSION is statusPanel0 with its leading and trailing letters
  // removed ("v1.40a" becomes "1.40"). The caption does not appear in this record.
  std::string text = MakeDisplayRecord(w).ToText();
  EXPECT_EQ(text,
            "[RESULT]\r\n"
            "RES1= Reached graphic score: 123.4 FPS\r\n"
            "OS=Debian GNU/Linux 12 (bookworm) , 64-bit , Desktop\r\n"
            "MEMORY=512 MB GDDR5\r\n"
            "CPU=llvmpipe (LLVM 15.0.6, 256 bits)\r\n"
            "PIR=Normal\r\n"
            "BENTIME=    Benched in: 00h 01m 23s 456ms 789\xB5s\r\n"
            "SHOWTIME=  Displayed in: 00h 00m 59s 001ms 002\xB5s\r\n"
            "DATETIME=13/12/2026 - 01:02:03\r\n"
            "HWBOT=http://hwbot.example.net/submit.client.result.do?applicationId=1\r\n"
            "VERSION=1.40\r\n");
  // The written text is parsed again, so this checks that writing and reading agree.
  DisplayRecord r = ReadDisplayRecord(IniProfile::Parse(text));
  // The INI reader trims: the leading blanks of score and timing lines are lost.
  EXPECT_EQ(r.res1, "Reached graphic score: 123.4 FPS");
  EXPECT_EQ(r.bentime, "Benched in: 00h 01m 23s 456ms 789\xB5s");
  EXPECT_EQ(r.showtime, "Displayed in: 00h 00m 59s 001ms 002\xB5s");
  // Values with no leading blanks come back exactly as they were set in the window.
  EXPECT_EQ(r.cpu, w.cpu);
  EXPECT_EQ(r.hwbot, w.hwbotLink);
  EXPECT_EQ(r.version, "1.40");
}

TEST(DisplayRecord, MissingVersionReadsAsPlaceholder) {
  // A missing VERSION key reads as the fixed placeholder. A VERSION key that is present but empty
  // reads as an empty string, so the two cases can be told apart.
  EXPECT_EQ(ReadDisplayRecord(IniProfile::Parse("[RESULT]\r\nRES1=x\r\n")).version, "+#.");
  EXPECT_EQ(ReadDisplayRecord(IniProfile::Parse("[RESULT]\r\nVERSION=\r\n")).version, "");
  // Section and key names match whatever their case, because the lower-case "[result]" and
  // "version" are still found.
  EXPECT_EQ(ReadDisplayRecord(IniProfile::Parse("[result]\r\nversion=1.40\r\n")).version, "1.40");
}

TEST(ConvertTimeLine, TurnsDurationIntoColonFields) {
  struct Case { const char* line; const char* prefix; const char* expected; };
  // Leading blanks and the prefix are removed, then each unit-marked field becomes one
  // colon-separated field. "00h 01m 23s 456ms 789" becomes "00:01:23:456:789". A line that does
  // not have the prefix, such as the asterisk row or the empty line, comes back unchanged.
  const Case cases[] = {
      {"    Benched in: 00h 01m 23s 456ms 789\xB5s", "Benched in: ", "00:01:23:456:789"},
      {"  Displayed in: 01h 00m 00s 000ms 000\xB5s", "Displayed in: ", "01:00:00:000:000"},
      {"*********************************", "Benched in: ", "*********************************"},
      {"", "Benched in: ", ""},
  };
  // Printing c.line after a failure shows which case in the table went wrong.
  for (const Case& c : cases) EXPECT_EQ(ConvertTimeLine(c.line, c.prefix), c.expected) << c.line;
}

TEST(SubmissionRecord, SectionsAndKeysInOrder) {
  ResultTexts r;
  r.points = "12.5";
  // The comma decimal is expected to read back as "1.50": the comma becomes a point and the value
  // is padded to two decimals.
  r.read = "1,5";
  LookupTexts l;
  l.processorName = "Intel(R) Core(TM) i5";
  l.windowsName = "Debian , 12";
  l.isWow64 = true;
  // The fields are year, month, day, hour, minute and second. Only the last three appear in
  // BENCHVALITIME ("010203").
  LocalTime now{2026, 12, 13, 1, 2, 3};
  IniProfile p = MakeSubmissionRecord(r, SampleWindow(), l, "http://req", now);
  std::vector<std::string> order;
  // The loop collects "section/key" pairs in the order the profile holds them, so the comparison
  // checks both which keys exist and their order.
  for (const auto& s : p.Sections())
    for (const auto& [k, v] : s.keys) order.push_back(s.name + "/" + k);
  const std::vector<std::string> expected = {
      "RESULT/HWBOT", "RESULT/READ", "RESULT/WRITE", "RESULT/COPY", "RESULT/LAT",
      "CPU/CPU", "CPU/CPUCLK", "CPU/VCORE", "CPU/ICS",
      "MEM/MEMORY", "MEM/MEMORYRATIO", "MEM/MEMORYCLK", "MEM/MEMORYTIMING", "MEM/MEMORYCHANNEL",
      "SYSTEM/OS", "SYSTEM/OSBIT", "SYSTEM/OSTYPE",
      "BENCH/NAME", "BENCH/VERSION", "BENCH/DATETIME", "BENCH/BENCHTIME", "BENCH/BENCHDISPLAY", "BENCH/BENCHVALITIME",
      "MB/MBType", "MB/MBVendor", "MB/MBBios", "MB/MBFSB",
      "HWBOT/SUBMIT"};
  EXPECT_EQ(order, expected);
  auto v = [&](const char* s, const char* k) { return p.ReadString(s, k, "?"); };
  EXPECT_EQ(v("RESULT", "HWBOT"), "12.5");
  EXPECT_EQ(v("RESULT", "READ"), "1.50");
  // WRITE and LAT were never set, so these are the writer's defaults and not values taken from the
  // inputs.
  EXPECT_EQ(v("RESULT", "WRITE"), "00");
  EXPECT_EQ(v("RESULT", "LAT"), "0");
  EXPECT_EQ(v("CPU", "CPU"), "Intel(R) Core(TM) i5");
  // The " , " between the parts of windowsName is collapsed into a single space.
  EXPECT_EQ(v("SYSTEM", "OS"), "Debian 12");
  EXPECT_EQ(v("SYSTEM", "OSBIT"), "64");
  EXPECT_EQ(v("BENCH", "NAME"), "Lumbrix\xB2 - PreView");
  EXPECT_EQ(v("BENCH", "VERSION"), "1.40");
  // BENCHTIME and BENCHDISPLAY are the window's label2 and label1 lines passed through
  // ConvertTimeLine.
  EXPECT_EQ(v("BENCH", "BENCHTIME"), "00:01:23:456:789");
  EXPECT_EQ(v("BENCH", "BENCHDISPLAY"), "00:00:59:001:002");
  EXPECT_EQ(v("BENCH", "BENCHVALITIME"), "010203");
  EXPECT_EQ(v("HWBOT", "SUBMIT"), "http://req");
  // With isWow64 false, OSBIT changes from "64" to "32". Nothing else in the inputs is changed for
  // this check.
  l.isWow64 = false;
  EXPECT_EQ(MakeSubmissionRecord(r, SampleWindow(), l, "", now).ReadString("SYSTEM", "OSBIT", ""), "32");
}

}  // namespace
}  // namespace lumbrix
