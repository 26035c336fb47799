/*
 * Checks ResultHistory, the SQLite store of ResultRecords, through a History fixture whose file
 * sits in a "sub" folder that does not exist until something creates it. The tests cover round
 * trips through Store, Load, List and Records, including the level, machine-hash and limit
 * filters; attached repeat summaries and per-server shares; upgrades from earlier schema versions
 * and refusal of newer ones; the error kinds for damaged, locked, full, read-only and unreachable
 * files; file modes; and first use by several forked processes at once. Helpers from
 * history_fixture.h supply sample records, raw file bytes, a second SQLite user and runs under
 * another user.
 */
#include "results/result_history.h"

#include <QJsonDocument>
#include <QSqlError>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "history_fixture.h"
#include "results/result_json.h"

namespace lumbrix {
namespace {

using testing::AsNobody;
using testing::Bytes;
using testing::OtherProgram;
using testing::Sample;

// Each test gets its own QTemporaryDir, so files never carry over between tests. File() lies two
// levels below that directory, under "sub".
class History : public ::testing::Test {
protected:
  // QTemporaryDir removes itself and its contents when the fixture is destroyed.
  QTemporaryDir dir_;
  std::filesystem::path File() const { return std::filesystem::path(dir_.path().toStdString()) / "sub" / "results.sqlite"; }
  // busyMs is passed through unchanged. LockedByAnotherConnection lowers it to 100, and
  // FirstUseByProgramsTogether raises it to 10000.
  std::unique_ptr<ResultHistory> Open(HistoryError& e, int busyMs = 2000) { return ResultHistory::Open(File(), e, busyMs); }
};

TEST_F(History, StoresListsAndLoadsEverything) {
  HistoryError e;
  auto h = Open(e);
  // "sub" did not exist before this call, so this success also shows that Open makes the folder.
  ASSERT_TRUE(h) << e.message;  // the folder is made too
  // A fresh file ends at the version of the last migration in the list.
  EXPECT_EQ(h->SchemaVersion(), ResultHistory::Migrations().back().version);
  const ResultRecord r = Sample();
  const auto id = h->Store(r, e);
  ASSERT_TRUE(id) << e.message;
  ASSERT_TRUE(h->Store(Sample("Med.", 40.0), e));
  // The three stores are the default sample (Low on m1, as the case table shows), "Med." at 40.0,
  // and Low at 90.1 on machine m2.
  ASSERT_TRUE(h->Store(Sample("Low", 90.1, "m2"), e));

  // Everything the record holds comes back, but the frame times, which are not kept.
  const auto back = h->Load(*id, e);
  ASSERT_TRUE(back) << e.message;
  ResultRecord expected = r;
  // Load fills historyId, so the expected record takes the id that Store returned. Comparing
  // serialized JSON checks every field RecordToJson writes in one step.
  expected.historyId = *id;
  EXPECT_EQ(QJsonDocument(RecordToJson(*back)).toJson(), QJsonDocument(RecordToJson(expected)).toJson());
  // An id past every stored row gives no record but leaves e clear: a missing row is not an error.
  EXPECT_FALSE(h->Load(*id + 100, e));
  EXPECT_FALSE(e);

  // The repeat summary of a set's last level is added once the level is stored.
  RepeatRecord repeat;
  repeat.count = 2;
  // The second repeat has no stored result, so its id is nullopt. It is also the one excluded as
  // "failed".
  repeat.historyIds = {*id, std::nullopt};
  repeat.scoresFps = {82.46, 80.0};
  repeat.includedHistoryIds = {*id};
  repeat.excluded = {{std::nullopt, "failed"}};
  repeat.meanScoreFps = 82.46;
  // The summary is attached to an existing row after that row was stored. The reload below shows
  // it comes back as part of the record.
  ASSERT_TRUE(h->StoreRepeat(*id, repeat, e)) << e.message;
  expected.repeat = repeat;
  EXPECT_EQ(QJsonDocument(RecordToJson(*h->Load(*id, e))).toJson(), QJsonDocument(RecordToJson(expected)).toJson());

  struct Case {
    const char* level;
    const char* machine;
    int limit;
    // An empty level or machine in a case means no filter on that field.
    std::vector<double> scores;  // newest first
  };
  // Stored in the order 82.5 (Low, m1), 40.0 (Med.), 90.1 (Low, m2). Newest first gives 90.1,
  // 40.0, 82.5. A limit of 2 drops the oldest, "Low" drops 40.0, "Low" with m1 leaves 82.5 alone,
  // and "High" matches nothing.
  const Case cases[] = {{"", "", 10, {90.1, 40.0, 82.5}},
                        {"", "", 2, {90.1, 40.0}},
                        {"Low", "", 10, {90.1, 82.5}},
                        {"Low", "m1", 10, {82.5}},
                        {"High", "", 10, {}}};
  for (const Case& c : cases) {
    std::vector<double> scores;
    // The machine filter takes a MachineHash, not the raw machine name. An empty string means
    // unfiltered.
    const std::string hash = *c.machine ? MachineHash(c.machine) : "";
    for (const HistoryEntry& entry : h->List(c.limit, e, c.level, hash)) scores.push_back(entry.scoreFps);
    EXPECT_FALSE(e) << e.message;
    EXPECT_EQ(scores, c.scores) << c.level << " " << c.machine << " " << c.limit;
  }
  const auto newest = h->List(1, e);
  ASSERT_EQ(newest.size(), 1u);
  // The newest row is the m2 sample, and the listing gives its hash, not its name.
  EXPECT_EQ(newest[0].machineHash, MachineHash("m2"));

  // A record without a load curve keeps none.
  ResultRecord noFit = Sample();
  noFit.loadCurve.reset();
  const auto noFitId = h->Store(noFit, e);
  ASSERT_TRUE(noFitId);
  // A record stored without a curve does not get one on Load, unlike migrated rows, whose curve is
  // rebuilt from their runs.
  EXPECT_FALSE(h->Load(*noFitId, e)->loadCurve);
}

// A file of the first schema, made with its own SQL and filled as that
// program did, reads back under the record's names with nothing lost.
// A result's facts are read back all at once as text arrays; whatever a
// fact's text holds, it comes back as stored, in its order, with each name.
TEST_F(History, FactTextsComeBackAsStored) {
  HistoryError e;
  auto h = Open(e);
  ASSERT_TRUE(h) << e.message;
  // These texts hold quotes, backslashes, escape-like sequences, brackets and commas, control
  // characters, multibyte UTF-8 and a single space. Each could break a text-array encoding that
  // does not escape properly.
  const std::vector<std::string> texts = {
      "quote \" and backslash \\",
      "\\u0041 written out, [\"a\",\"b\"] and , ]",
      "controls \x01 \x1f \t \n \r \b \f end",
      "Gr\xC3\xA4" "fik \xE2\x80\x94 \xF0\x9F\x98\x80 \xEF\xBB\xBF",
      " ",
      "x"};
  ResultRecord r = Sample();
  r.machine.clear();
  // Out of the table's order, so no name is found at its own place.
  const char* names[] = {"gpuName", "processorName", "boardModel", "osDescription", "chipset", "displayDriver"};
  for (std::size_t i = 0; i < texts.size(); ++i) r.machine.push_back({names[i], texts[i]});
  // Index 4 would have held the single space. It is stored as monostate, the unknown value, and
  // must come back as monostate.
  r.machine[4].value = std::monostate{};  // a blank text is unknown
  const auto id = h->Store(r, e);
  ASSERT_TRUE(id) << e.message;
  ResultRecord bare = Sample("Med.");
  bare.machine.clear();
  // The bare record is stored second, so it is the newest. Records lists newest first, which puts
  // it at all[0] with no facts.
  ASSERT_TRUE(h->Store(bare, e)) << e.message;

  const std::vector<ResultRecord> all = h->Records(10, e);
  ASSERT_FALSE(e) << e.message;
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].machine.empty());
  ASSERT_EQ(all[1].machine.size(), r.machine.size());
  // Keys and values are compared index by index, so the stored order must survive as well as the
  // contents.
  for (std::size_t i = 0; i < r.machine.size(); ++i) {
    EXPECT_EQ(all[1].machine[i].key, r.machine[i].key);
    EXPECT_EQ(all[1].machine[i].value, r.machine[i].value) << r.machine[i].key;
  }
}

TEST_F(History, FirstSchemaMigratesWithNothingLost) {
  HistoryError e;
  // Only the version 1 migration is kept, so the file is created in the first schema and nothing
  // newer.
  const std::vector<HistoryMigration> first(ResultHistory::Migrations().begin(), ResultHistory::Migrations().begin() + 1);
  ASSERT_EQ(first.back().version, 1);
  ASSERT_TRUE(ResultHistory::Open(File(), e, 2000, first)) << e.message;
  {
    // A separate named QSQLITE connection inserts rows with positional VALUES, in the exact column
    // layout of the first schema.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("first-schema"));
    db.setDatabaseName(QString::fromStdString(File().string()));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (const char* sql : {
             "INSERT INTO results VALUES (1, '2026-12-01T10:00:00Z', 'Low', 4.6, '4.6', 0, 1.91, 'llvmpipe',"
             " '4.5 Mesa', 'headless', 640, 480, 'nice 0', 'v1.40a', 'a1b2c3-machine-id')",
             "INSERT INTO results VALUES (2, '2026-12-01T11:00:00Z', 'Low', 0.7, '0.7', 1, NULL, 'llvmpipe',"
             " '4.5 Mesa', 'window', 381, 242, 'Normal', 'v1.40a', 'a1b2c3-machine-id')",
             "INSERT INTO runs VALUES (1, 0, 64, '64-80', 8.0, 56, 7.9, 126.0, 6.1, 6.1, 164.0, 0.1)",
             "INSERT INTO runs VALUES (1, 1, 96, '96-40', 4.0, 0, 0, 0, 0, 0, 0, 0)",
             "INSERT INTO runs VALUES (1, 2, 128, '128-20', 2.0, 14, 2.0, 500.0, 1.9, 1.9, 520.0, 0.05)",
             "INSERT INTO flags VALUES (1, 0, 'software-renderer', 'Software renderer', 'the score measures the processor')",
             "INSERT INTO facts VALUES (1, 0, 'cpu', 'llvmpipe, 600/** MHz')",
             "INSERT INTO facts VALUES (1, 1, 'memory', 'DDR4-1600 (3200) MHz, 8192 MByte, 64-bit Bus')",
             "INSERT INTO facts VALUES (1, 2, 'os', 'Debian 12 , SP0 , 64bit , Desktop system')",
             "INSERT INTO facts VALUES (1, 3, 'coreSpeed', '2100')",
             "INSERT INTO facts VALUES (1, 4, 'memoryBandwidth', 'PC4-25600')",
             "INSERT INTO facts VALUES (1, 5, 'isWow64', '1')",
             "INSERT INTO facts VALUES (1, 6, 'fsbClock', '**')",
             "INSERT INTO facts VALUES (1, 7, 'windowsName', 'Debian 12')"})
      ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << sql << ": " << q.lastError().text().toStdString();
  }
  // removeDatabase is called after the block has destroyed db and q, so no handle to the
  // connection is still alive.
  QSqlDatabase::removeDatabase(QStringLiteral("first-schema"));

  // Opening with the full migration list upgrades the version 1 file in place.
  auto h = Open(e);
  ASSERT_TRUE(h) << e.message;
  EXPECT_EQ(h->SchemaVersion(), ResultHistory::Migrations().back().version);
  const auto r = h->Load(1, e);
  ASSERT_TRUE(r) << e.message;
  EXPECT_EQ(r->timeUtc, "2026-12-01T10:00:00Z");
  EXPECT_DOUBLE_EQ(r->scoreFps, 4.6);
  EXPECT_EQ(r->canvas.widthPx, 640);
  EXPECT_EQ(r->priority, "nice 0");
  // Only the hash of the stored machine id survives the upgrade, which is why the listing below
  // can filter the migrated rows by hash.
  EXPECT_EQ(r->machineHash, MachineHash("a1b2c3-machine-id"));  // the id itself is gone
  ASSERT_EQ(r->runs.size(), 3u);
  EXPECT_EQ(r->runs[0].runLineEntry, "64-80");
  EXPECT_DOUBLE_EQ(r->runs[0].countedFrames, 56);
  EXPECT_DOUBLE_EQ(r->runs[0].stats.meanFps, 7.9);
  EXPECT_EQ(r->runs[0].stats.low1Frames, 1);
  EXPECT_DOUBLE_EQ(r->runs[1].countedFrames, 28);  // no frame times: the run line's 4.0 FPS over 7 s
  EXPECT_EQ(r->runs[1].stats.frames, 0);
  ASSERT_EQ(r->flags.size(), 1u);
  ASSERT_TRUE(r->loadCurve);  // made again from the stored runs that have frame times
  // An absent key yields the text "missing", so a failed expectation prints a readable value
  // instead of reading past the vector.
  const auto fact = [&](const char* key) -> FactValue {
    for (const MachineFact& f : r->machine)
      if (f.key == key) return f.value;
    return std::string("missing");
  };
  EXPECT_EQ(fact("gpuName"), FactValue(std::string("llvmpipe")));
  // The old 'cpu' text is split into the name before the comma and a core clock of 600. Its "**"
  // part becomes unknown, as the shader clock line below expects.
  EXPECT_EQ(fact("gpuCoreClockMhz"), FactValue(std::int64_t{600}));
  EXPECT_EQ(fact("gpuShaderClockMhz"), FactValue());
  // The 'memory' text becomes a type, an effective clock of 3200 taken from the parentheses, and a
  // bus width of 64.
  EXPECT_EQ(fact("gpuMemoryType"), FactValue(std::string("DDR4")));
  EXPECT_EQ(fact("gpuMemoryEffectiveClockMhz"), FactValue(std::int64_t{3200}));
  EXPECT_EQ(fact("gpuMemoryBusWidthBits"), FactValue(std::int64_t{64}));
  EXPECT_EQ(fact("osDescription"), FactValue(std::string("Debian 12 , SP0 , 64bit , Desktop system")));
  EXPECT_EQ(fact("processorCoreSpeedMhz"), FactValue(std::int64_t{2100}));
  EXPECT_EQ(fact("memoryModuleRating"), FactValue(std::string("PC4-25600")));
  // The old 'isWow64' value of '1' becomes the boolean true, and fsbClock's '**' becomes an
  // unknown bus clock.
  EXPECT_EQ(fact("os64Bit"), FactValue(true));
  EXPECT_EQ(fact("busClockMhz"), FactValue());
  const auto failed = h->Load(2, e);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->failed);
  EXPECT_FALSE(failed->loadCurve);
  EXPECT_TRUE(failed->runs.empty());
  // Row 2 had failed set and a NULL score with no runs. It loads as failed, with no runs and no
  // curve, and keeps its canvas kind.
  EXPECT_EQ(failed->canvas.kind, "window");
  // The migrated rows list by machine like new ones.
  EXPECT_EQ(h->List(10, e, "Low", MachineHash("a1b2c3-machine-id")).size(), 2u);
  // The summary's own lines stay in the file, unread by the record.
  h.reset();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("after"));
    db.setDatabaseName(QString::fromStdString(File().string()));
    ASSERT_TRUE(db.open());
    QSqlQuery left(db);
    // The three old rows that were split into new facts are still present: the upgrade adds new
    // rows beside them and deletes none.
    ASSERT_TRUE(left.exec(QStringLiteral("SELECT COUNT(*) FROM facts WHERE name IN ('cpu', 'memory', 'windowsName')")));
    ASSERT_TRUE(left.next());
    EXPECT_EQ(left.value(0).toInt(), 3);
  }
  QSqlDatabase::removeDatabase(QStringLiteral("after"));
}

// A file of the schema before shares were noted keeps its results, then notes
// one share per server; sharing again ("stored already") keeps the first key.
TEST_F(History, SharesArePerServerAndKeepTheFirstDeletionKey) {
  HistoryError e;
  // Versions 1 and 2 only, giving a file from before shares were recorded.
  const std::vector<HistoryMigration> before(ResultHistory::Migrations().begin(), ResultHistory::Migrations().begin() + 2);
  ASSERT_EQ(before.back().version, 2);
  std::optional<std::int64_t> id;
  {
    // The old-schema handle is closed at the end of its block, before the full list upgrades the
    // file.
    auto old = ResultHistory::Open(File(), e, 2000, before);
    ASSERT_TRUE(old) << e.message;
    id = old->Store(Sample(), e);
    ASSERT_TRUE(id) << e.message;
  }
  auto h = Open(e);
  ASSERT_TRUE(h) << e.message;
  ResultRecord expected = Sample();
  expected.historyId = *id;
  EXPECT_EQ(QJsonDocument(RecordToJson(*h->Load(*id, e))).toJson(), QJsonDocument(RecordToJson(expected)).toJson());
  // Upgraded rows start with no shares.
  EXPECT_TRUE(h->Shares(*id, e).empty());

  ASSERT_TRUE(h->StoreShare(*id, {"http://127.0.0.1:8080", 7, "http://127.0.0.1:8080/r/7", "key-1", "2026-12-13T10:00:00Z"}, e))
      << e.message;
  // This is the same server again with an empty key, so no second row is added and "key-1" stays.
  ASSERT_TRUE(h->StoreShare(*id, {"http://127.0.0.1:8080", 7, "http://127.0.0.1:8080/r/7", "", "2026-12-13T10:05:00Z"}, e));
  ASSERT_TRUE(h->StoreShare(*id, {"http://lab:9000", 3, "http://lab:9000/r/3", "key-2", "2026-12-13T11:00:00Z"}, e));
  const std::vector<SharedResult> shares = h->Shares(*id, e);
  // Two rows, one per server, listed in the order they were first stored.
  ASSERT_EQ(shares.size(), 2u) << e.message;
  EXPECT_EQ(shares[0].server, "http://127.0.0.1:8080");
  EXPECT_EQ(shares[0].remoteId, 7);
  EXPECT_EQ(shares[0].deleteKey, "key-1");
  EXPECT_EQ(shares[1].url, "http://lab:9000/r/3");
  EXPECT_EQ(shares[1].deleteKey, "key-2");
  // The result id does not exist, so StoreShare fails and sets e instead of storing a share with
  // no result.
  EXPECT_FALSE(h->StoreShare(*id + 100, {"http://127.0.0.1:8080", 8, "u", "k", "t"}, e));  // no such result
  EXPECT_TRUE(e);
}

TEST_F(History, DeletedFileGivesAFreshOneAndReopeningKeepsData) {
  HistoryError e;
  {
    auto h = Open(e);
    ASSERT_TRUE(h && h->Store(Sample(), e));
  }
  {
    auto h = Open(e);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->List(10, e).size(), 1u);
  }
  // With the file removed, the next Open creates an empty history rather than failing.
  std::filesystem::remove(File());
  auto h = Open(e);
  ASSERT_TRUE(h) << e.message;
  EXPECT_TRUE(h->List(10, e).empty());
  EXPECT_TRUE(h->Store(Sample(), e));
}

TEST_F(History, MigrationsRunOnceAndAFailedOneChangesNothing) {
  HistoryError e;
  std::vector<HistoryMigration> migrations = ResultHistory::Migrations();
  {
    auto h = ResultHistory::Open(File(), e, 2000, migrations);
    ASSERT_TRUE(h && h->Store(Sample(), e));
  }
  const int current = migrations.back().version;
  // A later version that fails half-way leaves the file as it was.
  auto broken = migrations;
  // The first statement would succeed and the second fails. The good migration below adds the same
  // column, and it could only succeed if this one's ALTER had been rolled back.
  broken.push_back({current + 1, {"ALTER TABLE results ADD COLUMN note TEXT", "THIS IS NOT SQL"}});
  EXPECT_FALSE(ResultHistory::Open(File(), e, 2000, broken));
  EXPECT_EQ(e.kind, HistoryErrorKind::Other);
  {
    auto h = ResultHistory::Open(File(), e, 2000, migrations);
    ASSERT_TRUE(h) << e.message;
    EXPECT_EQ(h->SchemaVersion(), current);
    EXPECT_EQ(h->List(10, e).size(), 1u);
  }
  // A good one runs once: a second opening would fail on the duplicate column.
  auto next = migrations;
  next.push_back({current + 1, {"ALTER TABLE results ADD COLUMN note TEXT"}});
  // The second pass reopens a file already at current + 1, so the migration is skipped. Running it
  // again would fail on the duplicate column.
  for (int i = 0; i < 2; ++i) {
    auto h = ResultHistory::Open(File(), e, 2000, next);
    ASSERT_TRUE(h) << i << ": " << e.message;
    EXPECT_EQ(h->SchemaVersion(), current + 1);
    EXPECT_EQ(h->List(10, e).size(), 1u);
  }
  // This program meets a file of that newer version.
  EXPECT_FALSE(ResultHistory::Open(File(), e, 2000, migrations));
  EXPECT_EQ(e.kind, HistoryErrorKind::NewerSchema);
  EXPECT_NE(e.message.find(File().string()), std::string::npos);
}

TEST_F(History, DamagedFilesAndFoldersInTheWay) {
  HistoryError e;
  std::filesystem::create_directories(File().parent_path());
  {
    std::ofstream out(File(), std::ios::binary);
    // The header is not a SQLite header, so opening fails as Corrupt, with "damaged" and the path
    // in the message.
    out << "This is a text file, not a database.\n" << std::string(4096, 'x');
  }
  EXPECT_FALSE(Open(e));
  EXPECT_EQ(e.kind, HistoryErrorKind::Corrupt);
  EXPECT_NE(e.message.find("damaged"), std::string::npos);
  EXPECT_NE(e.message.find(File().string()), std::string::npos);

  // A real database whose pages were overwritten.
  std::filesystem::remove(File());
  {
    auto h = Open(e);
    ASSERT_TRUE(h);
    // Fifty stores make the file larger than 4096 bytes, so the overwrite below lands on pages
    // past the first.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(h->Store(Sample(), e));
  }
  {
    std::fstream io(File(), std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(4096);
    // 8192 bytes of one repeated byte, starting at offset 4096, replace whole pages after the
    // first.
    const std::string junk(8192, '\x5A');
    io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto h = Open(e);
  // The damage may show when the file opens or only on a later list, load or store. Corrupt at any
  // of these steps counts. back() is the oldest entry, because List runs newest first.
  bool damaged = !h && e.kind == HistoryErrorKind::Corrupt;
  if (h) {
    std::vector<HistoryEntry> all = h->List(1000, e);
    if (!e) h->Load(all.empty() ? 1 : all.back().id, e);
    if (!e) h->Store(Sample(), e);
    damaged = e.kind == HistoryErrorKind::Corrupt;
  }
  EXPECT_TRUE(damaged) << e.message;

  // A folder where the file should be.
  std::filesystem::remove(File());
  // A directory standing at the file's path gives CannotOpen, not Corrupt.
  std::filesystem::create_directories(File());
  EXPECT_FALSE(Open(e));
  EXPECT_EQ(e.kind, HistoryErrorKind::CannotOpen) << e.message;
}

TEST_F(History, LockedByAnotherConnection) {
  HistoryError e;
  auto h = Open(e, 100);
  ASSERT_TRUE(h);
  {
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(QString::fromStdString(File().string()));
    ASSERT_TRUE(other.open());
    QSqlQuery q(other);
    // The exclusive transaction holds the lock until ROLLBACK, so the store waits 100 ms and then
    // fails as Locked.
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    EXPECT_FALSE(h->Store(Sample(), e));
    EXPECT_EQ(e.kind, HistoryErrorKind::Locked);
    EXPECT_NE(e.message.find("locked"), std::string::npos);
    EXPECT_FALSE(e.message.empty());
    ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
    other.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("other"));
  EXPECT_TRUE(h->Store(Sample(), e)) << e.message;
  // Exactly one row, so the refused store wrote nothing that survived.
  EXPECT_EQ(h->List(10, e).size(), 1u);  // nothing half-written from the refused store
}

// What an ordinary user meets with a history they may not write. Reading
// works and changes nothing; storing says "read-only". Exit code: 10 + kind
// when opening for writing fails, 20 + kind when storing fails, 0 when stored.
int StoreAsNobody(const std::filesystem::path& file, std::size_t expectedResults) {
  // Codes 90 and 91 mean reading failed or counted wrongly. Codes 99 and 98 mean the message lacks
  // "read-only". For example, a store refused as ReadOnly returns 20 plus that kind's value.
  return AsNobody([&] {
    HistoryError e;
    {
      // The reading handle is closed in its own block before the writing Open.
      auto reading = ResultHistory::OpenForReading(file, e);
      if (!reading || reading->List(10, e).size() != expectedResults || e) return 90;
      if (reading->Records(10, e).size() != expectedResults || e) return 91;
    }
    auto h = ResultHistory::Open(file, e);
    if (!h) return e.message.find("read-only") == std::string::npos ? 99 : 10 + static_cast<int>(e.kind);
    if (h->Store(Sample(), e)) return 0;
    return e.message.find("read-only") == std::string::npos ? 98 : 20 + static_cast<int>(e.kind);
  });
}

TEST_F(History, ReadOnlyForAnOrdinaryUser) {
  HistoryError e;
  {
    auto h = Open(e);
    ASSERT_TRUE(h && h->Store(Sample(), e));
  }
  const int readOnly = static_cast<int>(HistoryErrorKind::ReadOnly);
  // The file is read-only in a folder the user may write.
  ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
  ASSERT_EQ(chmod(File().parent_path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(File().c_str(), 0444), 0);
  EXPECT_EQ(StoreAsNobody(File(), 1), 20 + readOnly);
  // Neither file nor folder writable: no journal can be made for a store, the
  // listing still reads, and the file stays as it was.
  ASSERT_EQ(chmod(File().parent_path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(File().c_str(), 0644), 0);
  const std::string before = Bytes(File());
  EXPECT_EQ(StoreAsNobody(File(), 1), 20 + readOnly);
  EXPECT_EQ(Bytes(File()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File().parent_path()), {}), 1);
  // Root, as the owner, still stores.
  auto h = Open(e);
  ASSERT_TRUE(h) << e.message;
  EXPECT_EQ(h->List(10, e).size(), 1u);
}

// The file keeps the deletion keys of shared results: another user reads
// none of it, whether the file is new or was left readable by an earlier build.
TEST_F(History, OnlyItsUserReadsIt) {
  // Returns the permission bits, or -1 when stat fails.
  const auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  const std::filesystem::path file = File(), folder = file.parent_path();
  // These are SQLite's write-ahead log and shared-memory companions, named after the file.
  const std::string wal = file.string() + "-wal", shm = file.string() + "-shm";
  ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
  struct Case {
    const char* name;
    bool earlierBuild;  // a 0644 file in a 0755 folder, with leftover companions
  };
  for (const Case& c : {Case{"new", false}, Case{"left readable", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    if (c.earlierBuild) {
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      // OtherProgram creates a real database, and the two companion files are made empty beside
      // it. All three are then opened up to 0644, as described above.
      ASSERT_TRUE(OtherProgram(file, {"CREATE TABLE t (a)"}));
      for (const std::string& companion : {wal, shm}) std::ofstream(companion).flush();
      for (const std::string& path : {file.string(), wal, shm}) ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
    HistoryError e;
    {
      auto h = Open(e);
      ASSERT_TRUE(h) << e.message;
      ASSERT_TRUE(h->Store(Sample(), e)) << e.message;
      ASSERT_TRUE(h->StoreShare(1, {"http://127.0.0.1:8080", 7, "http://127.0.0.1:8080/r/7", "secret-key", "now"}, e));
    }
    // Whatever mode the file had, opening it for writing leaves it at 0600.
    EXPECT_EQ(mode(file), 0600);
    if (c.earlierBuild) {
      EXPECT_EQ(mode(wal), 0600);
      EXPECT_EQ(mode(shm), 0600);
      EXPECT_EQ(mode(folder), 0755);  // a folder it did not make stays as it is
    } else {
      // A folder that Open created itself is made 0700.
      EXPECT_EQ(mode(folder), 0700);
      ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // so that only the file's own mode stands in the way
    }
    EXPECT_EQ(AsNobody([&] {
                // The other user must be refused with EACCES on a raw open. OpenForReading must
                // then fail and report an error.
                if (open(file.c_str(), O_RDONLY) >= 0 || errno != EACCES) return 1;
                HistoryError readError;
                if (ResultHistory::OpenForReading(file, readError) || !readError) return 2;
                return 0;
              }),
              0);
  }
}

TEST_F(History, ReadingMakesNothing) {
  HistoryError e;
  // The file and its "sub" folder do not exist yet.
  auto h = ResultHistory::OpenForReading(File(), e);
  ASSERT_TRUE(h) << e.message;
  // A missing file reads as an empty history without an error. Store still fails as ReadOnly, and
  // the last line shows reading created no folder.
  EXPECT_TRUE(h->List(10, e).empty());
  EXPECT_TRUE(h->Records(10, e).empty());
  EXPECT_FALSE(h->Load(999, e));
  EXPECT_FALSE(e) << e.message;
  EXPECT_FALSE(h->Store(Sample(), e));
  EXPECT_EQ(e.kind, HistoryErrorKind::ReadOnly);
  EXPECT_FALSE(std::filesystem::exists(File().parent_path()));
}

// Paths no program can open must come back as an error, never an exception.
TEST_F(History, UnreachablePathsAreErrors) {
  const std::filesystem::path root(dir_.path().toStdString());
  std::filesystem::create_directory(root / "loop");
  // a and b point at each other, so resolving either ends in a symlink loop.
  std::filesystem::create_symlink(root / "loop/a", root / "loop/b");
  std::filesystem::create_symlink(root / "loop/b", root / "loop/a");
  std::filesystem::create_directories(root / "shut/lumbrix2");
  ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
  // "shut" is closed to everyone but its owner, so the other user cannot reach anything under it.
  ASSERT_EQ(chmod((root / "shut").c_str(), 0700), 0);
  const int cannotOpen = static_cast<int>(HistoryErrorKind::CannotOpen);
  for (const std::filesystem::path& file :
       {root / "loop/a", root / "loop/a/results.sqlite", root / "shut/lumbrix2/results.sqlite"}) {
    const int code = AsNobody([&] {
      HistoryError e;
      // Open must fail and name the path. OpenForReading must then fail with the same kind, which
      // for every path here must be CannotOpen.
      if (ResultHistory::Open(file, e) || e.message.find(file.string()) == std::string::npos) return 90;
      const int writing = static_cast<int>(e.kind);
      if (ResultHistory::OpenForReading(file, e)) return 91;
      return writing == static_cast<int>(e.kind) ? writing : 92;
    });
    EXPECT_EQ(code, cannotOpen) << file;
  }
}

TEST_F(History, NewerSchemaIsLeftByteForByte) {
  const int newer = ResultHistory::Migrations().back().version + 1;
  std::filesystem::create_directories(File().parent_path());
  // Another program's file in the default journal mode, which a switch to the log would rewrite.
  const std::string version = "PRAGMA user_version = " + std::to_string(newer);
  ASSERT_TRUE(OtherProgram(File(), {"CREATE TABLE results (id INTEGER PRIMARY KEY, what TEXT)",
                                    "INSERT INTO results (what) VALUES ('kept')", version.c_str()}));
  const std::string before = Bytes(File());
  HistoryError e;
  EXPECT_FALSE(Open(e));
  EXPECT_EQ(e.kind, HistoryErrorKind::NewerSchema);
  EXPECT_FALSE(ResultHistory::OpenForReading(File(), e));
  EXPECT_EQ(e.kind, HistoryErrorKind::NewerSchema);
  // Neither open changed the bytes or added a companion file, so the refusal comes before any
  // journal mode change.
  EXPECT_EQ(Bytes(File()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File().parent_path()), {}), 1);
}

TEST_F(History, OlderSchemaIsReadThroughAMigratedCopy) {
  HistoryError e;
  {
    auto h = Open(e);
    ASSERT_TRUE(h && h->Store(Sample(), e));
  }
  const std::string before = Bytes(File());
  auto next = ResultHistory::Migrations();
  next.push_back({next.back().version + 1, {"ALTER TABLE results ADD COLUMN note TEXT"}});
  for (int i = 0; i < 2; ++i) {
    // Reading with a longer migration list reports the newer version while File() stays the
    // original path. The unchanged bytes afterwards show the upgrade ran on a copy, twice over.
    auto h = ResultHistory::OpenForReading(File(), e, 2000, next);
    ASSERT_TRUE(h) << e.message;
    EXPECT_EQ(h->SchemaVersion(), next.back().version);
    EXPECT_EQ(h->File(), File());
    const auto records = h->Records(10, e);
    ASSERT_EQ(records.size(), 1u) << e.message;
    EXPECT_EQ(records[0].runs.size(), 2u);
  }
  EXPECT_EQ(Bytes(File()), before);
}

// Several programs meeting a fresh file: each finds it made or makes it, none
// fails. Children start together on a closed pipe; a bounded number of rounds.
TEST_F(History, FirstUseByProgramsTogether) {
  constexpr int kRounds = 12, kPrograms = 3;
  for (int round = 0; round < kRounds; ++round) {
    const std::filesystem::path file = File().parent_path() / ("round" + std::to_string(round)) / "results.sqlite";
    // Each child blocks in read until every write end of the pipe is closed. The parent closes
    // both ends after forking all the children, so they all see end-of-file and start together.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kPrograms; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        // A child must close its own copy of the write end, or its read would never see
        // end-of-file.
        close(gate[1]);
        char byte;
        while (read(gate[0], &byte, 1) > 0) {
        }
        HistoryError e;
        auto h = ResultHistory::Open(file, e, 10000);
        const bool stored = h && h->Store(Sample(), e);
        if (!stored) std::fprintf(stderr, "round %d: %s\n", round, e.message.c_str());
        h.reset();
        // _exit ends the child without running destructors or exit handlers copied from the
        // parent's state.
        _exit(stored ? 0 : 1);
      }
      ASSERT_GT(child, 0);
      children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    HistoryError e;
    auto h = ResultHistory::OpenForReading(file, e);
    ASSERT_TRUE(h) << e.message;
    // Every child stored once, so the fresh file holds exactly kPrograms rows.
    EXPECT_EQ(h->List(10, e).size(), static_cast<std::size_t>(kPrograms)) << "round " << round;
  }
}

TEST_F(History, FullDiskIsSaid) {
  HistoryError e;
  auto h = Open(e);
  ASSERT_TRUE(h && h->Store(Sample(), e));
  // The page count read through a second connection becomes the cap, so any store that needs more
  // pages fails.
  const std::optional<int> pages = OtherProgram(File(), {"PRAGMA page_count"});
  ASSERT_TRUE(pages);
  h->LimitPages(*pages);
  ResultRecord big = Sample();
  big.flags.push_back({"note", "Note", std::string(64 * 1024, 'x')});
  // A 64 KiB flag text needs new pages past the cap, so the store fails as DiskFull with "full" in
  // the message. The one earlier row is left intact.
  EXPECT_FALSE(h->Store(big, e));
  EXPECT_EQ(e.kind, HistoryErrorKind::DiskFull) << e.message;
  EXPECT_NE(e.message.find("full"), std::string::npos);
  EXPECT_EQ(h->List(10, e).size(), 1u);
}

TEST_F(History, WholeRecordsByLevelMachineAndLimit) {
  HistoryError e;
  auto h = Open(e);
  ASSERT_TRUE(h);
  // This record differs from the samples: it has one run, no flags and a single fact, so each
  // count below shows which record came back.
  ResultRecord other = Sample("Med.", 40.0, "m2");
  other.runs.resize(1);
  other.flags.clear();
  other.machine = {{"osDescription", std::string("Debian")}};
  ASSERT_TRUE(h->Store(Sample(), e));
  ASSERT_TRUE(h->Store(other, e));
  ASSERT_TRUE(h->Store(Sample("Low", 90.1), e));
  struct Case {
    const char* level;
    const char* machine;
    int limit;
    std::vector<double> scores;
    std::vector<std::size_t> runs, flags, facts;
  };
  // The default sample has 2 runs, 1 flag and 4 facts. Newest first, the rows are 90.1, 40.0 and
  // 82.5. "Low" with m1 and a limit of 1 keeps only the newer 90.1 row.
  const Case cases[] = {{"", "", 10, {90.1, 40.0, 82.5}, {2, 1, 2}, {1, 0, 1}, {4, 1, 4}},
                        {"", "", 2, {90.1, 40.0}, {2, 1}, {1, 0}, {4, 1}},
                        {"Med.", "", 10, {40.0}, {1}, {0}, {1}},
                        {"Low", "m1", 1, {90.1}, {2}, {1}, {4}},
                        {"High", "", 10, {}, {}, {}, {}}};
  for (const Case& c : cases) {
    Case got{c.level, c.machine, c.limit, {}, {}, {}, {}};
    const std::string machineHash = *c.machine ? MachineHash(c.machine) : std::string();
    for (const ResultRecord& r : h->Records(c.limit, e, c.level, machineHash)) {
      got.scores.push_back(r.scoreFps);
      got.runs.push_back(r.runs.size());
      got.flags.push_back(r.flags.size());
      got.facts.push_back(r.machine.size());
    }
    EXPECT_FALSE(e) << e.message;
    EXPECT_EQ(got.scores, c.scores) << c.level << " " << c.limit;
    EXPECT_EQ(got.runs, c.runs) << c.level << " " << c.limit;
    EXPECT_EQ(got.flags, c.flags) << c.level << " " << c.limit;
    EXPECT_EQ(got.facts, c.facts) << c.level << " " << c.limit;
  }
  const auto whole = h->Records(1, e, "Med.");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].machine[0].value, FactValue(std::string("Debian")));
  // The "Med." record kept only its first run, and that run's entry comes back in full.
  EXPECT_EQ(whole[0].runs[0].runLineEntry, "64-652");
}

}  // namespace
}  // namespace lumbrix
