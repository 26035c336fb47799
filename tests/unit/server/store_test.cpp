// The store's write path and its schema upgrades, on SQLite and, when the test
// runs under with_postgres.sh, on PostgreSQL.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <atomic>

#include "record_fixture.h"
#include "server/api_text.h"
#include "server/record_check.h"
#include "server/service.h"
#include "server/store.h"

namespace lumbrix::server {
namespace {

using nlohmann::json;

// Fresh databases of one kind: files in a temporary folder, or databases on
// the test's PostgreSQL cluster.
class Databases {
public:
  explicit Databases(std::string kind) : kind_(std::move(kind)) {}
  bool Available() const { return kind_ == "sqlite" || !qEnvironmentVariable("LUMBRIX_TEST_DATABASE").isEmpty(); }

  std::string Fresh(const std::string& name) {
    if (kind_ == "sqlite") return (dir_.path() + "/" + QString::fromStdString(name) + ".sqlite").toStdString();
    const QString cluster = qEnvironmentVariable("LUMBRIX_TEST_DATABASE");
    {
      QSqlDatabase admin = Open(cluster.toStdString(), "admin");
      QSqlQuery q(admin);
      q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QString::fromStdString(name)));
      EXPECT_TRUE(q.exec(QStringLiteral("CREATE DATABASE %1").arg(QString::fromStdString(name))))
          << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase("admin");
    QUrl url(cluster);
    url.setPath("/" + QString::fromStdString(name));
    return url.toString().toStdString();
  }

  // A connection of the test's own, beside the store's.
  static QSqlDatabase Open(const std::string& address, const QString& connection) {
    const QString a = QString::fromStdString(address);
    QSqlDatabase db;
    if (a.startsWith("postgresql://")) {
      const QUrl url(a);
      db = QSqlDatabase::addDatabase("QPSQL", connection);
      db.setHostName(QUrlQuery(url).queryItemValue("host", QUrl::FullyDecoded));
      db.setUserName(url.userName());
      db.setDatabaseName(url.path().mid(1));
    } else {
      db = QSqlDatabase::addDatabase("QSQLITE", connection);
      db.setDatabaseName(a);
    }
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    return db;
  }

private:
  std::string kind_;
  QTemporaryDir dir_;
};

class StoreTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    if (!databases_.Available()) GTEST_SKIP() << "no PostgreSQL cluster (run under with_postgres.sh)";
  }
  Databases databases_{GetParam()};
};

NewResult Checked(const json& record) {
  const RecordCheck check = CheckRecord(record.dump());
  EXPECT_TRUE(check.ok) << check.error;
  return NewResultOf(check, "key");
}

// Equal content twice in one batch and content stored before: each stored
// once, counted once in the rank.
TEST_P(StoreTest, ABatchStoresEachContentOnceAndNamesTheStoredOne) {
  Store store(databases_.Fresh("batch"));
  json a = test::ValidRecord(1), b = test::ValidRecord(1), c = test::ValidRecord(2);
  b["historyId"] = 77;  // other content, the same score: one bucket gets two
  test::Rescore(a), test::Rescore(b), test::Rescore(c);
  const NewResult ra = Checked(a), rb = Checked(b), rc = Checked(c);
  std::optional<long long> duplicate;
  const long long storedC = store.Add(rc, &duplicate);
  ASSERT_FALSE(duplicate);

  const std::vector<long long> ids = store.AddAll({ra, rb, ra, rc});
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_GT(ids[0], storedC);
  EXPECT_GT(ids[1], storedC);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(ids[2], 0);  // the same content later in the batch
  EXPECT_EQ(ids[3], 0);  // stored before
  EXPECT_EQ(store.Count(), 3);

  EXPECT_EQ(store.Add(ra, &duplicate), 0);
  EXPECT_EQ(duplicate, ids[0]);

  const bool aFaster = ra.scoreFps > rc.scoreFps;
  const RankCounts above = store.Rank("Low", ra.scoreFps + 0.1, ra.gpu, 371, 224);
  EXPECT_EQ(above.levelTotal, 3);
  EXPECT_EQ(above.levelSlower, aFaster ? 3 : 2);
  EXPECT_EQ(above.gpuTotal, 3);
  EXPECT_EQ(above.gpuFaster, aFaster ? 0 : 1);
  const RankCounts at = store.Rank("Low", ra.scoreFps, ra.gpu, 371, 224);
  EXPECT_EQ(at.levelSlower, aFaster ? 1 : 0);
  EXPECT_EQ(at.gpuFaster, aFaster ? 0 : 1);
  const RankCounts below = store.Rank("Low", ra.scoreFps - 0.1, ra.gpu, 371, 224);
  EXPECT_EQ(below.gpuFaster, aFaster ? 2 : 3);
}

// Results as stored at schema version 2, before the list's columns: flagged
// and not, with and without a repeat's interval, another level, a package
// (no level) and a gap in the ids.
void FillVersion2(const std::string& address) {
  {
    QSqlDatabase db = Databases::Open(address, "old");
    QSqlQuery q(db);
    const auto migrations = Migrations(db.driverName() == "QPSQL" ? Dialect::PostgreSQL : Dialect::SQLite);
    ASSERT_TRUE(q.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
    for (int v = 0; v < 2; ++v) {
      for (const std::string& sql : migrations[v].statements)
        ASSERT_TRUE(q.exec(QString::fromStdString(sql))) << q.lastError().text().toStdString();
      ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(v + 1)));
    }
    for (int i = 0; i < 9; ++i) {
      json r = test::ValidRecord(i, i % 3 == 2 ? "Med." : "Low");
      r["flags"] = json::array();
      if (i % 2 == 1)
        r["flags"] = json::array({{{"name", "frame-rate-cap"}, {"title", "Frame-rate cap"}, {"text", "Capped."}},
                                  {{"name", "unsteady-machine"}, {"title", "Unsteady"}, {"text", "Busy."}}});
      if (i == 4)
        r["repeat"] = {{"count", 2}, {"historyIds", {1, 2}}, {"scoresFps", {10.0, 12.0}}, {"includedHistoryIds", {1, 2}},
                       {"excluded", json::array()}, {"meanScoreFps", 11.0}, {"standardDeviationFps", 1.4},
                       {"ci95LowFps", 10.25}, {"ci95HighFps", 11.75}, {"relativeHalfWidth", 0.07}, {"target", 0.05},
                       {"targetMet", false}};
      test::Rescore(r);
      const bool package = i == 7;
      ASSERT_TRUE(q.prepare(
          "INSERT INTO results (content_hash, delete_key_hash, received_utc, source, level, score_fps, failed,"
          " canvas_width, canvas_height, gpu, vendor, driver, renderer, os, compare_key, record)"
          " VALUES (?, 'k', '2026-12-01T00:00:00Z', ?, ?, ?, 0, ?, ?, 'llvmpipe', 'Software', 'Mesa', 'llvmpipe', 'Debian', '', ?)"));
      for (const QVariant& v :
           {QVariant(QString::number(i)), QVariant(package ? "package" : "api"),
            package ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString::fromStdString(r["level"])),
            QVariant(r["scoreFps"].get<double>()), package ? QVariant(QMetaType(QMetaType::Int)) : QVariant(371),
            package ? QVariant(QMetaType(QMetaType::Int)) : QVariant(224), QVariant(QString::fromStdString(r.dump()))})
        q.addBindValue(v);
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    ASSERT_TRUE(q.exec("DELETE FROM results WHERE content_hash = '5'"));
    ASSERT_TRUE(q.exec("INSERT INTO rank_buckets (level, canvas_width, canvas_height, score_tenths, n) " +
                       QString(kRankBucketsFromResults)));
  }
  QSqlDatabase::removeDatabase("old");
}

// Every table's rows and every index, as text.
std::vector<std::string> Dump(const std::string& address) {
  std::vector<std::string> out;
  {
    QSqlDatabase db = Databases::Open(address, "dump");
    const bool pg = db.driverName() == "QPSQL";
    QSqlQuery q(db);
    for (const char* sql :
         {"SELECT * FROM results ORDER BY id", "SELECT * FROM rank_buckets ORDER BY 1, 2, 3, 4",
          "SELECT * FROM rank_coarse ORDER BY 1, 2, 3, 4", "SELECT * FROM rank_gpu ORDER BY 1, 2, 3, 4, 5",
          "SELECT * FROM schema_version ORDER BY 1",
          "SELECT * FROM migration_progress ORDER BY 1",
          pg ? "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1"
             : "SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY 1"}) {
      EXPECT_TRUE(q.exec(sql)) << sql << ": " << q.lastError().text().toStdString();
      out.push_back(std::string("-- ") + sql);
      while (q.next()) {
        std::string row;
        for (int c = 0; c < q.record().count(); ++c)
          row += (q.value(c).isNull() ? "NULL" : q.value(c).toString().toStdString()) + "|";
        out.push_back(row);
      }
    }
  }
  QSqlDatabase::removeDatabase("dump");
  return out;
}

int Version(const std::string& address) {
  int version = 0;
  {
    QSqlDatabase db = Databases::Open(address, "version");
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("SELECT MAX(version) FROM schema_version") && q.next());
    version = q.value(0).toInt();
  }
  QSqlDatabase::removeDatabase("version");
  return version;
}

// An upgrade stopped between two batches and started again ends with the
// same database as one run through, and the records' values are in their
// columns.
TEST_P(StoreTest, AnUpgradeStoppedBetweenBatchesGoesOnToTheSameDatabase) {
  const std::string whole = databases_.Fresh("upgrade_whole"), stopped = databases_.Fresh("upgrade_stopped");
  FillVersion2(whole);
  FillVersion2(stopped);
  const int newest = static_cast<int>(Migrations(Dialect::SQLite).size());

  StoreOptions small;
  small.migrationBatchIds = 2;  // ids 1 to 9 in five batches
  { Store store(whole, small); }

  std::atomic<int> asked{0};
  StoreOptions stopAfterTwo = small;
  stopAfterTwo.stopRequested = [&] { return ++asked > 2; };
  EXPECT_THROW({ Store store(stopped, stopAfterTwo); }, MigrationStopped);
  EXPECT_EQ(Version(stopped), 2);
  EXPECT_EQ(asked, 3);
  { Store store(stopped, small); }

  EXPECT_EQ(Version(whole), newest);
  const std::vector<std::string> a = Dump(whole), b = Dump(stopped);
  EXPECT_EQ(a, b);

  // Nothing lost: every record kept, its values in the new columns.
  Store store(whole);
  EXPECT_EQ(store.Count(), 8);
  for (long long id = 1; id <= 9; ++id) {
    const auto record = store.Record(id);
    ASSERT_EQ(record.has_value(), id != 6) << id;
  }
  Store::BoardQuery low;
  low.level = "Low";
  low.limit = 20;
  const std::vector<Store::BoardRow> rows = store.Board(low);
  ASSERT_EQ(rows.size(), 5u);  // i = 0, 1, 3, 4 and 6; the others are Med. or the package
  for (const Store::BoardRow& row : rows) {
    const json r = json::parse(*store.Record(row.id));
    EXPECT_EQ(row.timeUtc, r["timeUtc"]);
    EXPECT_EQ(row.flags.size(), r["flags"].size()) << row.id;
    if (r["repeat"].is_object()) {
      EXPECT_EQ(row.ci95LowFps, 10.25);
      EXPECT_EQ(row.ci95HighFps, 11.75);
    } else {
      EXPECT_FALSE(row.ci95LowFps);
    }
  }
  low.hideFlagged = true;
  EXPECT_EQ(store.Board(low).size(), 3u);
}

// The statements a connection keeps: more list texts than it keeps (on
// SQLite, which keeps lists' statements), each text used again with other values; reads that see another store's writes
// (a statement left open would hold SQLite's snapshot); and, on PostgreSQL,
// connections cut by the server, after which no old statement is used.
TEST_P(StoreTest, KeptStatementsGiveFreshAnswersOnEveryConnection) {
  const std::string address = databases_.Fresh("kept");
  Store store(address);
  std::vector<long long> ids;
  for (int k = 0; k < 3; ++k) {
    NewResult r = Checked(test::ValidRecord(k));
    const std::string n = std::to_string(k);
    r.gpu = "gpu" + n, r.vendor = "vendor" + n, r.driver = "driver" + n, r.renderer = "renderer" + n, r.os = "os" + n;
    std::optional<long long> duplicate;
    ids.push_back(store.Add(r, &duplicate));
  }
  const std::vector<long long> all = {ids[2], ids[1], ids[0]};
  // Every filter set: 128 texts, twice, each time with another result's values.
  for (int round = 0; round < 2; ++round)
    for (int mask = 0; mask < 128; ++mask) {
      const int k = (mask + round) % 3;
      const std::string n = std::to_string(k);
      ListQuery q;
      q.limit = 10;
      if (mask & 1) q.gpu = "gpu" + n;
      if (mask & 2) q.vendor = "vendor" + n;
      if (mask & 4) q.driver = "driver" + n;
      if (mask & 8) q.renderer = "renderer" + n;
      if (mask & 16) q.os = "os" + n;
      if (mask & 32) q.level = "Low";
      if (mask & 64) q.after = ids[2] + 1;
      std::vector<long long> listed;
      for (const Listed& l : store.List(q)) listed.push_back(l.id);
      EXPECT_EQ(listed, (mask & 31) ? std::vector<long long>{ids[k]} : all) << "round " << round << ", mask " << mask;
    }

  Store other(address);  // another server on the same database
  const long long generation = store.Generation();
  EXPECT_EQ(store.Count(), 3);
  std::optional<long long> duplicate;
  const long long added = other.Add(Checked(test::ValidRecord(3)), &duplicate);
  EXPECT_GT(store.Generation(), generation);
  EXPECT_EQ(store.Count(), 4);
  EXPECT_EQ(store.List(ListQuery{}).front().id, added);

  if (GetParam() != "postgresql") return;
  {
    QSqlDatabase db = Databases::Open(address, "cut");
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                       " WHERE datname = current_database() AND pid <> pg_backend_pid()"))
        << q.lastError().text().toStdString();
  }
  QSqlDatabase::removeDatabase("cut");
  EXPECT_GT(store.Generation(), generation);  // fails once, then on a new connection
  EXPECT_EQ(store.Count(), 4);
  EXPECT_EQ(store.Rank("Low", 1e6, std::nullopt, 371, 224).levelSlower, 4);
  EXPECT_EQ(store.List(ListQuery{}).size(), 4u);
  EXPECT_GT(other.Add(Checked(test::ValidRecord(4)), &duplicate), added);
  EXPECT_EQ(store.Count(), 5);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lumbrix::server
