#include "results/result_history.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <QVariant>

#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <system_error>

namespace lumbrix {

namespace {

QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string S(const QVariant& v) { return v.toString().toUtf8().toStdString(); }
std::string PathText(const std::filesystem::path& p) { return p.string(); }

// SQLite's primary result code from the driver's error.
int SqliteCode(const QSqlError& e) { return e.nativeErrorCode().toInt() & 0xFF; }

HistoryError MakeError(const QSqlError& e, const std::filesystem::path& file) {
  const std::string where = PathText(file);
  const std::string detail = e.databaseText().toUtf8().toStdString();
  switch (SqliteCode(e)) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
      return {HistoryErrorKind::Locked,
              "The result history is in use by another program and stayed locked: " + where};
    case 8:  // SQLITE_READONLY
      return {HistoryErrorKind::ReadOnly, "The result history cannot be written (read-only): " + where};
    case 11:  // SQLITE_CORRUPT
    case 26:  // SQLITE_NOTADB
      return {HistoryErrorKind::Corrupt, "The result history is damaged or not a database: " + where +
                                             ". Move it away or delete it; a new one is made at the next result."};
    case 14:  // SQLITE_CANTOPEN
      // A write-ahead-logged file in a folder we may not write cannot even be read.
      if (std::filesystem::exists(file) && access(file.c_str(), W_OK) != 0)
        return {HistoryErrorKind::ReadOnly, "The result history cannot be written (read-only): " + where};
      return {HistoryErrorKind::CannotOpen, "The result history cannot be opened: " + where + " (" + detail + ")"};
    default:
      return {HistoryErrorKind::Other, "The result history failed: " + detail + " (" + where + ")"};
  }
}

class Transaction {
public:
  explicit Transaction(QSqlDatabase& db) : db_(db) {}
  bool Begin() { return Exec("BEGIN IMMEDIATE") && (open_ = true); }
  bool Commit() {
    const bool ok = Exec("COMMIT");
    open_ = !ok;
    return ok;
  }
  ~Transaction() {
    if (open_) QSqlQuery(db_).exec(QStringLiteral("ROLLBACK"));
  }
  QSqlError LastError() const { return error_; }
  bool Exec(const char* sql) {
    QSqlQuery q(db_);
    if (q.exec(QString::fromLatin1(sql))) return true;
    error_ = q.lastError();
    return false;
  }

private:
  QSqlDatabase& db_;
  bool open_ = false;
  QSqlError error_;
};

// Binds the values in order to the prepared statement and runs it.
bool ExecWith(QSqlQuery& q, std::initializer_list<QVariant> values) {
  for (const QVariant& v : values) q.addBindValue(v);
  return q.exec();
}

std::string NewConnectionName() {
  static std::atomic<int> next{0};
  return "lumbrix-history-" + std::to_string(next++);
}

}  // namespace

const std::vector<HistoryMigration>& ResultHistory::Migrations() {
  static const std::vector<HistoryMigration> kMigrations = {
      {1,
       {"CREATE TABLE results (id INTEGER PRIMARY KEY, time TEXT NOT NULL, level TEXT NOT NULL,"
        " score REAL NOT NULL, score_text TEXT NOT NULL, failed INTEGER NOT NULL, exponent REAL,"
        " renderer TEXT NOT NULL, gl_version TEXT NOT NULL, canvas_kind TEXT NOT NULL,"
        " canvas_width INTEGER NOT NULL, canvas_height INTEGER NOT NULL, priority TEXT NOT NULL,"
        " program_version TEXT NOT NULL, machine TEXT NOT NULL)",
        "CREATE INDEX results_by_machine ON results (machine, level, id)",
        "CREATE TABLE runs (result_id INTEGER NOT NULL REFERENCES results (id) ON DELETE CASCADE,"
        " position INTEGER NOT NULL, complexity INTEGER NOT NULL, entry TEXT NOT NULL, fps REAL NOT NULL,"
        " frames INTEGER NOT NULL, mean_fps REAL NOT NULL, median_ms REAL NOT NULL, low1_fps REAL NOT NULL,"
        " low01_fps REAL NOT NULL, longest_ms REAL NOT NULL, frame_cv REAL NOT NULL,"
        " PRIMARY KEY (result_id, position)) WITHOUT ROWID",
        "CREATE TABLE flags (result_id INTEGER NOT NULL REFERENCES results (id) ON DELETE CASCADE,"
        " position INTEGER NOT NULL, name TEXT NOT NULL, title TEXT NOT NULL, text TEXT NOT NULL,"
        " PRIMARY KEY (result_id, position)) WITHOUT ROWID",
        "CREATE TABLE facts (result_id INTEGER NOT NULL REFERENCES results (id) ON DELETE CASCADE,"
        " position INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL,"
        " PRIMARY KEY (result_id, position)) WITHOUT ROWID"}},
  };
  return kMigrations;
}

ResultHistory::ResultHistory(std::filesystem::path file, std::string connection)
    : file_(std::move(file)), connection_(std::move(connection)) {}

ResultHistory::~ResultHistory() {
  {
    QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
    db.close();
  }
  QSqlDatabase::removeDatabase(Q(connection_));
}

std::string ThisMachineKey() {
  const QByteArray id = QSysInfo::machineUniqueId();
  return id.isEmpty() ? QSysInfo::machineHostName().toStdString() : id.toStdString();
}

std::unique_ptr<ResultHistory> ResultHistory::Open(const std::filesystem::path& file, HistoryError& error,
                                                   int busyTimeoutMs,
                                                   const std::vector<HistoryMigration>& migrations) {
  error = {};
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    error = {HistoryErrorKind::CannotOpen,
             "The result history cannot be opened: " + PathText(file) + " (" + ec.message() + ")"};
    return nullptr;
  }
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    error = {HistoryErrorKind::CannotOpen, "The result history needs Qt's SQLite driver, which is not installed."};
    return nullptr;
  }
  std::unique_ptr<ResultHistory> history(new ResultHistory(file, NewConnectionName()));
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Q(history->connection_));
  db.setDatabaseName(QString::fromStdString(PathText(file)));
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
  if (!db.open()) {
    error = MakeError(db.lastError(), file);
    return nullptr;
  }
  QSqlQuery pragma(db);
  // A damaged or foreign file shows itself at the first read.
  if (!pragma.exec(QStringLiteral("PRAGMA user_version")) || !pragma.next()) {
    error = MakeError(pragma.lastError(), file);
    return nullptr;
  }
  int version = pragma.value(0).toInt();
  pragma.finish();
  pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
  // A write-ahead log without a sync per commit: a store costs about a
  // millisecond instead of three disk syncs; a power cut may lose the last
  // results but never damages the file. Fails harmlessly on a read-only file.
  pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
  pragma.finish();
  pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
  pragma.finish();
  const int latest = migrations.empty() ? 0 : migrations.back().version;
  if (version > latest) {
    error = {HistoryErrorKind::NewerSchema, "The result history was made by a newer program (schema " +
                                                std::to_string(version) + ", this one knows up to " +
                                                std::to_string(latest) + "): " + PathText(file)};
    return nullptr;
  }
  for (const HistoryMigration& m : migrations) {
    if (m.version <= version) continue;
    Transaction t(db);
    bool ok = t.Begin();
    for (std::size_t i = 0; ok && i < m.statements.size(); ++i) ok = t.Exec(m.statements[i].c_str());
    ok = ok && t.Exec(("PRAGMA user_version = " + std::to_string(m.version)).c_str()) && t.Commit();
    if (!ok) {
      error = MakeError(t.LastError(), file);
      return nullptr;
    }
    version = m.version;
  }
  return history;
}

int ResultHistory::SchemaVersion() const {
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
}

std::optional<std::int64_t> ResultHistory::Store(const LevelRecord& r, HistoryError& error) {
  error = {};
  QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
  Transaction t(db);
  const auto fail = [&](const QSqlError& e) {
    error = MakeError(e, file_);
    return std::nullopt;
  };
  if (!t.Begin()) return fail(t.LastError());
  QSqlQuery q(db);
  q.prepare(QStringLiteral(
      "INSERT INTO results (time, level, score, score_text, failed, exponent, renderer, gl_version, canvas_kind,"
      " canvas_width, canvas_height, priority, program_version, machine)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  if (!ExecWith(q, {QVariant(Q(r.time)), QVariant(Q(r.level)), QVariant(ScoreValue(r)), QVariant(Q(r.scoreText)),
                    QVariant(r.failed ? 1 : 0),
                    r.exponent ? QVariant(*r.exponent) : QVariant(QMetaType::fromType<double>()),
                    QVariant(Q(r.renderer)), QVariant(Q(r.glVersion)), QVariant(Q(r.canvasKind)),
                    QVariant(r.canvasWidth), QVariant(r.canvasHeight), QVariant(Q(r.priority)),
                    QVariant(Q(r.programVersion)), QVariant(Q(r.machine))}))
    return fail(q.lastError());
  const std::int64_t id = q.lastInsertId().toLongLong();

  QSqlQuery runs(db);
  runs.prepare(QStringLiteral("INSERT INTO runs VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  for (std::size_t i = 0; i < r.runs.size(); ++i) {
    const RunRecord& run = r.runs[i];
    if (!ExecWith(runs, {QVariant::fromValue(id), QVariant(static_cast<int>(i)), QVariant(run.complexity),
                         QVariant(Q(run.entry)), QVariant(run.fps), QVariant(run.stats.frames),
                         QVariant(run.stats.meanFps), QVariant(run.stats.medianFrameMs), QVariant(run.stats.low1Fps),
                         QVariant(run.stats.low01Fps), QVariant(run.stats.longestFrameMs),
                         QVariant(run.stats.frameTimeCv)}))
      return fail(runs.lastError());
  }
  QSqlQuery flags(db);
  flags.prepare(QStringLiteral("INSERT INTO flags VALUES (?, ?, ?, ?, ?)"));
  for (std::size_t i = 0; i < r.flags.size(); ++i)
    if (!ExecWith(flags, {QVariant::fromValue(id), QVariant(static_cast<int>(i)), QVariant(Q(r.flags[i].name)),
                          QVariant(Q(r.flags[i].title)), QVariant(Q(r.flags[i].text))}))
      return fail(flags.lastError());
  QSqlQuery facts(db);
  facts.prepare(QStringLiteral("INSERT INTO facts VALUES (?, ?, ?, ?)"));
  for (std::size_t i = 0; i < r.facts.size(); ++i)
    if (!ExecWith(facts, {QVariant::fromValue(id), QVariant(static_cast<int>(i)), QVariant(Q(r.facts[i].name)),
                          QVariant(Q(r.facts[i].value))}))
      return fail(facts.lastError());
  if (!t.Commit()) return fail(t.LastError());
  return id;
}

std::vector<HistoryEntry> ResultHistory::List(int limit, HistoryError& error, std::string_view level,
                                              std::string_view machine) const {
  error = {};
  std::vector<HistoryEntry> out;
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  q.setForwardOnly(true);
  QString sql = QStringLiteral("SELECT id, time, level, score_text, score, failed, renderer, machine FROM results");
  QStringList where;
  if (!level.empty()) where << QStringLiteral("level = ?");
  if (!machine.empty()) where << QStringLiteral("machine = ?");
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  q.prepare(sql + QStringLiteral(" ORDER BY id DESC LIMIT ?"));
  if (!level.empty()) q.addBindValue(Q(level));
  if (!machine.empty()) q.addBindValue(Q(machine));
  q.addBindValue(limit);
  if (!q.exec()) {
    error = MakeError(q.lastError(), file_);
    return out;
  }
  while (q.next())
    out.push_back({q.value(0).toLongLong(), S(q.value(1)), S(q.value(2)), S(q.value(3)), q.value(4).toDouble(),
                   q.value(5).toInt() != 0, S(q.value(6)), S(q.value(7))});
  if (q.lastError().isValid()) error = MakeError(q.lastError(), file_);
  return out;
}

std::optional<LevelRecord> ResultHistory::Load(std::int64_t id, HistoryError& error) const {
  error = {};
  QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
  const auto fail = [&](const QSqlQuery& q) {
    error = MakeError(q.lastError(), file_);
    return std::nullopt;
  };
  QSqlQuery q(db);
  q.prepare(QStringLiteral(
      "SELECT time, level, score_text, failed, exponent, renderer, gl_version, canvas_kind, canvas_width,"
      " canvas_height, priority, program_version, machine FROM results WHERE id = ?"));
  q.addBindValue(QVariant::fromValue(id));
  if (!q.exec()) return fail(q);
  if (!q.next()) return std::nullopt;
  LevelRecord r;
  r.id = id;
  r.time = S(q.value(0));
  r.level = S(q.value(1));
  r.scoreText = S(q.value(2));
  r.failed = q.value(3).toInt() != 0;
  if (!q.value(4).isNull()) r.exponent = q.value(4).toDouble();
  r.renderer = S(q.value(5));
  r.glVersion = S(q.value(6));
  r.canvasKind = S(q.value(7));
  r.canvasWidth = q.value(8).toInt();
  r.canvasHeight = q.value(9).toInt();
  r.priority = S(q.value(10));
  r.programVersion = S(q.value(11));
  r.machine = S(q.value(12));

  const auto rows = [&](const char* sql, auto&& each) {
    QSqlQuery rq(db);
    rq.setForwardOnly(true);
    rq.prepare(QString::fromLatin1(sql));
    rq.addBindValue(QVariant::fromValue(id));
    if (!rq.exec()) return fail(rq), false;
    while (rq.next()) each(rq);
    return true;
  };
  const bool ok =
      rows("SELECT complexity, entry, fps, frames, mean_fps, median_ms, low1_fps, low01_fps, longest_ms, frame_cv"
           " FROM runs WHERE result_id = ? ORDER BY position",
           [&](QSqlQuery& rq) {
             RunRecord run;
             run.complexity = rq.value(0).toInt();
             run.entry = S(rq.value(1));
             run.fps = rq.value(2).toDouble();
             run.stats = {rq.value(3).toInt(),    rq.value(4).toDouble(), rq.value(5).toDouble(),
                          rq.value(6).toDouble(), rq.value(7).toDouble(), rq.value(8).toDouble(),
                          rq.value(9).toDouble()};
             r.runs.push_back(std::move(run));
           }) &&
      rows("SELECT name, title, text FROM flags WHERE result_id = ? ORDER BY position",
           [&](QSqlQuery& rq) { r.flags.push_back({S(rq.value(0)), S(rq.value(1)), S(rq.value(2))}); }) &&
      rows("SELECT name, value FROM facts WHERE result_id = ? ORDER BY position",
           [&](QSqlQuery& rq) { r.facts.push_back({S(rq.value(0)), S(rq.value(1))}); });
  if (!ok) return std::nullopt;
  return r;
}

}  // namespace lumbrix
