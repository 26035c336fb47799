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
  Query(QSqlDatabase db, const QString& sql) : q_(db), db_(db) {
    if (!q_.prepare(sql)) Fail(q_.lastError());
  }
  Query& Bind(const QVariant& v) {
    q_.addBindValue(v);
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
    if (!pragma.exec("PRAGMA journal_mode=WAL") || !pragma.exec("PRAGMA synchronous=NORMAL"))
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

long long Store::Add(const NewResult& r, std::optional<long long>* duplicateOf) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  auto existing = [&]() -> std::optional<long long> {
    Query find(db, "SELECT id FROM results WHERE content_hash = ?");
    QSqlQuery& q = find.Bind(Q(r.contentHash)).Run();
    if (q.next()) return q.value(0).toLongLong();
    return std::nullopt;
  };
  if ((*duplicateOf = existing())) return 0;
  Query insert(db,
               "INSERT INTO results (content_hash, delete_key_hash, received_utc, source, level, score_fps, failed,"
               " canvas_width, canvas_height, gpu, vendor, driver, renderer, os, compare_key, memory_clock_mhz, record)"
               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
  insert.Bind(Q(r.contentHash))
      .Bind(Q(r.deleteKeyHash))
      .Bind(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
      .Bind(Q(r.source))
      .Bind(Optional(r.level))
      .Bind(r.scoreFps)
      .Bind(r.failed ? 1 : 0)
      .Bind(OptionalInt(r.canvasWidth))
      .Bind(OptionalInt(r.canvasHeight))
      .Bind(Q(r.gpu))
      .Bind(Q(r.vendor))
      .Bind(Q(r.driver))
      .Bind(Q(r.renderer))
      .Bind(Q(r.os))
      .Bind(Q(r.compareKey))
      .Bind(OptionalInt(r.memoryClockMhz))
      .Bind(Q(r.record));
  if (!insert.TryRun()) {
    const QSqlError error = insert.Error();
    // Two servers storing the same content at once: one wins the unique key.
    if (!DiskFull(error)) {
      try {
        if ((*duplicateOf = existing())) return 0;
      } catch (const StoreUnavailable&) {
      }
    }
    insert.Fail(error);
  }
  QSqlQuery& q = insert.Get();
  if (!q.next()) throw StoreUnavailable("the database gave no id for a stored result");
  return q.value(0).toLongLong();
}

std::optional<std::string> Store::Record(long long id) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query find(db, "SELECT record FROM results WHERE id = ?");
  QSqlQuery& q = find.Bind(id).Run();
  if (!q.next()) return std::nullopt;
  return S(q.value(0));
}

std::vector<Listed> Store::List(const ListQuery& lq) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  QString sql = "SELECT id, level, score_fps, failed, canvas_width, canvas_height, gpu, vendor, driver, renderer, os,"
                " received_utc, source FROM results WHERE 1 = 1";
  std::vector<QVariant> values;
  // Column names are fixed here; only values come from the request.
  const std::pair<const char*, const std::optional<std::string>*> filters[] = {
      {"level", &lq.level},   {"gpu", &lq.gpu},           {"vendor", &lq.vendor},
      {"driver", &lq.driver}, {"renderer", &lq.renderer}, {"os", &lq.os}};
  for (const auto& [column, value] : filters)
    if (*value) {
      sql += QStringLiteral(" AND %1 = ?").arg(column);
      values.emplace_back(Q(**value));
    }
  if (lq.after) {
    sql += " AND id < ?";
    values.emplace_back(*lq.after);
  }
  sql += " ORDER BY id DESC LIMIT ?";
  values.emplace_back(lq.limit);
  Query list(db, sql);
  for (const QVariant& v : values) list.Bind(v);
  QSqlQuery& q = list.Run();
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

RankCounts Store::Rank(const std::string& level, double scoreFps, const std::optional<std::string>& gpu, int width,
                       int height) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  RankCounts c;
  {
    Query q(db,
            "SELECT COUNT(*), COALESCE(SUM(CASE WHEN score_fps < ? THEN 1 ELSE 0 END), 0) FROM results"
            " WHERE level = ? AND canvas_width = ? AND canvas_height = ?");
    QSqlQuery& r = q.Bind(scoreFps).Bind(Q(level)).Bind(width).Bind(height).Run();
    if (r.next()) {
      c.levelTotal = r.value(0).toLongLong();
      c.levelSlower = r.value(1).toLongLong();
    }
  }
  if (gpu) {
    Query q(db,
            "SELECT COUNT(*), COALESCE(SUM(CASE WHEN score_fps > ? THEN 1 ELSE 0 END), 0) FROM results"
            " WHERE gpu = ? AND level = ? AND canvas_width = ? AND canvas_height = ?");
    QSqlQuery& r = q.Bind(scoreFps).Bind(Q(*gpu)).Bind(Q(level)).Bind(width).Bind(height).Run();
    if (r.next()) {
      c.gpuTotal = r.value(0).toLongLong();
      c.gpuFaster = r.value(1).toLongLong();
    }
  }
  return c;
}

ClockRange Store::Compare(const std::string& compareKey) {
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

int Store::Remove(long long id, const std::optional<std::string>& deleteKeyHash) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  if (deleteKeyHash) {
    Query q(db, "DELETE FROM results WHERE id = ? AND delete_key_hash = ?");
    QSqlQuery& r = q.Bind(id).Bind(Q(*deleteKeyHash)).Run();
    if (r.numRowsAffected() > 0) return 0;
    return Record(id) ? 2 : 1;
  }
  Query q(db, "DELETE FROM results WHERE id = ?");
  return q.Bind(id).Run().numRowsAffected() > 0 ? 0 : 1;
}

bool Store::Healthy() {
  try {
    QSqlDatabase db = QSqlDatabase::database(Connection(), false);
    Query q(db, "SELECT 1");
    return q.Run().next();
  } catch (const StoreUnavailable&) {
    return false;
  }
}

long long Store::Count() {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query q(db, "SELECT COUNT(*) FROM results");
  QSqlQuery& r = q.Run();
  return r.next() ? r.value(0).toLongLong() : 0;
}

namespace {

// The board's WHERE clause; column names fixed here, values bound.
QString BoardWhere(const Store::BoardQuery& b, std::vector<QVariant>& values) {
  QString sql = " WHERE level = ? AND canvas_width = ? AND canvas_height = ?";
  values = {Q(b.level), kReferenceWidth, kReferenceHeight};
  const std::pair<const char*, const std::optional<std::string>*> filters[] = {
      {"gpu", &b.gpu}, {"vendor", &b.vendor}, {"driver", &b.driver}, {"renderer", &b.renderer}, {"os", &b.os}};
  for (const auto& [column, value] : filters)
    if (*value) {
      sql += QStringLiteral(" AND %1 = ?").arg(column);
      values.emplace_back(Q(**value));
    }
  // Stored records are canonical (compact, keys sorted): no flag is exactly this.
  if (b.hideFlagged) {
    sql += " AND record LIKE ?";
    values.emplace_back(QStringLiteral("%\"flags\":[]%"));
  }
  return sql;
}

}  // namespace

std::vector<Store::BoardRow> Store::Board(const BoardQuery& b) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  std::vector<QVariant> values;
  QString sql = "SELECT id, score_fps, record FROM results" + BoardWhere(b, values);
  if (b.after) {
    sql += " AND (score_fps < ? OR (score_fps = ? AND id < ?))";
    values.insert(values.end(), {b.after->first, b.after->first, b.after->second});
  }
  sql += " ORDER BY score_fps DESC, id DESC LIMIT ?";
  values.emplace_back(b.limit);
  Query list(db, sql);
  for (const QVariant& v : values) list.Bind(v);
  QSqlQuery& q = list.Run();
  std::vector<BoardRow> out;
  while (q.next()) out.push_back({q.value(0).toLongLong(), q.value(1).toDouble(), S(q.value(2))});
  return out;
}

long long Store::BoardPosition(const BoardQuery& b, double scoreFps, long long id) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  std::vector<QVariant> values;
  const QString sql = "SELECT COUNT(*) FROM results" + BoardWhere(b, values) +
                      " AND (score_fps > ? OR (score_fps = ? AND id > ?))";
  values.insert(values.end(), {scoreFps, scoreFps, id});
  Query count(db, sql);
  for (const QVariant& v : values) count.Bind(v);
  QSqlQuery& q = count.Run();
  return 1 + (q.next() ? q.value(0).toLongLong() : 0);
}

std::vector<Store::GpuScore> Store::GpuScores(const std::string& gpu, int limit) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  Query list(db, "SELECT level, driver, score_fps FROM results WHERE gpu = ? AND canvas_width = ? AND canvas_height = ?"
                 " AND level IS NOT NULL LIMIT ?");
  QSqlQuery& q = list.Bind(Q(gpu)).Bind(kReferenceWidth).Bind(kReferenceHeight).Bind(limit).Run();
  std::vector<GpuScore> out;
  while (q.next()) out.push_back({S(q.value(0)), S(q.value(1)), q.value(2).toDouble()});
  return out;
}

std::optional<long long> Store::LevelMedianId(const std::string& level) {
  QSqlDatabase db = QSqlDatabase::database(Connection(), false);
  BoardQuery b;
  b.level = level;
  std::vector<QVariant> values;
  const QString where = BoardWhere(b, values);
  Query count(db, "SELECT COUNT(*) FROM results" + where);
  for (const QVariant& v : values) count.Bind(v);
  QSqlQuery& c = count.Run();
  const long long n = c.next() ? c.value(0).toLongLong() : 0;
  if (n == 0) return std::nullopt;
  Query median(db, "SELECT id FROM results" + where + " ORDER BY score_fps, id LIMIT 1 OFFSET ?");
  for (const QVariant& v : values) median.Bind(v);
  QSqlQuery& m = median.Bind(n / 2).Run();
  if (!m.next()) return std::nullopt;
  return m.value(0).toLongLong();
}

}  // namespace lumbrix::server
