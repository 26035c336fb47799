#include "results/result_history.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QVariant>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <system_error>
#include <unordered_map>

namespace lumbrix {

namespace {

QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string S(const QVariant& v) { return v.toString().toUtf8().toStdString(); }
// A text column selected as a blob comes as its UTF-8 bytes, without the
// driver's round trip through UTF-16: most of the cost of reading many rows.
std::string B(const QVariant& v) {
  const QByteArray bytes = v.toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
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
    case 13:  // SQLITE_FULL
      return {HistoryErrorKind::DiskFull, "The disk holding the result history is full: " + where};
    case 11:  // SQLITE_CORRUPT
    case 26:  // SQLITE_NOTADB
      return {HistoryErrorKind::Corrupt, "The result history is damaged or not a database: " + where +
                                             ". Move it away or delete it; a new one is made at the next result."};
    case 14: {  // SQLITE_CANTOPEN
      // A store needs the file and, for its journal, the folder writable.
      std::error_code ec;
      const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
      if (std::filesystem::exists(file, ec) && (access(file.c_str(), W_OK) != 0 || access(folder.c_str(), W_OK) != 0))
        return {HistoryErrorKind::ReadOnly, "The result history cannot be written (read-only): " + where};
      return {HistoryErrorKind::CannotOpen, "The result history cannot be opened: " + where + " (" + detail + ")"};
    }
    default:
      return {HistoryErrorKind::Other, "The result history failed: " + detail + " (" + where + ")"};
  }
}

class Transaction {
public:
  explicit Transaction(QSqlDatabase& db) : db_(db) {}
  bool Begin() { return Exec("BEGIN IMMEDIATE") && (open_ = true); }
  // A snapshot for reading over several queries.
  bool BeginRead() { return Exec("BEGIN") && (open_ = true); }
  bool ReadInt(const char* sql, int& out) {
    QSqlQuery q(db_);
    if (q.exec(QString::fromLatin1(sql)) && q.next()) {
      out = q.value(0).toInt();
      return true;
    }
    error_ = q.lastError();
    return false;
  }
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

bool DriverAvailable(HistoryError& error) {
  if (QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) return true;
  error = {HistoryErrorKind::CannotOpen, "The result history needs Qt's SQLite driver, which is not installed."};
  return false;
}

HistoryError PathError(const std::filesystem::path& file, const std::error_code& ec) {
  return {HistoryErrorKind::CannotOpen, "The result history cannot be opened: " + PathText(file) + " (" + ec.message() + ")"};
}

int LatestVersion(const std::vector<HistoryMigration>& migrations) {
  return migrations.empty() ? 0 : migrations.back().version;
}

HistoryError NewerSchemaError(int version, int latest, const std::filesystem::path& file) {
  return {HistoryErrorKind::NewerSchema, "The result history was made by a newer program (schema " +
                                             std::to_string(version) + ", this one knows up to " +
                                             std::to_string(latest) + "): " + PathText(file)};
}

// Opens a read-only connection and reads the schema version; the connection is
// gone again when this fails.
bool OpenReadOnly(const std::string& name, const QString& target, int busyTimeoutMs, int& version, QSqlError& error) {
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Q(name));
    db.setDatabaseName(target);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_READONLY").arg(busyTimeoutMs));
    if (!db.open()) {
      error = db.lastError();
    } else {
      // A damaged or foreign file shows itself at the first read.
      QSqlQuery q(db);
      ok = q.exec(QStringLiteral("PRAGMA user_version")) && q.next();
      if (ok) version = q.value(0).toInt();
      else error = q.lastError();
    }
    if (!ok) db.close();
  }
  if (!ok) QSqlDatabase::removeDatabase(Q(name));
  return ok;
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
  if (connection_.empty()) return;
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
    error = PathError(file, ec);
    return nullptr;
  }
  if (!DriverAvailable(error)) return nullptr;
  std::unique_ptr<ResultHistory> history(new ResultHistory(file, NewConnectionName()));
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Q(history->connection_));
  db.setDatabaseName(QString::fromStdString(PathText(file)));
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
  if (!db.open()) {
    error = MakeError(db.lastError(), file);
    return nullptr;
  }
  {
    // The version is read in the transaction that migrates: a second program
    // opening a fresh file waits for the first and then finds it made.
    Transaction t(db);
    int version = 0;
    if (!t.Begin() || !t.ReadInt("PRAGMA user_version", version)) {
      error = MakeError(t.LastError(), file);
      return nullptr;
    }
    const int latest = LatestVersion(migrations);
    if (version > latest) {
      error = NewerSchemaError(version, latest, file);
      return nullptr;
    }
    bool ok = true;
    for (const HistoryMigration& m : migrations) {
      if (m.version <= version) continue;
      for (std::size_t i = 0; ok && i < m.statements.size(); ++i) ok = t.Exec(m.statements[i].c_str());
    }
    if (ok && version < latest) ok = t.Exec(("PRAGMA user_version = " + std::to_string(latest)).c_str());
    if (!ok || !t.Commit()) {
      error = MakeError(t.LastError(), file);
      return nullptr;
    }
  }
  QSqlQuery pragma(db);
  pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
  // The plain rollback journal: one store per level makes its syncs cheap,
  // and between stores the history is this one file, which a read-only folder
  // still lets anyone read and which takes every commit along when moved.
  // Files of builds that kept a write-ahead log are turned back here, after
  // the version check: the switch rewrites the file's header.
  pragma.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
  pragma.finish();
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) {
    history->device_ = st.st_dev;
    history->inode_ = st.st_ino;
  }
  return history;
}

std::unique_ptr<ResultHistory> ResultHistory::OpenForReading(const std::filesystem::path& file, HistoryError& error,
                                                             int busyTimeoutMs,
                                                             const std::vector<HistoryMigration>& migrations) {
  error = {};
  std::error_code ec;
  const std::filesystem::file_type type = std::filesystem::status(file, ec).type();
  if (type == std::filesystem::file_type::not_found)
    return std::unique_ptr<ResultHistory>(new ResultHistory(file, {}));
  if (ec) {
    error = PathError(file, ec);
    return nullptr;
  }
  if (!DriverAvailable(error)) return nullptr;
  std::unique_ptr<ResultHistory> history(new ResultHistory(file, NewConnectionName()));
  int version = 0;
  QSqlError failure;
  if (!OpenReadOnly(history->connection_, QString::fromStdString(PathText(file)), busyTimeoutMs, version, failure)) {
    error = MakeError(failure, file);
    return nullptr;
  }
  const int latest = LatestVersion(migrations);
  if (version > latest) {
    error = NewerSchemaError(version, latest, file);
    return nullptr;
  }
  if (version == 0) return std::unique_ptr<ResultHistory>(new ResultHistory(file, {}));  // made, never written
  if (version == latest) return history;

  // An older file is read through a migrated copy, so reading never changes it.
  auto folder = std::make_shared<QTemporaryDir>();
  const QString copy = folder->filePath(QStringLiteral("results.sqlite"));
  {
    QSqlQuery q(QSqlDatabase::database(Q(history->connection_), false));
    q.prepare(QStringLiteral("VACUUM INTO ?"));
    q.addBindValue(copy);
    if (!folder->isValid() || !q.exec()) {
      error = {HistoryErrorKind::CannotOpen, "The result history was made by an older program and no copy of it "
                                             "could be made to read it: " + PathText(file) + " (" +
                                                 q.lastError().databaseText().toStdString() + ")"};
      return nullptr;
    }
  }
  std::unique_ptr<ResultHistory> migrated = Open(copy.toStdString(), error, busyTimeoutMs, migrations);
  if (!migrated) return nullptr;
  migrated->file_ = file;
  migrated->copy_ = std::move(folder);
  return migrated;
}

int ResultHistory::SchemaVersion() const {
  if (connection_.empty()) return 0;
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
}

bool ResultHistory::StillAtPath() const {
  struct stat st {};
  return stat(file_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

void ResultHistory::LimitPages(int pages) {
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
}

std::optional<std::int64_t> ResultHistory::Store(const LevelRecord& r, HistoryError& error) {
  error = {};
  if (connection_.empty()) {
    error = {HistoryErrorKind::ReadOnly, "The result history is open for reading only: " + PathText(file_)};
    return std::nullopt;
  }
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
  if (connection_.empty()) return out;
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

struct ResultHistory::Where {
  QString sql;  // empty, or " WHERE ..." over results
  QVariantList values;
};

std::vector<LevelRecord> ResultHistory::Records(int limit, HistoryError& error, std::string_view level,
                                                std::string_view machine) const {
  Where where;
  QStringList terms;
  if (!level.empty()) terms << QStringLiteral("level = ?"), where.values << Q(level);
  if (!machine.empty()) terms << QStringLiteral("machine = ?"), where.values << Q(machine);
  if (!terms.isEmpty()) where.sql = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
  return Select(where, limit, error);
}

std::optional<LevelRecord> ResultHistory::Load(std::int64_t id, HistoryError& error) const {
  std::vector<LevelRecord> found = Select({QStringLiteral(" WHERE id = ?"), {QVariant::fromValue(id)}}, 1, error);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// One query per table, whatever the number of results: the results, then the
// rows of each child table whose result is among them.
std::vector<LevelRecord> ResultHistory::Select(const Where& where, int limit, HistoryError& error) const {
  error = {};
  std::vector<LevelRecord> out;
  if (connection_.empty()) return out;
  QSqlDatabase db = QSqlDatabase::database(Q(connection_), false);
  const auto fail = [&](const QSqlError& e) {
    error = MakeError(e, file_);
    out.clear();
    return out;
  };
  Transaction snapshot(db);
  if (!snapshot.BeginRead()) return fail(snapshot.LastError());
  const auto run = [&](QSqlQuery& q, const QString& sql) {
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : where.values) q.addBindValue(v);
    q.addBindValue(limit);
    return q.exec();
  };
  const QString order = QStringLiteral(" ORDER BY id DESC LIMIT ?");
  QSqlQuery q(db);
  if (!run(q, QStringLiteral("SELECT id, time, level, score_text, failed, exponent, renderer, gl_version, canvas_kind,"
                             " canvas_width, canvas_height, priority, program_version, machine FROM results") +
                  where.sql + order))
    return fail(q.lastError());
  std::unordered_map<std::int64_t, std::size_t> index;
  while (q.next()) {
    LevelRecord r;
    r.id = q.value(0).toLongLong();
    r.time = S(q.value(1));
    r.level = S(q.value(2));
    r.scoreText = S(q.value(3));
    r.failed = q.value(4).toInt() != 0;
    if (!q.value(5).isNull()) r.exponent = q.value(5).toDouble();
    r.renderer = S(q.value(6));
    r.glVersion = S(q.value(7));
    r.canvasKind = S(q.value(8));
    r.canvasWidth = q.value(9).toInt();
    r.canvasHeight = q.value(10).toInt();
    r.priority = S(q.value(11));
    r.programVersion = S(q.value(12));
    r.machine = S(q.value(13));
    index.emplace(r.id, out.size());
    out.push_back(std::move(r));
  }
  if (q.lastError().isValid()) return fail(q.lastError());
  if (out.empty()) return out;

  const QString picked = QStringLiteral(" WHERE result_id IN (SELECT id FROM results") + where.sql + order +
                         QStringLiteral(")");
  const auto rows = [&](const char* columns, const char* table, const char* tail, auto&& each) {
    QSqlQuery rq(db);
    if (!run(rq, QStringLiteral("SELECT result_id, %1 FROM %2").arg(QLatin1String(columns), QLatin1String(table)) +
                     picked + QLatin1String(tail)))
      return fail(rq.lastError()), false;
    while (rq.next()) {
      const auto at = index.find(rq.value(0).toLongLong());
      if (at != index.end()) each(out[at->second], rq);
    }
    if (rq.lastError().isValid()) return fail(rq.lastError()), false;
    return true;
  };
  const char* inOrder = " ORDER BY result_id, position";
  const bool ok =
      rows("complexity, CAST(entry AS BLOB), fps, frames, mean_fps, median_ms, low1_fps, low01_fps, longest_ms,"
           " frame_cv",
           "runs", inOrder,
           [&](LevelRecord& r, QSqlQuery& rq) {
             RunRecord run;
             run.complexity = rq.value(1).toInt();
             run.entry = B(rq.value(2));
             run.fps = rq.value(3).toDouble();
             run.stats = {rq.value(4).toInt(),    rq.value(5).toDouble(), rq.value(6).toDouble(),
                          rq.value(7).toDouble(), rq.value(8).toDouble(), rq.value(9).toDouble(),
                          rq.value(10).toDouble()};
             r.runs.push_back(std::move(run));
           }) &&
      rows("CAST(name AS BLOB), CAST(title AS BLOB), CAST(text AS BLOB)", "flags", inOrder,
           [&](LevelRecord& r, QSqlQuery& rq) {
             r.flags.push_back({B(rq.value(1)), B(rq.value(2)), B(rq.value(3))});
           }) &&
      rows("CAST(name AS BLOB), CAST(value AS BLOB)", "facts", inOrder,
           [&](LevelRecord& r, QSqlQuery& rq) { r.facts.push_back({B(rq.value(1)), B(rq.value(2))}); });
  if (!ok) return {};
  return out;
}

}  // namespace lumbrix
