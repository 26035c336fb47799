#include "server/store.h"

#include "server/record_check.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

namespace lumbrix::server {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QVariant& v) { return v.toString().toStdString(); }

std::atomic<int> storeCount{0};

bool IsPostgres(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

// Out of room: SQLite's SQLITE_FULL (13), PostgreSQL's disk_full (53100).
bool DiskFull(const QSqlError& e) {
  return e.nativeErrorCode() == "13" || e.nativeErrorCode() == "53100" ||
         e.databaseText().contains("disk is full", Qt::CaseInsensitive) ||
         e.databaseText().contains("No space left", Qt::CaseInsensitive);
}

// Statements prepared once per connection and kept: on PostgreSQL a
// prepared query costs a PREPARE and a DEALLOCATE round trip besides its
// EXECUTE, on SQLite a compile. Only the connection's own thread touches them.
class Statements {
public:
  struct Kept {
    QSqlQuery query;
    bool busy = false;  // in use: a second user of the same text gets its own
    unsigned long long used = 0;
  };
  // The statement for `sql` on `db`, prepared when not kept yet; nullptr
  // when it cannot be prepared (the caller prepares its own to see why).
  static std::shared_ptr<Kept> Take(QSqlDatabase& db, const QString& sql, bool forwardOnly) {
    Connection& c = connections_[db.connectionName()];
    const QString key = (forwardOnly ? QStringLiteral("f ") : QStringLiteral("s ")) + sql;
    auto found = c.kept.find(key);
    if (found != c.kept.end()) {
      if (found->second->busy) return nullptr;
      found->second->busy = true;
      found->second->used = ++c.clock;
      return found->second;
    }
    auto kept = std::make_shared<Kept>(Kept{QSqlQuery(db), true, ++c.clock});
    kept->query.setForwardOnly(forwardOnly);
    if (!kept->query.prepare(sql)) return nullptr;
    if (c.kept.size() >= kMaxPerConnection) {
      // The least recently used idle one goes (variable texts: multi-row inserts, filter lists).
      auto oldest = c.kept.end();
      for (auto i = c.kept.begin(); i != c.kept.end(); ++i)
        if (!i->second->busy && (oldest == c.kept.end() || i->second->used < oldest->second->used)) oldest = i;
      if (oldest == c.kept.end()) return kept;  // all in use: this one is not kept
      c.kept.erase(oldest);
    }
    c.kept.emplace(key, kept);
    return kept;
  }
  // Never used again: after a failure, or the connection closed (a
  // statement of the old connection must not meet the new one).
  static void Forget(const QString& connection, const std::shared_ptr<Kept>& kept) {
    auto c = connections_.find(connection);
    if (c == connections_.end()) return;
    for (auto i = c->second.kept.begin(); i != c->second.kept.end(); ++i)
      if (i->second == kept) {
        c->second.kept.erase(i);
        return;
      }
  }
  static void ForgetAll(const QString& connection) { connections_.erase(connection); }

private:
  static constexpr std::size_t kMaxPerConnection = 64;
  struct Connection {
    std::map<QString, std::shared_ptr<Kept>> kept;
    unsigned long long clock = 0;
  };
  // Per thread, as the connections are; a thread's end drops its statements.
  static thread_local std::map<QString, Connection> connections_;
};
thread_local std::map<QString, Statements::Connection> Statements::connections_;

class Query {
public:
  // `read`: the rows are read once, in order. SQLite then keeps no copy of
  // them (PostgreSQL would switch to fetching row by row, which costs more).
  // A list's statement is not kept on PostgreSQL: used again, it may be
  // given one generic plan, which a rare level or GPU could suit badly.
  Query(QSqlDatabase db, const QString& sql, bool read = false) : db_(db) {
    const bool sqlite = db.driverName() == "QSQLITE";
    const bool forwardOnly = read && sqlite;
    if (!read || sqlite) kept_ = Statements::Take(db_, sql, forwardOnly);
    if (kept_) {
      q_ = &kept_->query;
      return;
    }
    own_.emplace(db);
    q_ = &*own_;
    q_->setForwardOnly(forwardOnly);
    if (!q_->prepare(sql)) Fail(q_->lastError());
  }
  // A kept statement gives up its rows and, on SQLite, its read snapshot:
  // it would otherwise hold back what later reads on this connection see.
  ~Query() {
    q_->finish();
    if (kept_) kept_->busy = false;
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Query& Bind(const QVariant& v) {
    q_->bindValue(next_++, v);
    return *this;
  }
  Query& Bind(const std::vector<QVariant>& values) {
    for (const QVariant& v : values) Bind(v);
    return *this;
  }
  QSqlQuery& Run() {
    next_ = 0;
    if (!q_->exec()) Fail(q_->lastError());
    return *q_;
  }
  QSqlError Error() const { return q_->lastError(); }
  QSqlQuery& Get() { return *q_; }
  bool TryRun() {
    next_ = 0;
    return q_->exec();
  }
  [[noreturn]] void Fail(const QSqlError& e) {
    const bool full = DiskFull(e);
    if (kept_) Statements::Forget(db_.connectionName(), kept_);
    // A broken connection is opened afresh on the next call.
    if (!full && (e.type() == QSqlError::ConnectionError || !db_.isOpen() || db_.driverName() == "QPSQL")) {
      QSqlQuery ping(db_);
      if (!ping.exec("SELECT 1")) {
        db_.close();
        Statements::ForgetAll(db_.connectionName());
      }
    }
    throw StoreUnavailable(e.text().toStdString(), full);
  }

private:
  QSqlDatabase db_;
  std::shared_ptr<Statements::Kept> kept_;
  std::optional<QSqlQuery> own_;
  QSqlQuery* q_ = nullptr;
  int next_ = 0;  // positional values start afresh for each use
};

QVariant Optional(const std::optional<std::string>& v) { return v ? QVariant(Q(*v)) : QVariant(QMetaType(QMetaType::QString)); }
QVariant OptionalInt(const std::optional<long long>& v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::LongLong)); }
QVariant OptionalInt(const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int)); }

// The filters a list and the leaderboard share. Column names are fixed
// here; only values come from the request.
template <class Filters>
void AddTextFilters(const Filters& f, QString& sql, std::vector<QVariant>& values) {
  const std::pair<const char*, const std::optional<std::string>*> filters[] = {
      {"gpu", &f.gpu}, {"vendor", &f.vendor}, {"driver", &f.driver}, {"renderer", &f.renderer}, {"os", &f.os}};
  for (const auto& [column, value] : filters)
    if (*value) {
      sql += QStringLiteral(" AND %1 = ?").arg(column);
      values.emplace_back(Q(**value));
    }
}

}  // namespace

Store::Store(const std::string& database, StoreOptions options) : storeOptions_(std::move(options)) {
  connectionPrefix_ = QStringLiteral("lumbrix-store-%1-").arg(storeCount++);
  if (IsPostgres(database)) {
    driver_ = "QPSQL";
    const QUrl url(Q(database), QUrl::StrictMode);
    if (!url.isValid()) throw StoreUnavailable("not a database address: " + database);
    const QUrlQuery query(url);
    host_ = query.hasQueryItem("host") ? query.queryItemValue("host", QUrl::FullyDecoded) : url.host();
    port_ = query.hasQueryItem("port") ? query.queryItemValue("port").toInt() : url.port(-1);
    user_ = url.userName();
    password_ = url.password();
    name_ = url.path().mid(1);
    options_ = "connect_timeout=5";
  } else {
    driver_ = "QSQLITE";
    name_ = Q(database);
    QDir().mkpath(QFileInfo(name_).absolutePath());
    options_ = "QSQLITE_BUSY_TIMEOUT=15000";
  }
  if (!QSqlDatabase::isDriverAvailable(driver_))
    throw StoreUnavailable("the Qt SQL driver " + driver_.toStdString() + " is not installed");
  Migrate();
}

QString Store::Describe() const {
  if (driver_ == "QSQLITE") return "SQLite " + name_;
  return "PostgreSQL " + name_ + " as " + user_ + " on " + (host_.isEmpty() ? "the default socket" : host_);
}

QString Store::Connection() {
  const QString name = connectionPrefix_ + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
  QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                 : QSqlDatabase::addDatabase(driver_, name);
  if (db.isOpen()) return name;
  Statements::ForgetAll(name);
  db.setDatabaseName(name_);
  if (!host_.isEmpty()) db.setHostName(host_);
  if (port_ > 0) db.setPort(port_);
  if (!user_.isEmpty()) db.setUserName(user_);
  if (!password_.isEmpty()) db.setPassword(password_);
  db.setConnectOptions(options_);
  if (!db.open()) throw StoreUnavailable(db.lastError().text().toStdString());
  if (driver_ == "QSQLITE") {
    QSqlQuery pragma(db);
    // WAL: readers never wait for a writer; NORMAL keeps every commit through a crash of the process.
    // The cache and the mapping keep the indexes of a million results in memory.
    if (!pragma.exec("PRAGMA journal_mode=WAL") || !pragma.exec("PRAGMA synchronous=NORMAL") ||
        !pragma.exec("PRAGMA cache_size=-65536") || !pragma.exec("PRAGMA mmap_size=1073741824"))
      throw StoreUnavailable(pragma.lastError().text().toStdString());
  }
  return name;
}

namespace {

// Read again inside each step's transaction: another process on the same
// database may have taken the step meanwhile.
bool VersionIs(QSqlQuery& q, int version) {
  if (!q.exec("SELECT COALESCE(MAX(version), 0) FROM schema_version") || !q.next())
    throw StoreUnavailable(q.lastError().text().toStdString());
  return q.value(0).toInt() == version;
}

}  // namespace

void Store::Migrate() {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  const bool pg = driver_ == "QPSQL";
  QSqlQuery q(db);
  auto run = [&](const QString& sql) {
    if (!q.exec(sql)) throw StoreUnavailable(q.lastError().text().toStdString() + " in " + sql.toStdString());
  };
  // Servers starting side by side on one PostgreSQL migrate one at a time.
  if (pg) run("SELECT pg_advisory_lock(72204220)");
  try {
    run(pg ? "BEGIN" : "BEGIN IMMEDIATE");
    run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    // A step done in batches: the ids done so far, while it is under way.
    run("CREATE TABLE IF NOT EXISTS migration_progress (version INTEGER NOT NULL, done_id BIGINT NOT NULL)");
    run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    q.next();
    const int version = q.value(0).toInt();
    run("COMMIT");
    const auto migrations = Migrations(pg ? Dialect::PostgreSQL : Dialect::SQLite);
    for (std::size_t v = static_cast<std::size_t>(version); v < migrations.size(); ++v) {
      const Migration& m = migrations[v];
      if (!m.batched.empty()) {
        MigrateInBatches(q, static_cast<int>(v + 1), m);
        continue;
      }
      run(pg ? "BEGIN" : "BEGIN IMMEDIATE");
      if (VersionIs(q, static_cast<int>(v))) {
        for (const std::string& sql : m.statements) run(Q(sql));
        run(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(v + 1));
      }
      run("COMMIT");
    }
  } catch (...) {
    q.exec("ROLLBACK");
    if (pg) q.exec("SELECT pg_advisory_unlock(72204220)");
    throw;
  }
  if (pg) run("SELECT pg_advisory_unlock(72204220)");
}

// The step's statements, then its UPDATE a range of ids at a time, each range
// committed with the last id done; the rest and the new version together.
void Store::MigrateInBatches(QSqlQuery& q, int version, const Migration& m) {
  const bool pg = driver_ == "QPSQL";
  auto run = [&](const QString& sql) {
    if (!q.exec(sql)) throw StoreUnavailable(q.lastError().text().toStdString() + " in " + sql.toStdString());
  };
  auto bound = [&](const QString& sql, const std::vector<QVariant>& values) {
    if (!q.prepare(sql)) throw StoreUnavailable(q.lastError().text().toStdString() + " in " + sql.toStdString());
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) throw StoreUnavailable(q.lastError().text().toStdString() + " in " + sql.toStdString());
  };
  run(pg ? "BEGIN" : "BEGIN IMMEDIATE");
  if (!VersionIs(q, version - 1)) {  // done meanwhile by another server
    run("COMMIT");
    return;
  }
  bound("SELECT done_id FROM migration_progress WHERE version = ?", {version});
  long long done = 0;
  if (q.next()) {
    done = q.value(0).toLongLong();
  } else {
    for (const std::string& sql : m.statements) run(Q(sql));
    bound("INSERT INTO migration_progress (version, done_id) VALUES (?, 0)", {version});
  }
  run("SELECT COALESCE(MAX(id), 0) FROM results");
  q.next();
  const long long last = q.value(0).toLongLong();
  run("COMMIT");
  const long long step = std::max(1LL, storeOptions_.migrationBatchIds);
  const auto started = std::chrono::steady_clock::now();
  auto logged = started;
  if (done < last)
    std::fprintf(stderr, "lumbrix2-server: upgrading the stored results to schema %d (%s)\n", version,
                 done > 0 ? "going on from where it stopped" : "in batches; stopping is safe");
  while (done < last) {
    if (storeOptions_.stopRequested && storeOptions_.stopRequested()) {
      std::fprintf(stderr, "lumbrix2-server: upgrade to schema %d stopped at id %lld of %lld; the next start goes on\n",
                   version, done, last);
      throw MigrationStopped("the upgrade was stopped");
    }
    const long long to = std::min(last, done + step);
    run(pg ? "BEGIN" : "BEGIN IMMEDIATE");
    bound(Q(m.batched), {done, to});
    bound("UPDATE migration_progress SET done_id = ? WHERE version = ?", {to, version});
    run("COMMIT");
    done = to;
    const auto now = std::chrono::steady_clock::now();
    if (now - logged > std::chrono::seconds(5) || done == last) {
      logged = now;
      std::fprintf(stderr, "lumbrix2-server: schema %d: %lld of %lld ids (%.0f %%), %.0f s\n", version, done, last,
                   100.0 * static_cast<double>(done) / static_cast<double>(last),
                   std::chrono::duration<double>(now - started).count());
    }
  }
  if (last > 0 && !m.after.empty())
    std::fprintf(stderr, "lumbrix2-server: schema %d: the rest in one go (its indexes)\n", version);
  run(pg ? "BEGIN" : "BEGIN IMMEDIATE");
  if (VersionIs(q, version - 1)) {
    for (const std::string& sql : m.after) run(Q(sql));
    bound("DELETE FROM migration_progress WHERE version = ?", {version});
    run(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(version));
  }
  run("COMMIT");
}

namespace {

// Flag names are single words: kept space-separated in one column.
QString JoinedFlags(const std::vector<std::string>& flags) {
  QString joined = QStringLiteral("");  // empty, never NULL
  for (const std::string& f : flags) joined += (joined.isEmpty() ? "" : " ") + Q(f);
  return joined;
}
QVariant OptionalReal(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double)); }

// Every change to what a read shows raises the counter in its own
// transaction, so a cached answer of an older count is never served.
void RaiseGeneration(QSqlDatabase db) { Query(db, "UPDATE generation SET n = n + 1 WHERE id = 1").Run(); }

}  // namespace

namespace {

// Rows per statement on PostgreSQL, where each statement is a round trip.
constexpr std::size_t kRowsPerInsert = 200;

QString Placeholders(std::size_t rows, int columns) {
  QString one = "(?";
  for (int c = 1; c < columns; ++c) one += ", ?";
  one += ")";
  QString all;
  all.reserve(static_cast<qsizetype>(rows) * (one.size() + 2));
  for (std::size_t r = 0; r < rows; ++r) all += (r ? ", " : "") + one;
  return all;
}

struct BucketKey {
  std::string gpu, level;  // gpu: for rank_gpu only
  int width, height;
  long long bucket;
  auto operator<=>(const BucketKey&) const = default;
};

// Adds n to each bucket, one statement for them all; the counts come summed,
// since one statement may not update a row twice.
void AddToBuckets(QSqlDatabase& db, const char* table, const char* column, const std::map<BucketKey, long long>& counts) {
  if (counts.empty()) return;
  const bool gpu = QLatin1String(table) == QLatin1String("rank_gpu");
  const QString key = QStringLiteral("%1level, canvas_width, canvas_height, %2").arg(gpu ? "gpu, " : "", column);
  Query add(db, QStringLiteral("INSERT INTO %1 (%2, n) VALUES %3 ON CONFLICT (%2) DO UPDATE SET n = %1.n + excluded.n")
                    .arg(table, key, Placeholders(counts.size(), gpu ? 6 : 5)));
  QSqlQuery& q = add.Get();
  int i = 0;
  for (const auto& [k, n] : counts) {
    if (gpu) q.bindValue(i++, Q(k.gpu));
    for (const QVariant& v : {QVariant(Q(k.level)), QVariant(k.width), QVariant(k.height), QVariant(k.bucket), QVariant(n)})
      q.bindValue(i++, v);
  }
  add.Run();
}

}  // namespace

// One transaction for the whole batch: the commit, the costly part, is shared.
// Rows go in several to a statement and the rank buckets in one each.
void Store::WriteOnce(std::vector<Pending*>& batch) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  // The first of equal contents in the batch is stored; the others name it.
  std::map<std::string, Pending*> first;
  std::vector<Pending*> leaders;
  for (Pending* p : batch)
    if (first.emplace(p->result->contentHash, p).second) leaders.push_back(p);
  if (!db.transaction()) Query(db, "SELECT 1").Fail(db.lastError());
  try {
    // Qt's SQLite driver looks every parameter up by name, each lookup a walk
    // of the statement's list: a few rows per statement there.
    const std::size_t perInsert = driver_ == "QPSQL" ? kRowsPerInsert : 8;
    for (std::size_t from = 0; from < leaders.size(); from += perInsert) {
      const std::size_t rows = std::min(perInsert, leaders.size() - from);
      Query insert(db,
                   "INSERT INTO results (content_hash, delete_key_hash, received_utc, source, level, score_fps, failed,"
                   " canvas_width, canvas_height, gpu, vendor, driver, renderer, os, compare_key, memory_clock_mhz,"
                   " time_utc, flags, flagged, ci95_low_fps, ci95_high_fps, record) VALUES " +
                       Placeholders(rows, 22) + " ON CONFLICT DO NOTHING RETURNING id, content_hash");
      QSqlQuery& q = insert.Get();
      int i = 0;
      for (std::size_t k = from; k < from + rows; ++k) {
        const NewResult& r = *leaders[k]->result;
        for (const QVariant& v :
             {QVariant(Q(r.contentHash)), QVariant(Q(r.deleteKeyHash)), QVariant(now), QVariant(Q(r.source)),
              Optional(r.level), QVariant(r.scoreFps), QVariant(r.failed ? 1 : 0), OptionalInt(r.canvasWidth),
              OptionalInt(r.canvasHeight), QVariant(Q(r.gpu)), QVariant(Q(r.vendor)), QVariant(Q(r.driver)),
              QVariant(Q(r.renderer)), QVariant(Q(r.os)), QVariant(Q(r.compareKey)), OptionalInt(r.memoryClockMhz),
              r.timeUtc.empty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(Q(r.timeUtc)),
              QVariant(JoinedFlags(r.flags)), QVariant(r.flags.empty() ? 0 : 1), OptionalReal(r.ci95LowFps),
              OptionalReal(r.ci95HighFps), QVariant(Q(r.record))})
          q.bindValue(i++, v);
      }
      insert.Run();
      while (q.next()) first.at(S(q.value(1)))->id = q.value(0).toLongLong();
      q.finish();
    }
    std::map<BucketKey, long long> tenths, tens, gpuTenths;
    for (Pending* p : leaders) {
      const NewResult& r = *p->result;
      if (p->id == 0) {
        // Stored already, by an earlier submission.
        Query find(db, "SELECT id FROM results WHERE content_hash = ?");
        QSqlQuery& f = find.Bind(Q(r.contentHash)).Run();
        if (!f.next()) throw StoreUnavailable("a result neither stored nor found");
        p->duplicateOf = f.value(0).toLongLong();
        continue;
      }
      if (r.level && r.canvasWidth && r.canvasHeight) {
        const long long t = ScoreTenths(r.scoreFps);
        ++tenths[{"", *r.level, *r.canvasWidth, *r.canvasHeight, t}];
        ++tens[{"", *r.level, *r.canvasWidth, *r.canvasHeight, TenthsToTens(t)}];
        ++gpuTenths[{r.gpu, *r.level, *r.canvasWidth, *r.canvasHeight, t}];
      }
    }
    AddToBuckets(db, "rank_buckets", "score_tenths", tenths);
    AddToBuckets(db, "rank_coarse", "score_tens", tens);
    AddToBuckets(db, "rank_gpu", "score_tenths", gpuTenths);
    for (Pending* p : batch) {
      const Pending* leader = first.at(p->result->contentHash);
      if (leader != p) p->duplicateOf = leader->id ? leader->id : leader->duplicateOf;
    }
    if (std::any_of(leaders.begin(), leaders.end(), [](const Pending* p) { return p->id != 0; })) RaiseGeneration(db);
  } catch (...) {
    db.rollback();
    throw;
  }
  if (!db.commit()) {
    const QSqlError error = db.lastError();
    db.rollback();
    Query(db, "SELECT 1").Fail(error);
  }
}

void Store::Write(std::vector<Pending*>& batch) {
  try {
    Retry([&] {
      for (Pending* p : batch) p->id = 0, p->duplicateOf.reset();
      WriteOnce(batch);
      return 0;
    });
  } catch (...) {
    // The batch is lost as a whole; each result is tried alone, so one
    // refused result fails nobody else.
    const std::exception_ptr error = std::current_exception();
    if (batch.size() == 1) {
      batch[0]->error = error;
      return;
    }
    for (Pending* p : batch) {
      std::vector<Pending*> one{p};
      Write(one);
    }
  }
}

void Store::Writer() {
  std::unique_lock lock(queueMutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    // Whatever arrived while the last batch was written goes into the next.
    constexpr std::size_t kMaxBatch = 256;
    std::vector<Pending*> batch;
    while (!queue_.empty() && batch.size() < kMaxBatch) {
      batch.push_back(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    Write(batch);
    std::vector<std::function<void()>> stored;
    lock.lock();
    // Once done, a pending result may be gone: its call is taken out first.
    for (Pending* p : batch) {
      if (p->stored) stored.push_back(std::move(p->stored));
      p->done = true;
    }
    written_.notify_all();
    lock.unlock();
    for (const auto& call : stored) call();
    lock.lock();
  }
}

Store::~Store() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void Store::AddLater(Pending* p) {
  std::lock_guard lock(queueMutex_);
  if (!writer_.joinable()) writer_ = std::thread([this] { Writer(); });
  queue_.push_back(p);
  queued_.notify_one();
}

long long Store::Add(const NewResult& r, std::optional<long long>* duplicateOf) {
  Pending p(&r);
  AddLater(&p);
  {
    std::unique_lock lock(queueMutex_);
    written_.wait(lock, [&] { return p.done; });
  }
  if (p.error) std::rethrow_exception(p.error);
  *duplicateOf = p.duplicateOf;
  return p.id;
}

std::vector<long long> Store::AddAll(const std::vector<NewResult>& results) {
  std::vector<Pending> pending;
  pending.reserve(results.size());
  for (const NewResult& r : results) pending.emplace_back(&r);
  std::vector<Pending*> batch;
  for (Pending& p : pending) batch.push_back(&p);
  Retry([&] {
    for (Pending* p : batch) p->id = 0, p->duplicateOf.reset();
    WriteOnce(batch);
    return 0;
  });
  std::vector<long long> ids;
  for (const Pending& p : pending) ids.push_back(p.id);
  return ids;
}

std::optional<std::string> Store::RecordOnce(long long id) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query find(db, "SELECT record FROM results WHERE id = ?");
  QSqlQuery& q = find.Bind(id).Run();
  if (!q.next()) return std::nullopt;
  return S(q.value(0));
}

std::vector<Listed> Store::ListOnce(const ListQuery& lq) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  QString sql = "SELECT id, level, score_fps, failed, canvas_width, canvas_height, gpu, vendor, driver, renderer, os,"
                " received_utc, source FROM results WHERE 1 = 1";
  std::vector<QVariant> values;
  if (lq.level) {
    sql += " AND level = ?";
    values.emplace_back(Q(*lq.level));
  }
  AddTextFilters(lq, sql, values);
  if (lq.after) {
    sql += " AND id < ?";
    values.emplace_back(*lq.after);
  }
  sql += " ORDER BY id DESC LIMIT ?";
  values.emplace_back(lq.limit);
  Query list(db, sql, true);
  QSqlQuery& q = list.Bind(values).Run();
  std::vector<Listed> out;
  while (q.next()) {
    Listed l;
    l.id = q.value(0).toLongLong();
    l.level = S(q.value(1));
    l.scoreFps = q.value(2).toDouble();
    l.failed = q.value(3).toInt() != 0;
    l.canvasWidth = q.value(4).toInt();
    l.canvasHeight = q.value(5).toInt();
    l.gpu = S(q.value(6));
    l.vendor = S(q.value(7));
    l.driver = S(q.value(8));
    l.renderer = S(q.value(9));
    l.os = S(q.value(10));
    l.receivedUtc = S(q.value(11));
    l.source = S(q.value(12));
    out.push_back(std::move(l));
  }
  return out;
}

RankCounts Store::RankOnce(const std::string& level, double scoreFps, const std::optional<std::string>& gpu, int width,
                       int height) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  // Each is one pass over an index range: the level's buckets, the GPU's results.
  const auto counts = [&](const QString& sql, const std::vector<QVariant>& values) {
    Query q(db, sql);
    QSqlQuery& r = q.Bind(values).Run();
    return r.next() ? std::pair{r.value(0).toLongLong(), r.value(1).toLongLong()} : std::pair{0LL, 0LL};
  };
  RankCounts c;
  // Slower: whole ten-FPS buckets below the score's, then its tenths below it.
  const long long tenths = ScoreTenths(scoreFps), tens = TenthsToTens(tenths);
  const QString where = " WHERE level = ? AND canvas_width = ? AND canvas_height = ?";
  std::tie(c.levelTotal, c.levelSlower) =
      counts("SELECT COALESCE(SUM(n), 0), COALESCE(SUM(CASE WHEN score_tens < ? THEN n ELSE 0 END), 0) +"
             " (SELECT COALESCE(SUM(n), 0) FROM rank_buckets" + where + " AND score_tenths >= ? AND score_tenths < ?)"
             " FROM rank_coarse" + where,
             {tens, Q(level), width, height, tens * 100, tenths, Q(level), width, height});
  // Faster on the GPU: whole tenths two and more above the score's, then the
  // results of the tenths around it one by one. A result's tenth is above
  // tenths + 1 exactly when score_fps * 10 >= tenths + 1.5, the same double
  // arithmetic as ScoreTenths(): no result is counted twice or missed.
  if (gpu) {
    const QString gpuWhere = " WHERE gpu = ? AND level = ? AND canvas_width = ? AND canvas_height = ?";
    std::tie(c.gpuTotal, c.gpuFaster) =
        counts("SELECT COALESCE(SUM(n), 0), COALESCE(SUM(CASE WHEN score_tenths > ? THEN n ELSE 0 END), 0) +"
               " (SELECT COUNT(*) FROM results" + gpuWhere + " AND score_fps > ? AND score_fps < ?"
               " AND score_fps * 10 < ?) FROM rank_gpu" + gpuWhere,
               {tenths + 1, Q(*gpu), Q(level), width, height, scoreFps, static_cast<double>(tenths + 2) / 10.0,
                static_cast<double>(tenths) + 1.5, Q(*gpu), Q(level), width, height});
  }
  return c;
}

ClockRange Store::CompareOnce(const std::string& compareKey) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query q(db,
          "SELECT COUNT(memory_clock_mhz), MIN(memory_clock_mhz), MAX(memory_clock_mhz) FROM results"
          " WHERE compare_key = ? AND memory_clock_mhz IS NOT NULL");
  QSqlQuery& r = q.Bind(Q(compareKey)).Run();
  ClockRange range;
  if (r.next()) {
    range.results = r.value(0).toLongLong();
    range.lowestMhz = r.value(1).toLongLong();
    range.highestMhz = r.value(2).toLongLong();
  }
  return range;
}

int Store::RemoveOnce(long long id, const std::optional<std::string>& deleteKeyHash) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query find(db, "SELECT delete_key_hash, level, canvas_width, canvas_height, score_fps, gpu FROM results WHERE id = ?");
  QSqlQuery& row = find.Bind(id).Run();
  if (!row.next()) return 1;
  if (deleteKeyHash && row.value(0).toString() != Q(*deleteKeyHash)) return 2;
  const QVariant level = row.value(1), width = row.value(2), height = row.value(3), gpu = row.value(5);
  const long long tenths = ScoreTenths(row.value(4).toDouble());
  row.finish();
  if (!db.transaction()) Query(db, "SELECT 1").Fail(db.lastError());
  try {
    Query remove(db, "DELETE FROM results WHERE id = ?");
    if (remove.Bind(id).Run().numRowsAffected() == 0) {
      db.rollback();
      return 1;
    }
    if (!level.isNull()) {
      Query bucket(db,
                   "UPDATE rank_buckets SET n = n - 1 WHERE level = ? AND canvas_width = ? AND canvas_height = ?"
                   " AND score_tenths = ?");
      bucket.Bind(level).Bind(width).Bind(height).Bind(tenths).Run();
      Query coarse(db,
                   "UPDATE rank_coarse SET n = n - 1 WHERE level = ? AND canvas_width = ? AND canvas_height = ?"
                   " AND score_tens = ?");
      coarse.Bind(level).Bind(width).Bind(height).Bind(TenthsToTens(tenths)).Run();
      Query onGpu(db,
                  "UPDATE rank_gpu SET n = n - 1 WHERE gpu = ? AND level = ? AND canvas_width = ? AND canvas_height = ?"
                  " AND score_tenths = ?");
      onGpu.Bind(gpu).Bind(level).Bind(width).Bind(height).Bind(tenths).Run();
    }
    RaiseGeneration(db);
  } catch (...) {
    db.rollback();
    throw;
  }
  if (!db.commit()) Query(db, "SELECT 1").Fail(db.lastError());
  return 0;
}

bool Store::HealthyOnce() {
  {
    QSqlDatabase db = QSqlDatabase::database(Connection(), false);
    Query q(db, "SELECT 1");
    return q.Run().next();
  }
}

long long Store::GenerationOnce() {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query q(db, "SELECT n FROM generation WHERE id = 1");
  QSqlQuery& r = q.Run();
  return r.next() ? r.value(0).toLongLong() : 0;
}

long long Store::CountOnce() {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query q(db, "SELECT COUNT(*) FROM results");
  QSqlQuery& r = q.Run();
  return r.next() ? r.value(0).toLongLong() : 0;
}

void Store::Analyze() {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  // VACUUM also marks pages all-visible, which PostgreSQL's index-only counts
  // need. Neither statement can be prepared, so both run as plain text.
  const QStringList statements = driver_ == "QPSQL"
                                     ? QStringList{"VACUUM ANALYZE results", "VACUUM ANALYZE rank_buckets",
                                                   "VACUUM ANALYZE rank_coarse"}
                                     : QStringList{"ANALYZE"};
  QSqlQuery q(db);
  for (const QString& sql : statements)
    if (!q.exec(sql)) throw StoreUnavailable(q.lastError().text().toStdString());
}

template <class F>
auto Store::Retry(F work) -> decltype(work()) {
  try {
    return work();
  } catch (const StoreUnavailable& e) {
    const QString name = connectionPrefix_ + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    if (e.full || QSqlDatabase::database(name, false).isOpen()) throw;
    return work();
  }
}

std::optional<std::string> Store::Record(long long id) {
  return Retry([&] { return RecordOnce(id); });
}
std::vector<Listed> Store::List(const ListQuery& q) {
  return Retry([&] { return ListOnce(q); });
}
RankCounts Store::Rank(const std::string& level, double scoreFps, const std::optional<std::string>& gpu, int width,
                       int height) {
  return Retry([&] { return RankOnce(level, scoreFps, gpu, width, height); });
}
ClockRange Store::Compare(const std::string& compareKey) {
  return Retry([&] { return CompareOnce(compareKey); });
}
int Store::Remove(long long id, const std::optional<std::string>& deleteKeyHash) {
  return Retry([&] { return RemoveOnce(id, deleteKeyHash); });
}
bool Store::Healthy() {
  try {
    return Retry([&] { return HealthyOnce(); });
  } catch (const StoreUnavailable&) {
    return false;
  }
}
long long Store::Count() {
  return Retry([&] { return CountOnce(); });
}
long long Store::Generation() {
  return Retry([&] { return GenerationOnce(); });
}

namespace {

// The board's WHERE clause; column names fixed here, values bound.
QString BoardWhere(const Store::BoardQuery& b, std::vector<QVariant>& values) {
  QString sql = " WHERE level = ? AND canvas_width = ? AND canvas_height = ?";
  values = {Q(b.level), kReferenceWidth, kReferenceHeight};
  AddTextFilters(b, sql, values);
  // A literal, so the index of unflagged results can serve it.
  if (b.hideFlagged) sql += " AND flagged = 0";
  return sql;
}

std::vector<std::string> SplitFlags(const QString& joined) {
  std::vector<std::string> flags;
  for (const QString& f : joined.split(' ', Qt::SkipEmptyParts)) flags.push_back(f.toStdString());
  return flags;
}

std::optional<double> RealOrNothing(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return v.toDouble();
}

}  // namespace

std::vector<Store::BoardRow> Store::Board(const BoardQuery& b) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  std::vector<QVariant> values;
  QString sql = "SELECT id, score_fps, failed, level, gpu, driver, renderer, os, time_utc, flags, ci95_low_fps,"
                " ci95_high_fps FROM results" + BoardWhere(b, values);
  if (b.after) {
    sql += " AND (score_fps, id) < (?, ?)";
    values.insert(values.end(), {b.after->first, b.after->second});
  }
  sql += " ORDER BY score_fps DESC, id DESC LIMIT ?";
  values.emplace_back(b.limit);
  Query list(db, sql, true);
  QSqlQuery& q = list.Bind(values).Run();
  std::vector<BoardRow> out;
  while (q.next()) {
    BoardRow row;
    row.id = q.value(0).toLongLong();
    row.scoreFps = q.value(1).toDouble();
    row.failed = q.value(2).toInt() != 0;
    row.level = S(q.value(3));
    row.gpu = S(q.value(4));
    row.driver = S(q.value(5));
    row.renderer = S(q.value(6));
    row.os = S(q.value(7));
    row.timeUtc = S(q.value(8));
    row.flags = SplitFlags(q.value(9).toString());
    row.ci95LowFps = RealOrNothing(q.value(10));
    row.ci95HighFps = RealOrNothing(q.value(11));
    out.push_back(std::move(row));
  }
  return out;
}

long long Store::BoardPosition(const BoardQuery& b, double scoreFps, long long id) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  std::vector<QVariant> values;
  const QString sql = "SELECT COUNT(*) FROM results" + BoardWhere(b, values) + " AND (score_fps, id) > (?, ?)";
  values.insert(values.end(), {scoreFps, id});
  Query count(db, sql);
  QSqlQuery& q = count.Bind(values).Run();
  return 1 + (q.next() ? q.value(0).toLongLong() : 0);
}

std::vector<Store::GpuScore> Store::GpuScores(const std::string& gpu, int limit) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query list(db, "SELECT level, driver, score_fps FROM results WHERE gpu = ? AND canvas_width = ? AND canvas_height = ?"
                 " AND level IS NOT NULL LIMIT ?", true);
  QSqlQuery& q = list.Bind(Q(gpu)).Bind(kReferenceWidth).Bind(kReferenceHeight).Bind(limit).Run();
  std::vector<GpuScore> out;
  while (q.next()) out.push_back({S(q.value(0)), S(q.value(1)), q.value(2).toDouble()});
  return out;
}

std::optional<long long> Store::LevelMedianId(const std::string& level) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  // The median is the (n / 2)-th result from the slowest. The buckets say
  // which tenth it falls in and how many come before that tenth; only the
  // results of that tenth are walked.
  const std::vector<QVariant> key = {Q(level), kReferenceWidth, kReferenceHeight};
  const QString where = " WHERE level = ? AND canvas_width = ? AND canvas_height = ?";
  Query coarse(db, "SELECT score_tens, n FROM rank_coarse" + where + " AND n > 0 ORDER BY score_tens");
  QSqlQuery& c = coarse.Bind(key).Run();
  std::vector<std::pair<long long, long long>> tens;
  long long total = 0;
  while (c.next()) {
    tens.emplace_back(c.value(0).toLongLong(), c.value(1).toLongLong());
    total += tens.back().second;
  }
  c.finish();
  if (total == 0) return std::nullopt;
  const long long median = total / 2;
  long long before = 0;
  std::size_t at = 0;
  while (at + 1 < tens.size() && before + tens[at].second <= median) before += tens[at++].second;
  Query fine(db, "SELECT score_tenths, n FROM rank_buckets" + where +
                     " AND score_tenths >= ? AND score_tenths < ? AND n > 0 ORDER BY score_tenths");
  QSqlQuery& f = fine.Bind(key).Bind(tens[at].first * 100).Bind(tens[at].first * 100 + 100).Run();
  long long tenth = tens[at].first * 100;
  while (f.next()) {
    tenth = f.value(0).toLongLong();
    const long long n = f.value(1).toLongLong();
    if (before + n > median) break;
    before += n;
  }
  f.finish();
  // A tenth's results are those with score * 10 >= tenth - 0.5 (the rounding
  // of ScoreTenths) above the slower tenths; the score bound, a whole half
  // tenth lower, lets the index start close by.
  std::vector<QVariant> values;
  const QString board = BoardWhere(BoardQuery{level, {}, {}, {}, {}, {}, false, 1, {}}, values);
  Query walk(db, "SELECT id FROM results" + board + " AND score_fps >= ? AND score_fps * 10 >= ?"
                 " ORDER BY score_fps, id LIMIT 1 OFFSET ?");
  QSqlQuery& w = walk.Bind(values)
                     .Bind(static_cast<double>(tenth - 1) / 10)
                     .Bind(static_cast<double>(tenth) - 0.5)
                     .Bind(median - before)
                     .Run();
  if (w.next()) return w.value(0).toLongLong();
  w.finish();
  // Buckets out of step with the results (none should be): the plain walk.
  Query plain(db, "SELECT id FROM results" + board + " ORDER BY score_fps, id LIMIT 1 OFFSET ?");
  QSqlQuery& p = plain.Bind(values).Bind(median).Run();
  if (!p.next()) return std::nullopt;
  return p.value(0).toLongLong();
}

}  // namespace lumbrix::server
