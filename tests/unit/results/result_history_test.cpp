#include "results/result_history.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace lumbrix {
namespace {

LevelRecord Sample(const std::string& level = "Low", const std::string& score = "82.5",
                   const std::string& machine = "m1") {
  LevelRecord r;
  r.time = "2026-12-13T04:34:32Z";
  r.level = level;
  r.scoreText = score;
  r.failed = false;
  r.runs = {{64, "64-652", 65.2, {455, 65.3, 15.1, 48.2, 40.1, 24.9, 0.081}},
            {96, "96-301", 30.1, {211, 30.0, 33.2, 22.0, 22.0, 45.3, 0.12}}};
  r.flags = {SoftwareRendererFlag()};
  r.exponent = 1.83;
  r.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  r.glVersion = "4.5 (Compatibility Profile) Mesa 22.3.6";
  r.facts = {{"cpu", "Intel\xC2\xAE Core\xE2\x84\xA2 i5 @ 2.4 GHz"}, {"memory", "16384 MB"}, {"coreVoltage", ""}};
  r.canvasKind = "window";
  r.canvasWidth = 371;
  r.canvasHeight = 224;
  r.priority = "Normal";
  r.programVersion = "v1.40a";
  r.machine = machine;
  return r;
}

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

// What an ordinary user meets with a history they may not write: run as nobody
// in a child. Exit code: 10 + kind when opening fails, 20 + kind when storing fails.
int StoreAsNobody(const std::filesystem::path& file, std::size_t expectedResults) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    HistoryError e;
    auto h = ResultHistory::Open(file, e);
    if (!h) _exit(e.message.find("read-only") == std::string::npos ? 99 : 10 + static_cast<int>(e.kind));
    if (h->List(10, e).size() != expectedResults) _exit(90);  // reading still works
    if (h->Store(Sample(), e)) _exit(0);
    _exit(e.message.find("read-only") == std::string::npos ? 98 : 20 + static_cast<int>(e.kind));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(History, ReadOnlyForAnOrdinaryUser) {
  HistoryError e;
  {
    auto h = Open(e);
    ASSERT_TRUE(h && h->Store(Sample(), e));
  }
  const int readOnly = static_cast<int>(HistoryErrorKind::ReadOnly);
  // The file is read-only in a folder the user may write: it still reads.
  ASSERT_EQ(chmod(dir_.path().toLocal8Bit().constData(), 0755), 0);
  ASSERT_EQ(chmod(File().parent_path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(File().c_str(), 0444), 0);
  EXPECT_EQ(StoreAsNobody(File(), 1), 20 + readOnly);
  // Neither file nor folder writable: not even the log can be opened.
  for (const auto& side : std::filesystem::directory_iterator(File().parent_path()))
    if (side.path() != File()) std::filesystem::remove(side.path());
  ASSERT_EQ(chmod(File().parent_path().c_str(), 0755), 0);
  EXPECT_EQ(StoreAsNobody(File(), 1), 10 + readOnly);
  // Root, as the owner, still stores.
  auto h = Open(e);
  ASSERT_TRUE(h) << e.message;
  EXPECT_EQ(h->List(10, e).size(), 1u);
}

}  // namespace
}  // namespace lumbrix
