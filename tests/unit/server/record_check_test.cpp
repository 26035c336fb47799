/*
 * Tests CheckRecord, the service's check of an uploaded result record given as JSON text. A record
 * from test::ValidRecord must pass and yield its facts, as must records for each level and a
 * failed record with fewer runs. Equal records in any layout must give the same canonical bytes. A
 * parameterised table breaks one field at a time and requires an error that begins with that
 * field's path. Further tests cover text that is not a record, oversize input, vendor detection
 * and the detection of private text.
 */
#include "server/record_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "record_fixture.h"

namespace lumbrix::server {
namespace {

using nlohmann::json;
using test::ValidRecord;

TEST(RecordCheck, AcceptsTheProgramsRecordAndKeepsItsFacts) {
  // The vendor "Software" is not stored in the record; it comes from the llvmpipe renderer, as the
  // VendorOf cases below show.
  const RecordCheck c = CheckRecord(ValidRecord().dump());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.facts.level, "Low");
  EXPECT_EQ(c.facts.gpu, "llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_EQ(c.facts.vendor, "Software");
  EXPECT_EQ(c.facts.canvasWidth, 371);
  EXPECT_EQ(c.facts.memoryType, "DDR4");
  EXPECT_EQ(c.facts.memoryClockMhz, 1600);
  EXPECT_DOUBLE_EQ(c.facts.scoreFps, ValidRecord()["scoreFps"].get<double>());
}

TEST(RecordCheck, EveryLevelsRunsAndAFailedLevelsFewerRunsPass) {
  for (const char* level : {"Low", "Med.", "High"}) {
    // Each of the three levels must accept the record built for it.
    const RecordCheck c = CheckRecord(ValidRecord(3, level).dump());
    EXPECT_TRUE(c.ok) << level << ": " << c.error;
  }
  json failed = ValidRecord();
  // A record marked failed may hold fewer runs: it is cut to five, the load curve's point count is
  // set to five to match, and Rescore is applied after the removal.
  failed["failed"] = true;
  while (failed["runs"].size() > 5) failed["runs"].erase(failed["runs"].size() - 1);
  failed["loadCurve"]["points"] = 5;
  test::Rescore(failed);
  EXPECT_TRUE(CheckRecord(failed.dump()).ok) << CheckRecord(failed.dump()).error;
}

TEST(RecordCheck, EqualRecordsGiveEqualCanonicalBytesWhateverTheirLayout) {
  const json r = ValidRecord();
  // Rebuilds the record by hand with its top-level keys in reverse order and its nested values
  // indented, so the text differs from r.dump() while the content stays the same.
  std::string reordered = "{";
  for (auto it = r.rbegin(); it != r.rend(); ++it)
    reordered += (reordered.size() > 1 ? ",\n  " : "") + json(it.key()).dump() + ": " + it->dump(2);
  reordered += "}";
  EXPECT_EQ(CheckRecord(reordered).canonical, CheckRecord(r.dump()).canonical);
  // A record with different content must give different canonical bytes.
  EXPECT_NE(CheckRecord(ValidRecord(1).dump()).canonical, CheckRecord(r.dump()).canonical);
}

// Each case pairs a name, a change applied to a valid record, and the expected start of the error.
struct Broken {
  const char* what;
  std::function<void(json&)> change;
  const char* error;  // the start of the message: it names the field
};
// PrintTo lets gtest print a case by its name instead of dumping its raw bytes.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.what; }

class RecordRefusal : public ::testing::TestWithParam<Broken> {};

TEST_P(RecordRefusal, SaysWhichFieldDisagrees) {
  json r = ValidRecord();
  // Each parameter changes a fresh ValidRecord, so no case sees another's change.
  GetParam().change(r);
  const RecordCheck c = CheckRecord(r.dump());
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.error.rfind(GetParam().error, 0), 0u) << c.error;
}

// The cases cover consistency between figures (score, run-line entry, polygons, triangles, order
// of the low percentiles), structure (run count, unknown or missing keys, a duplicated flag) and
// value rules (format, level, time, hash, canvas, whole numbers, length). They also cover private
// text in any string, including strings inside arrays. The last lambda names each instance after
// its what field.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordRefusal,
    ::testing::Values(
        Broken{"score", [](json& r) { r["scoreFps"] = r["scoreFps"].get<double>() + 0.1; },
               "scoreFps: is"},
        Broken{"entryComplexity", [](json& r) { r["runs"][0]["runLineEntry"] = "96-2000"; },
               "runs[0].runLineEntry: names complexity 96"},
        Broken{"entryFps", [](json& r) { r["runs"][1]["runLineFps"] = 1.0; }, "runs[1].runLineFps"},
        Broken{"polygons", [](json& r) { r["runs"][0]["polygons"] = 1; }, "runs[0].polygons"},
        Broken{"triangles", [](json& r) { r["runs"][3]["trianglesPerFrame"] = 7; }, "runs[3].trianglesPerFrame"},
        Broken{"ramp",
               [](json& r) {
                 // The complexity and the matching entry change together, so the entry stays
                 // consistent and only the ramp order is wrong.
                 r["runs"][2]["complexity"] = 130;
                 r["runs"][2]["runLineEntry"] = "130-1125";
               },
               "runs[2].complexity: is 130 where the level runs 128"},
        Broken{"tooFewRuns",
               [](json& r) {
                 // Erasing index 7 leaves seven runs, which a complete record must refuse, unlike
                 // the failed record above, which was allowed five.
                 r["runs"].erase(7);
                 test::Rescore(r);
               },
               "runs: holds 7 runs"},
        Broken{"lowAboveMean", [](json& r) { r["runs"][0]["low1PercentFps"] = 500.0; }, "runs[0].low1PercentFps"},
        Broken{"lowOrder", [](json& r) { r["runs"][0]["low01PercentFps"] = r["runs"][0]["low1PercentFps"].get<double>() + 5; },
               "runs[0].low01PercentFps: is above"},
        Broken{"longestFrame", [](json& r) { r["runs"][0]["longestFrameMs"] = 1.0; }, "runs[0].frameTimeMedianMs"},
        Broken{"untimedFigures", [](json& r) { r["runs"][4]["frameTimeFrames"] = 0; },
               "runs[4].frameTimeFps: must be null"},
        Broken{"lowFrames", [](json& r) { r["runs"][0]["low01PercentFrames"] = 999; }, "runs[0].low01PercentFrames"},
        Broken{"loadCurvePoints", [](json& r) { r["loadCurve"]["points"] = 9; }, "loadCurve.points"},
        Broken{"flagTwice", [](json& r) { r["flags"].push_back(r["flags"][0]); }, "flags[1].name: appears twice"},
        Broken{"unknownKey", [](json& r) { r["hostName"] = "box"; }, "hostName: unknown key"},
        Broken{"missingKey", [](json& r) { r["machine"].erase("memoryType"); }, "machine.memoryType: missing"},
        Broken{"format", [](json& r) { r["format"] = "lumbrix2-result/2"; }, "format:"},
        Broken{"level", [](json& r) { r["level"] = "Ultra"; }, "level: must be one of"},
        Broken{"time", [](json& r) { r["timeUtc"] = "2026-12-13 04:34"; }, "timeUtc"},
        Broken{"hash", [](json& r) { r["machineHash"] = std::string(64, 'A'); }, "machineHash"},
        Broken{"canvas", [](json& r) { r["canvas"]["widthPx"] = 0; }, "canvas.widthPx: must be at least 1"},
        Broken{"wholeNumber", [](json& r) { r["runs"][0]["frameTimeFrames"] = 1.5; },
               "runs[0].frameTimeFrames: must be a whole number"},
        Broken{"longText", [](json& r) { r["renderer"] = std::string(513, 'x'); }, "renderer: longer than 512"},
        Broken{"mac", [](json& r) { r["machine"]["boardModel"] = "X570 00:1a:2b:3c:4d:5e"; },
               "machine.boardModel: holds a MAC address"},
        Broken{"path", [](json& r) { r["renderer"] = "llvmpipe /home/alice/mesa"; }, "renderer: holds a file path"},
        Broken{"pathInAList", [](json& r) { r["flags"][0]["text"] = "see /home/alice/log"; },
               "flags[0].text: holds a file path"},
        Broken{"repeatCount",
               [](json& r) {
                 // A count of 3 against two history ids and two scores must be refused at
                 // scoresFps.
                 r["repeat"] = {{"count", 3},           {"historyIds", {1, 2}},        {"scoresFps", {1.0, 2.0}},
                                {"includedHistoryIds", {1, 2}}, {"excluded", json::array()}, {"meanScoreFps", 1.5},
                                {"standardDeviationFps", 0.7}, {"ci95LowFps", 0.1},     {"ci95HighFps", 2.9},
                                {"relativeHalfWidth", 0.9},    {"target", nullptr},      {"targetMet", nullptr}};
               },
               "repeat.scoresFps: holds 2 scores for a count of 3"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RecordCheck, RefusesWhatIsNoRecord) {
  // Ten thousand nested brackets must be refused as not a record, like malformed or non-object
  // text.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  for (const std::string& text : {std::string("not json"), std::string("[1,2]"), deep, std::string("{\"a\":")}) {
    const RecordCheck c = CheckRecord(text);
    EXPECT_FALSE(c.ok) << text.substr(0, 20);
    EXPECT_EQ(c.error.rfind("record: ", 0), 0u) << c.error;
  }
  // Spaces alone would fail as JSON, so getting the size message shows that the size limit is
  // checked first.
  EXPECT_EQ(CheckRecord(std::string(kRecordMaxBytes + 1, ' ')).error, "record: larger than 256 KB");
}

TEST(RecordCheck, VendorAndPrivateTexts) {
  // VendorOf finds the vendor in either argument; llvmpipe counts as Software, and an unrecognised
  // name as Other.
  EXPECT_EQ(VendorOf("NVIDIA GeForce GTX 1080", ""), "NVIDIA");
  EXPECT_EQ(VendorOf("", "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)"), "AMD");
  EXPECT_EQ(VendorOf("Mesa Intel(R) UHD Graphics 620 (KBL GT2)", ""), "Intel");
  EXPECT_EQ(VendorOf("", "llvmpipe (LLVM 15.0.6, 256 bits)"), "Software");
  EXPECT_EQ(VendorOf("Mali-G52", ""), "Other");
  // PrivateTextIn returns the kind of private text it finds, or nothing, and a version string with
  // dotted numbers is not taken for one.
  EXPECT_FALSE(PrivateTextIn("4.5 (Compatibility Profile) Mesa 22.3.6"));
  EXPECT_EQ(PrivateTextIn("eth0 AA-BB-CC-DD-EE-FF"), "a MAC address");
  EXPECT_EQ(PrivateTextIn("Serial: 1234"), "a serial number");
}

}  // namespace
}  // namespace lumbrix::server
