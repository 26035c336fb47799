/*
 * Tests the conversion of result records to JSON and back. A fully populated record from Whole()
 * and a stripped copy must each round-trip through RecordToJson and RecordFromJson to identical
 * compact text. The written objects are then checked against the schema by an external Python
 * validator. RecordJsonText must match Qt's indented rendering of the same object, even with
 * control characters, raw bytes, NaN, infinity and doubles near exponent boundaries. The reader
 * must refuse single-field changes to a good object with a message that starts with the field's
 * path, and MachineHash is checked for form, determinism and salting.
 */
#include "results/result_json.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>

namespace lumbrix {
namespace {

// Builds a record that sets every optional part: a stored history id, two runs (the first with
// frame statistics, the second without), two flags, a load-curve fit, machine facts of each value
// kind and a repeat summary with one excluded run. The tests below copy it and then clear or bend
// single fields.
ResultRecord Whole() {
  ResultRecord r;
  r.historyId = 7;
  r.programVersion = "v1.40a";
  r.timeUtc = "2026-12-13T04:34:32Z";
  r.level = "Med.";
  r.scoreFps = 18.3;
  r.priority = "nice 0";
  r.canvas = {"headless", 371, 224};
  r.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  r.glVersion = "4.5 (Compatibility Profile) Mesa 22.3.6";
  // The second run leaves its stats empty, which the first test expects to be written as null
  // frame-time fields.
  r.runs = {{256, "256-183", 128.0, {128, 18.286, 54.1, 12.5, 12.5, 80.0, 0.11, 2, 1}, {}, {}},
            {320, "320-90", 63.0, {}, {}, {}}};  // frames not timed
  r.flags = {SoftwareRendererFlag(), UnsteadyMachineFlag()};
  LoadFit fit;
  fit.exponent = 1.02;
  fit.exponentStdErr = 0.03;
  fit.r2 = 0.998;
  fit.scale = 1.5e6;
  fit.points = 2;
  r.loadCurve = fit;
  // There is one fact per variant alternative: text, std::monostate for a fact not found, a 64-bit
  // integer and a boolean.
  r.machine = {{"gpuName", std::string("llvmpipe")}, {"gpuCoreClockMhz", std::monostate{}},
               {"memorySizeMb", std::int64_t{24151}}, {"os64Bit", true}};
  r.machineHash = MachineHash("machine");
  RepeatRecord repeat;
  repeat.count = 3;
  repeat.historyIds = {5, 6, 7};
  repeat.scoresFps = {18.31, 1.2, 18.27};
  repeat.includedHistoryIds = {5, 7};
  repeat.excluded = {{6, "failed"}};
  repeat.meanScoreFps = 18.29;
  repeat.standardDeviationFps = 0.028;
  repeat.ci95LowFps = 18.04;
  repeat.ci95HighFps = 18.54;
  repeat.relativeHalfWidth = 0.0139;
  repeat.target = 0.05;
  repeat.targetMet = false;
  r.repeat = repeat;
  return r;
}

// Compact serialisation gives one byte string per object, so two objects can be compared
// regardless of indentation.
QByteArray Text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

TEST(ResultJson, WrittenRecordsReadBackAndHoldTheSchema) {
  const ResultRecord whole = Whole();
  // Clearing the optionals and containers exercises the writer's null and empty-array paths, which
  // must round-trip just as the full record does.
  ResultRecord bare = Whole();  // not stored, no fit, no repeat, no facts found
  bare.historyId.reset();
  bare.loadCurve.reset();
  bare.repeat.reset();
  bare.machine.clear();
  bare.runs.clear();
  bare.flags.clear();
  QJsonArray all;
  // For each record, reading back the written JSON and writing it again must give the same compact
  // bytes, so neither side loses or reshapes anything.
  for (const ResultRecord* r : std::initializer_list<const ResultRecord*>{&whole, &bare}) {
    const QJsonObject json = RecordToJson(*r);
    std::string error;
    const auto back = RecordFromJson(json, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(Text(RecordToJson(*back)), Text(json));
    all.append(json);
  }
  const QJsonObject w = all[0].toObject();
  const QJsonObject timed = w["runs"].toArray()[0].toObject(), untimed = w["runs"].toArray()[1].toObject();
  // The expected values follow from complexity 256: 2*256*256 = 131072 triangles per frame and
  // 256*1024 = 262144 polygons.
  EXPECT_EQ(timed["trianglesPerFrame"].toInt(), 2 * 256 * 256);
  EXPECT_EQ(timed["polygons"].toInt(), 256 * 1024);
  EXPECT_DOUBLE_EQ(timed["runLineFps"].toDouble(), 18.3);
  EXPECT_EQ(timed["low1PercentFrames"].toInt(), 2);
  // The untimed run must write its frame-time figures as null, not as zeros.
  EXPECT_TRUE(untimed["frameTimeFps"].isNull() && untimed["low1PercentFrames"].isNull());
  const QJsonObject machine = w["machine"].toObject();
  // The machine object carries one key per entry of MachineFactTable, although Whole() sets only
  // four facts; the unset ones and the monostate one are null.
  EXPECT_EQ(machine.size(), static_cast<qsizetype>(MachineFactTable().size()));  // every key, null when not found
  EXPECT_TRUE(machine["gpuCoreClockMhz"].isNull() && machine["chipset"].isNull());
  EXPECT_EQ(machine["memorySizeMb"].toInteger(), 24151);

  // Each output shape under the schema, as a reader of the format checks it.
  QTemporaryDir dir;
  // Three shapes go to the validator: one record object, an array of both records, and an object
  // mapping two keys to records.
  const QString record = dir.filePath("record.json"), list = dir.filePath("list.json"), pair = dir.filePath("pair.json");
  for (const auto& [file, doc] : {std::pair{record, QJsonDocument(w)}, std::pair{list, QJsonDocument(all)},
                                  std::pair{pair, QJsonDocument(QJsonObject{{"a", all[0]}, {"b", all[1]}})}}) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(doc.toJson());
  }
  // The validator is given the schema file and then the files to check, and it has up to a minute
  // to finish. A nonzero exit code fails the test, with what the validator printed as the message.
  QProcess check;
  check.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(LUMBRIX_SOURCE_DIR "/tests/unit/cli/validate_result.py"),
               QStringLiteral(LUMBRIX_SOURCE_DIR "/docs/result.schema.json"), record, list, pair});
  ASSERT_TRUE(check.waitForFinished(60000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
}

// The text end writes what the document end holds, byte for byte, however
// odd the strings and figures of a record.
TEST(ResultJson, TextIsTheDocumentsIndentedJson) {
  ResultRecord odd = Whole();
  // The NUL is added through std::string(1, '\0') so that it stays inside the string instead of
  // ending the literal. Each of these characters must come out exactly as Qt escapes it.
  odd.level = "quote \" backslash \\ slash / tab \t newline \n bell \a nul " + std::string(1, '\0') + " del \x7f";
  // Both strings are raw byte sequences; whatever their validity, the text writer must produce the
  // same text that Qt produces from them.
  odd.renderer = "Grafik \xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80 \xEF\xBB\xBF";
  odd.glVersion = "broken \xC3 \xFF\xFE lone \xED\xA0\x80 tail \xE2\x80";
  // NaN and infinity have no JSON form, so the comparison only requires the text writer to do
  // whatever QJsonDocument does with them.
  odd.scoreFps = std::numeric_limits<double>::quiet_NaN();
  odd.runs[0].countedFrames = 8e15;  // whole: written without an exponent
  odd.runs[0].stats.meanFps = 9.5e15;  // beyond 2^53: with one
  odd.runs[0].stats.medianFrameMs = -0.0;
  odd.runs[0].stats.low1Fps = 1e-7;
  odd.runs[0].stats.longestFrameMs = std::numeric_limits<double>::infinity();
  // 0.1 + 0.2 is not exactly 0.3 as a double, so any digit count that differs from Qt's output
  // would show here.
  odd.runs[0].stats.frameTimeCv = 0.1 + 0.2;
  odd.repeat->scoresFps = {};
  // An excluded entry without an id and an empty targetMet cover the null paths inside the repeat
  // object.
  odd.repeat->excluded = {{std::nullopt, "no id"}};
  odd.repeat->targetMet.reset();
  // The machine map is replaced to cover control bytes in text, a negative integer and false.
  odd.machine = {{"gpuName", std::string("\x01\x1f")}, {"memorySizeMb", std::int64_t{-1}}, {"os64Bit", false}};
  // Figures on both sides of where the shortest form takes an exponent, and
  // with every digit a double holds.
  ResultRecord figures = Whole();
  figures.repeat->scoresFps = {1e-4, 9.999999999999999e-5, 1.0000000000000002e-4, -1e-4, 0.00012345678901234567,
                               1e-3, 0.0012, 1e-2, 0.009999999999999998, 0.010000000000000002, -0.01, 0.0123,
                               999999999999999.9, 1e15 + 0.5, -999999999999999.9, 1e15, 123456789.123,
                               0.1 + 0.2, 1.0 / 3, 2.0 / 3 * 1e10, 5e-324, 1.7976931348623157e308, 65.3};
  // The values grow by a factor of 7.3 from about 1.2e-6 to below 1e17, which puts at least one
  // value in every decade of that range.
  for (double x = 1.2345678901234567e-6; x < 1e17; x *= 7.3) figures.repeat->scoresFps.push_back(x);
  ResultRecord bare;
  for (const ResultRecord& r : {Whole(), odd, figures, bare}) {
    SCOPED_TRACE(r.level);
    // RecordJsonText must equal the indented QJsonDocument rendering byte for byte, so the
    // separate text path cannot drift from Qt's escaping or number formatting.
    EXPECT_EQ(RecordJsonText(r), QJsonDocument(RecordToJson(r)).toJson(QJsonDocument::Indented).toStdString());
  }
}

TEST(ResultJson, ReaderRefusesWhatIsNotFormatOne) {
  const QJsonObject good = RecordToJson(Whole());
  using Change = std::function<void(QJsonObject&)>;
  // inRun applies a change to the first run. QJsonObject and QJsonArray values taken out of an
  // object are separate values, so the edited run and the array must be written back.
  const auto inRun = [](std::function<void(QJsonObject&)> f) {
    return [f](QJsonObject& o) {
      QJsonArray runs = o["runs"].toArray();
      QJsonObject run = runs[0].toObject();
      f(run);
      runs[0] = run;
      o["runs"] = runs;
    };
  };
  // inMachine does the same for the machine object.
  const auto inMachine = [](std::function<void(QJsonObject&)> f) {
    return [f](QJsonObject& o) {
      QJsonObject m = o["machine"].toObject();
      f(m);
      o["machine"] = m;
    };
  };
  struct Case {
    const char* name;
    Change change;
    const char* error;  // the start of the reader's message
  };
  // Each error is matched only as a prefix, so a case fixes the field path and, where given, the
  // kind of fault, but not the rest of the message.
  const Case cases[] = {
      {"another format", [](QJsonObject& o) { o["format"] = "lumbrix2-result/2"; }, "format"},
      {"a key it does not know", [](QJsonObject& o) { o["score"] = 1; }, "score: unknown key"},
      {"a missing key", [](QJsonObject& o) { o.remove("machineHash"); }, "machineHash: missing"},
      {"a number as text", [](QJsonObject& o) { o["scoreFps"] = "18.3"; }, "scoreFps: wrong type"},
      {"a fraction as a count", inRun([](QJsonObject& r) { r["frameTimeFrames"] = 1.5; }), "runs.frameTimeFrames"},
      {"an unknown run key", inRun([](QJsonObject& r) { r["fps"] = 1; }), "runs.fps: unknown key"},
      {"an unknown fact", inMachine([](QJsonObject& m) { m["cpu"] = "x"; }), "machine.cpu: unknown key"},
      {"a missing fact", inMachine([](QJsonObject& m) { m.remove("chipset"); }), "machine.chipset: missing"},
      {"a placeholder for a number", inMachine([](QJsonObject& m) { m["memorySizeMb"] = "**"; }),
       "machine.memorySizeMb: wrong type"},
      {"another load-curve axis", [](QJsonObject& o) {
         QJsonObject c = o["loadCurve"].toObject();
         c["x"] = "polygons";
         o["loadCurve"] = c;
       }, "loadCurve.x"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of good, so changes never accumulate from one case to the
    // next.
    QJsonObject changed = good;
    c.change(changed);
    std::string error;
    EXPECT_FALSE(RecordFromJson(changed, &error)) << c.name;
    // rfind with a start of 0 checks that the message begins with the expected text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
  }
}

TEST(ResultJson, MachineHashTellsMachinesApartWithoutNamingThem) {
  // The two ids differ only in the case of one letter, so the hash must tell them apart.
  const std::string a = MachineHash("3f1c0d2e-machine-id"), b = MachineHash("3f1c0d2e-machine-iD");
  // Sixty-four lowercase hex digits is the hex length of a 256-bit digest.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a, MachineHash("3f1c0d2e-machine-id"));
  EXPECT_NE(a, b);
  // Salted: not the plain hash of the id, which anyone could make from a guess.
  EXPECT_NE(a, QCryptographicHash::hash("3f1c0d2e-machine-id", QCryptographicHash::Sha256).toHex().toStdString());
  // ThisMachineHash must give the same value on repeated calls.
  EXPECT_EQ(ThisMachineHash(), ThisMachineHash());
}

}  // namespace
}  // namespace lumbrix
