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

class Query {
public:
  // `read`: the rows are read once, in order. SQLite then keeps no copy of
  // them (PostgreSQL would switch to fetching row by row, which costs more).
  Query(QSqlDatabase db, const QString& sql, bool read = false) : q_(db), db_(db) {
    if (read && db.driverName() == "QSQLITE") q_.setForwardOnly(true);
    if (!q_.prepare(sql)) Fail(q_.lastError());
  }
  Query& Bind(const QVariant& v) {
    q_.addBindValue(v);
    return *this;
  }
  Query& Bind(const std::vector<QVariant>& values) {
    for (const QVariant& v : values) q_.addBindValue(v);
    return *this;
  }
  QSqlQuery& Run() {
    if (!q_.exec()) Fail(q_.lastError());
    return q_;
  }
  QSqlError Error() const { return q_.lastError(); }
  QSqlQuery& Get() { return q_; }
  bool TryRun() { return q_.exec(); }
  [[noreturn]] void Fail(const QSqlError& e) {
    const bool full = DiskFull(e);
    // A broken connection is opened afresh on the next call.
    if (!full && (e.type() == QSqlError::ConnectionError || !db_.isOpen() || db_.driverName() == "QPSQL")) {
      QSqlQuery ping(db_);
      if (!ping.exec("SELECT 1")) db_.close();
    }
    throw StoreUnavailable(e.text().toStdString(), full);
  }

private:
  QSqlQuery q_;
  QSqlDatabase db_;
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

Store::Store(const std::string& database) {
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
    run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    q.next();
    const int version = q.value(0).toInt();
    const auto migrations = Migrations(pg ? Dialect::PostgreSQL : Dialect::SQLite);
    for (std::size_t v = static_cast<std::size_t>(version); v < migrations.size(); ++v) {
      for (const std::string& sql : migrations[v]) run(Q(sql));
      run(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(v + 1));
    }
    run("COMMIT");
  } catch (...) {
    q.exec("ROLLBACK");
    if (pg) q.exec("SELECT pg_advisory_unlock(72204220)");
    throw;
  }
  if (pg) run("SELECT pg_advisory_unlock(72204220)");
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

// One transaction for the whole batch: the commit, the costly part, is shared.
void Store::WriteOnce(std::vector<Pending*>& batch) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query insert(db,
               "INSERT INTO results (content_hash, delete_key_hash, received_utc, source, level, score_fps, failed,"
               " canvas_width, canvas_height, gpu, vendor, driver, renderer, os, compare_key, memory_clock_mhz,"
               " time_utc, flags, flagged, ci95_low_fps, ci95_high_fps, record)"
               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
               " ON CONFLICT DO NOTHING RETURNING id");
  Query find(db, "SELECT id FROM results WHERE content_hash = ?");
  Query bucket(db,
               "INSERT INTO rank_buckets (level, canvas_width, canvas_height, score_tenths, n) VALUES (?, ?, ?, ?, 1)"
               " ON CONFLICT (level, canvas_width, canvas_height, score_tenths) DO UPDATE SET n = rank_buckets.n + 1");
  Query coarse(db,
               "INSERT INTO rank_coarse (level, canvas_width, canvas_height, score_tens, n) VALUES (?, ?, ?, ?, 1)"
               " ON CONFLICT (level, canvas_width, canvas_height, score_tens) DO UPDATE SET n = rank_coarse.n + 1");
  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  if (!db.transaction()) Query(db, "SELECT 1").Fail(db.lastError());
  try {
    for (Pending* p : batch) {
      const NewResult& r = *p->result;
      QSqlQuery& q = insert.Get();
      int i = 0;
      for (const QVariant& v : {QVariant(Q(r.contentHash)), QVariant(Q(r.deleteKeyHash)), QVariant(now),
                                QVariant(Q(r.source)), Optional(r.level), QVariant(r.scoreFps), QVariant(r.failed ? 1 : 0),
                                OptionalInt(r.canvasWidth), OptionalInt(r.canvasHeight), QVariant(Q(r.gpu)),
                                QVariant(Q(r.vendor)), QVariant(Q(r.driver)), QVariant(Q(r.renderer)), QVariant(Q(r.os)),
                                QVariant(Q(r.compareKey)), OptionalInt(r.memoryClockMhz),
                                r.timeUtc.empty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(Q(r.timeUtc)),
                                QVariant(JoinedFlags(r.flags)), QVariant(r.flags.empty() ? 0 : 1),
                                OptionalReal(r.ci95LowFps), OptionalReal(r.ci95HighFps), QVariant(Q(r.record))})
        q.bindValue(i++, v);
      insert.Run();
      if (!q.next()) {
        // Stored already, by an earlier submission or one in this batch.
        q.finish();
        QSqlQuery& f = find.Get();
        f.bindValue(0, Q(r.contentHash));
        find.Run();
        if (!f.next()) throw StoreUnavailable("a result neither stored nor found");
        p->duplicateOf = f.value(0).toLongLong();
        f.finish();
        continue;
      }
      p->id = q.value(0).toLongLong();
      q.finish();
      if (r.level && r.canvasWidth && r.canvasHeight) {
        const long long tenths = ScoreTenths(r.scoreFps);
        for (auto [query, value] : {std::pair{&bucket, tenths}, std::pair{&coarse, TenthsToTens(tenths)}}) {
          QSqlQuery& b = query->Get();
          b.bindValue(0, Q(*r.level));
          b.bindValue(1, *r.canvasWidth);
          b.bindValue(2, *r.canvasHeight);
          b.bindValue(3, value);
          query->Run();
        }
      }
    }
    if (std::any_of(batch.begin(), batch.end(), [](const Pending* p) { return p->id != 0; })) RaiseGeneration(db);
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
    lock.lock();
    for (Pending* p : batch) p->done = true;
    written_.notify_all();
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

long long Store::Add(const NewResult& r, std::optional<long long>* duplicateOf) {
  Pending p(&r);
  {
    std::unique_lock lock(queueMutex_);
    if (!writer_.joinable()) writer_ = std::thread([this] { Writer(); });
    queue_.push_back(&p);
    queued_.notify_one();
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
  if (gpu)
    std::tie(c.gpuTotal, c.gpuFaster) =
        counts("SELECT COUNT(*), COALESCE(SUM(CASE WHEN score_fps > ? THEN 1 ELSE 0 END), 0) FROM results"
               " WHERE gpu = ? AND level = ? AND canvas_width = ? AND canvas_height = ?",
               {scoreFps, Q(*gpu), Q(level), width, height});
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
  Query find(db, "SELECT delete_key_hash, level, canvas_width, canvas_height, score_fps FROM results WHERE id = ?");
  QSqlQuery& row = find.Bind(id).Run();
  if (!row.next()) return 1;
  if (deleteKeyHash && row.value(0).toString() != Q(*deleteKeyHash)) return 2;
  const QVariant level = row.value(1), width = row.value(2), height = row.value(3);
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
