#include "results/result_keeper.h"
#include "results/result_json.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include "history_fixture.h"

namespace lumbrix {
namespace {

using testing::OtherProgram;
using testing::Sample;

class Keeper : public ::testing::Test {
protected:
  QTemporaryDir dir_;
  std::filesystem::path Folder() const { return std::filesystem::path(dir_.path().toStdString()); }
  std::filesystem::path File() const { return Folder() / "lumbrix2" / "results.sqlite"; }
  ResultKeeper::Options Options(int busyMs = 2000) const { return {File(), busyMs, 0}; }

  std::size_t Count(const std::filesystem::path& file) const {
    HistoryError e;
    auto h = ResultHistory::OpenForReading(file, e);
    EXPECT_TRUE(h) << e.message;
    return h ? h->List(1000, e).size() : 0;
  }
};

// Another connection holding the write lock, as another program would.
class WriteLock {
public:
  explicit WriteLock(const std::filesystem::path& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
    db.setDatabaseName(QString::fromStdString(file.string()));
    held_ = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
  }
  ~WriteLock() {
    Release();
    QSqlDatabase::removeDatabase(kName);
  }
  bool Held() const { return held_; }
  void Release() {
    QSqlDatabase db = QSqlDatabase::database(kName, false);
    if (held_) QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    held_ = false;
    db.close();
  }

private:
  static inline const QString kName = QStringLiteral("lock");
  bool held_ = false;
};

TEST_F(Keeper, CompletesTheRecord) {
  ResultRecord r;
  ResultKeeper::Complete(r, {{"osDescription", std::string("Debian")}}, "nice 5");
  EXPECT_EQ(r.timeUtc.size(), 20u);  // "2026-12-13T04:34:32Z"
  EXPECT_EQ(r.timeUtc.back(), 'Z');
  EXPECT_EQ(r.machine.size(), 1u);
  EXPECT_EQ(r.priority, "nice 5");
  EXPECT_EQ(r.programVersion, "v1.40a");
  EXPECT_EQ(r.machineHash, ThisMachineHash());
}

TEST_F(Keeper, PathFromTheEnvironment) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::string saved = xdg ? xdg : "";
  setenv("XDG_DATA_HOME", dir_.path().toLocal8Bit().constData(), 1);
  EXPECT_EQ(ResultKeeper().File(), File());
  if (xdg) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

// The file is replaced under an open keeper: the next result goes into a new
// file at the path and says so; what was moved keeps what it had.
TEST_F(Keeper, MovedOrDeletedFileIsNoticed) {
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved" : "deleted");
    std::filesystem::remove_all(File().parent_path());
    ResultKeeper keeper(Options());
    const KeepOutcome first = keeper.Keep(Sample());
    ASSERT_TRUE(first.id) << first.message;
    EXPECT_TRUE(first.message.empty()) << first.message;
    const std::filesystem::path away = Folder() / "away.sqlite";
    if (moved) std::filesystem::rename(File(), away);
    else std::filesystem::remove(File());

    const KeepOutcome second = keeper.Keep(Sample("Med.", 40.0));
    ASSERT_TRUE(second.id) << second.message;
    EXPECT_EQ(*second.id, 1);
    EXPECT_NE(second.message.find("moved or deleted"), std::string::npos) << second.message;
    EXPECT_NE(second.message.find(File().string()), std::string::npos) << second.message;
    EXPECT_EQ(Count(File()), 1u);
    if (moved) {
      EXPECT_EQ(Count(away), 1u);
    }
    // The third goes on quietly into the new file.
    const KeepOutcome third = keeper.Keep(Sample());
    EXPECT_EQ(third.id, std::optional<std::int64_t>(2));
    EXPECT_TRUE(third.message.empty()) << third.message;
  }
}

// A lock held longer than the wait: the result is held in memory, stored at
// the next chance, in order, and the tickets say which id each one got.
TEST_F(Keeper, LongLockHoldsTheResultInMemory) {
  ResultKeeper keeper(Options(100));
  ASSERT_TRUE(keeper.Keep(Sample()).id);
  WriteLock lock(File());
  ASSERT_TRUE(lock.Held());
  const KeepOutcome a = keeper.Keep(Sample("Low", 1.0));
  EXPECT_TRUE(a.held);
  EXPECT_FALSE(a.id);
  EXPECT_NE(a.message.find("locked"), std::string::npos) << a.message;
  EXPECT_NE(a.message.find("held in memory"), std::string::npos) << a.message;
  const RetryOutcome still = keeper.Retry();
  EXPECT_TRUE(still.stored.empty());
  const KeepOutcome b = keeper.Keep(Sample("Low", 2.0));
  EXPECT_TRUE(b.held);
  EXPECT_EQ(keeper.Held(), 2u);
  EXPECT_NE(b.message.find("These 2 results"), std::string::npos) << b.message;

  lock.Release();
  const RetryOutcome retry = keeper.Retry();
  using Stored = std::vector<std::pair<std::uint64_t, std::int64_t>>;
  EXPECT_EQ(retry.stored, (Stored{{a.ticket, 2}, {b.ticket, 3}}));
  EXPECT_TRUE(retry.message.empty()) << retry.message;
  EXPECT_EQ(keeper.Held(), 0u);
  HistoryError e;
  auto h = ResultHistory::OpenForReading(File(), e);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Load(3, e)->scoreFps, 2.0);
}

// The next result is also a chance for the held ones; at the end, what is
// still held is said once.
TEST_F(Keeper, HeldResultsGoFirstOrAreGivenUpInOneMessage) {
  ResultKeeper keeper(Options(50));
  ASSERT_TRUE(keeper.Keep(Sample()).id);
  {
    WriteLock lock(File());
    ASSERT_TRUE(lock.Held());
    EXPECT_TRUE(keeper.Keep(Sample("Low", 1.0)).held);
  }
  const KeepOutcome next = keeper.Keep(Sample("Low", 2.0));
  EXPECT_EQ(next.id, std::optional<std::int64_t>(3));
  EXPECT_TRUE(next.message.empty());
  EXPECT_EQ(keeper.GiveUp(), "");

  WriteLock lock(File());
  ASSERT_TRUE(lock.Held());
  EXPECT_TRUE(keeper.Keep(Sample()).held);
  EXPECT_TRUE(keeper.Keep(Sample()).held);
  const std::string lost = keeper.GiveUp();
  EXPECT_NE(lost.find("locked"), std::string::npos) << lost;
  EXPECT_NE(lost.find("These 2 results are not in the history."), std::string::npos) << lost;
  EXPECT_EQ(keeper.Held(), 0u);
}

// A full disk is said as such; once space is freed the held result is stored.
TEST_F(Keeper, FullDiskHoldsTheResultUntilThereIsRoom) {
  ResultRecord big = Sample();
  big.flags.push_back({"note", "Note", std::string(16 * 1024, 'x')});
  {
    ResultKeeper filler(Options());
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(filler.Keep(big).id);
  }
  const std::optional<int> pages = OtherProgram(File(), {"PRAGMA page_count"});
  ASSERT_TRUE(pages);
  ResultKeeper keeper({File(), 2000, *pages});
  const KeepOutcome full = keeper.Keep(big);
  EXPECT_TRUE(full.held);
  EXPECT_NE(full.message.find("disk holding the result history is full"), std::string::npos) << full.message;

  // Another program frees room inside the file.
  ASSERT_TRUE(OtherProgram(File(), {"PRAGMA foreign_keys = ON", "DELETE FROM results WHERE id <= 15"}));
  const RetryOutcome retry = keeper.Retry();
  ASSERT_EQ(retry.stored.size(), 1u) << retry.message;
  EXPECT_EQ(retry.stored[0].first, full.ticket);
  EXPECT_EQ(keeper.Held(), 0u);
}

// Reading never makes the file or its folders; a path nobody can reach is a
// message, not an exception.
TEST_F(Keeper, ReadingMakesNothingAndBadPathsAreMessages) {
  const ResultKeeper keeper(Options());
  std::string message;
  auto h = keeper.OpenForReading(message);
  ASSERT_TRUE(h) << message;
  EXPECT_TRUE(keeper.Recent(10, "Low", "m1", message).empty());
  EXPECT_TRUE(message.empty()) << message;
  EXPECT_FALSE(std::filesystem::exists(File().parent_path()));

  std::filesystem::create_directories(Folder() / "loop");
  std::filesystem::create_symlink(Folder() / "loop/a", Folder() / "loop/b");
  std::filesystem::create_symlink(Folder() / "loop/b", Folder() / "loop/a");
  ResultKeeper looped({Folder() / "loop/a/results.sqlite", 100, 0});
  const KeepOutcome kept = looped.Keep(Sample());
  EXPECT_TRUE(kept.held);
  EXPECT_NE(kept.message.find("cannot be opened"), std::string::npos) << kept.message;
  EXPECT_FALSE(looped.OpenForReading(message));
  EXPECT_NE(message.find("cannot be opened"), std::string::npos) << message;
}

}  // namespace
}  // namespace lumbrix
