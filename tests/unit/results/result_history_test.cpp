#include "results/result_history.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "history_fixture.h"

namespace lumbrix {
namespace {

using testing::AsNobody;
using testing::Bytes;
using testing::OtherProgram;
using testing::Sample;

class History : public ::testing::Test {
protected:
  QTemporaryDir dir_;
  std::filesystem::path File() const { return std::filesystem::path(dir_.path().toStdString()) / "sub" / "results.sqlite"; }
  std::unique_ptr<ResultHistory> Open(HistoryError& e, int busyMs = 2000) { return ResultHistory::Open(File(), e, busyMs); }
};

TEST_F(History, StoresListsAndLoadsEverything) {
  HistoryError e;
  auto h = Open(e);
  ASSERT_TRUE(h) << e.message;  // the folder is made too
  EXPECT_EQ(h->SchemaVersion(), ResultHistory::Migrations().back().version);
  const LevelRecord r = Sample();
  const auto id = h->Store(r, e);
  ASSERT_TRUE(id) << e.message;
  ASSERT_TRUE(h->Store(Sample("Med.", "40.0"), e));
  ASSERT_TRUE(h->Store(Sample("Low", "90.1", "m2"), e));

  const auto back = h->Load(*id, e);
  ASSERT_TRUE(back) << e.message;
  EXPECT_EQ(back->id, *id);
  EXPECT_EQ(back->time, r.time);
  EXPECT_EQ(back->scoreText, "82.5");
  EXPECT_EQ(back->exponent, r.exponent);
  EXPECT_EQ(back->renderer, r.renderer);
  EXPECT_EQ(back->glVersion, r.glVersion);
  EXPECT_EQ(back->canvasKind, "window");
  EXPECT_EQ(back->canvasWidth, 371);
  EXPECT_EQ(back->priority, "Normal");
  EXPECT_EQ(back->programVersion, "v1.40a");
  ASSERT_EQ(back->runs.size(), 2u);
  EXPECT_EQ(back->runs[1].entry, "96-301");
  EXPECT_EQ(back->runs[1].stats.frames, 211);
  EXPECT_DOUBLE_EQ(back->runs[1].stats.low1Fps, 22.0);
  EXPECT_DOUBLE_EQ(back->runs[0].stats.frameTimeCv, 0.081);
  ASSERT_EQ(back->flags.size(), 1u);
  EXPECT_EQ(back->flags[0].text, "the score measures the processor");
  ASSERT_EQ(back->facts.size(), 3u);
  EXPECT_EQ(back->facts[0].value, r.facts[0].value);  // UTF-8 kept
  EXPECT_EQ(back->facts[2].value, "");
  EXPECT_FALSE(h->Load(*id + 100, e));
  EXPECT_FALSE(e);

  struct Case {
    const char* level;
    const char* machine;
    int limit;
    std::vector<std::string> scores;  // newest first
  };
  const Case cases[] = {{"", "", 10, {"90.1", "40.0", "82.5"}},
                        {"", "", 2, {"90.1", "40.0"}},
                        {"Low", "", 10, {"90.1", "82.5"}},
                        {"Low", "m1", 10, {"82.5"}},
                        {"High", "", 10, {}}};
  for (const Case& c : cases) {
    std::vector<std::string> scores;
    for (const HistoryEntry& entry : h->List(c.limit, e, c.level, c.machine)) scores.push_back(entry.scoreText);
    EXPECT_FALSE(e) << e.message;
    EXPECT_EQ(scores, c.scores) << c.level << " " << c.machine << " " << c.limit;
  }
  const auto newest = h->List(1, e);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_DOUBLE_EQ(newest[0].score, 90.1);
  EXPECT_EQ(newest[0].machine, "m2");

  // A record without an exponent keeps none.
  LevelRecord noFit = Sample();
  noFit.exponent.reset();
  const auto noFitId = h->Store(noFit, e);
  ASSERT_TRUE(noFitId);
  EXPECT_FALSE(h->Load(*noFitId, e)->exponent);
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
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(h->Store(Sample(), e));
  }
  {
    std::fstream io(File(), std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(4096);
    const std::string junk(8192, '\x5A');
    io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto h = Open(e);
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
  EXPECT_EQ(h->List(10, e).size(), 1u);  // nothing half-written from the refused store
}

// What an ordinary user meets with a history they may not write. Reading
// works and changes nothing; storing says "read-only". Exit code: 10 + kind
// when opening for writing fails, 20 + kind when storing fails, 0 when stored.
int StoreAsNobody(const std::filesystem::path& file, std::size_t expectedResults) {
  return AsNobody([&] {
    HistoryError e;
    {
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

TEST_F(History, ReadingMakesNothing) {
  HistoryError e;
  auto h = ResultHistory::OpenForReading(File(), e);
  ASSERT_TRUE(h) << e.message;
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
  std::filesystem::create_symlink(root / "loop/a", root / "loop/b");
  std::filesystem::create_symlink(root / "loop/b", root / "loop/a");
  std::filesystem::create_directories(root / "shut/lumbrix2");
  ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
  ASSERT_EQ(chmod((root / "shut").c_str(), 0700), 0);
  const int cannotOpen = static_cast<int>(HistoryErrorKind::CannotOpen);
  for (const std::filesystem::path& file :
       {root / "loop/a", root / "loop/a/results.sqlite", root / "shut/lumbrix2/results.sqlite"}) {
    const int code = AsNobody([&] {
      HistoryError e;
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
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kPrograms; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        close(gate[1]);
        char byte;
        while (read(gate[0], &byte, 1) > 0) {
        }
        HistoryError e;
        auto h = ResultHistory::Open(file, e, 10000);
        const bool stored = h && h->Store(Sample(), e);
        if (!stored) std::fprintf(stderr, "round %d: %s\n", round, e.message.c_str());
        h.reset();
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
    EXPECT_EQ(h->List(10, e).size(), static_cast<std::size_t>(kPrograms)) << "round " << round;
  }
}

TEST_F(History, FullDiskIsSaid) {
  HistoryError e;
  auto h = Open(e);
  ASSERT_TRUE(h && h->Store(Sample(), e));
  const std::optional<int> pages = OtherProgram(File(), {"PRAGMA page_count"});
  ASSERT_TRUE(pages);
  h->LimitPages(*pages);
  LevelRecord big = Sample();
  big.facts.push_back({"note", std::string(64 * 1024, 'x')});
  EXPECT_FALSE(h->Store(big, e));
  EXPECT_EQ(e.kind, HistoryErrorKind::DiskFull) << e.message;
  EXPECT_NE(e.message.find("full"), std::string::npos);
  EXPECT_EQ(h->List(10, e).size(), 1u);
}

TEST_F(History, WholeRecordsByLevelMachineAndLimit) {
  HistoryError e;
  auto h = Open(e);
  ASSERT_TRUE(h);
  LevelRecord other = Sample("Med.", "40.0", "m2");
  other.runs.resize(1);
  other.flags.clear();
  other.facts = {{"os", "Debian"}};
  ASSERT_TRUE(h->Store(Sample(), e));
  ASSERT_TRUE(h->Store(other, e));
  ASSERT_TRUE(h->Store(Sample("Low", "90.1"), e));
  struct Case {
    const char* level;
    const char* machine;
    int limit;
    std::vector<std::string> scores;
    std::vector<std::size_t> runs, flags, facts;
  };
  const Case cases[] = {{"", "", 10, {"90.1", "40.0", "82.5"}, {2, 1, 2}, {1, 0, 1}, {3, 1, 3}},
                        {"", "", 2, {"90.1", "40.0"}, {2, 1}, {1, 0}, {3, 1}},
                        {"Med.", "", 10, {"40.0"}, {1}, {0}, {1}},
                        {"Low", "m1", 1, {"90.1"}, {2}, {1}, {3}},
                        {"High", "", 10, {}, {}, {}, {}}};
  for (const Case& c : cases) {
    Case got{c.level, c.machine, c.limit, {}, {}, {}, {}};
    for (const LevelRecord& r : h->Records(c.limit, e, c.level, c.machine)) {
      got.scores.push_back(r.scoreText);
      got.runs.push_back(r.runs.size());
      got.flags.push_back(r.flags.size());
      got.facts.push_back(r.facts.size());
    }
    EXPECT_FALSE(e) << e.message;
    EXPECT_EQ(got.scores, c.scores) << c.level << " " << c.limit;
    EXPECT_EQ(got.runs, c.runs) << c.level << " " << c.limit;
    EXPECT_EQ(got.flags, c.flags) << c.level << " " << c.limit;
    EXPECT_EQ(got.facts, c.facts) << c.level << " " << c.limit;
  }
  const auto whole = h->Records(1, e, "Med.");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].facts[0].value, "Debian");
  EXPECT_EQ(whole[0].runs[0].entry, "64-652");
}

}  // namespace
}  // namespace lumbrix
