#include "results/result_history.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <system_error>
#include <unordered_map>

#include "results/result_json.h"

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

// The texts of a JSON array of strings, as SQLite's json_group_array writes
// them, into `out` (its strings are reused). A document per result through
// Qt's JSON costs more than reading the rows did; false when it is no such array.
bool JsonTexts(std::string_view json, std::vector<std::string>& out) {
  std::size_t count = 0, at = 0;
  const auto next = [&] { return at < json.size() ? json[at++] : '\0'; };
  const auto hex4 = [&](char32_t& c) {
    c = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = next();
      const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (d < 0) return false;
      c = c * 16 + static_cast<char32_t>(d);
    }
    return true;
  };
  if (next() != '[') return false;
  char c = next();
  while (c == '"') {
    if (count == out.size()) out.emplace_back();
    std::string& text = out[count++];
    text.clear();
    for (;;) {
      std::size_t plain = at;
      while (plain < json.size() && json[plain] != '"' && json[plain] != '\\') ++plain;
      if (plain == json.size()) return false;
      text.append(json.data() + at, plain - at);
      at = plain;
      if (next() == '"') break;
      switch (next()) {
        case '"': text += '"'; break;
        case '\\': text += '\\'; break;
        case '/': text += '/'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'u': {
          char32_t u = 0, low = 0;
          if (!hex4(u)) return false;
          QString unit(QChar(static_cast<char16_t>(u)));
          if (QChar::isHighSurrogate(u) && json.substr(at, 2) == "\\u") {
            const std::size_t back = at;
            at += 2;
            if (hex4(low) && QChar::isLowSurrogate(low)) unit += QChar(static_cast<char16_t>(low));
            else at = back;
          }
          if (unit.size() == 1 && QChar::isSurrogate(u)) unit = QChar(QChar::ReplacementCharacter);
          const QByteArray utf8 = unit.toUtf8();
          text.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
          break;
        }
        default:
          return false;
      }
    }
    c = next();
    if (c == ',') c = next();
    else break;
  }
  out.resize(count);
  return c == ']' && at == json.size();
}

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

// The history keeps the deletion keys of shared results, so what it is made
// of is for its user only: folders made for it are 0700, the file 0600, and
// SQLite gives its journal the file's mode.
void MakePrivateFolders(const std::filesystem::path& folder, std::error_code& ec) {
  ec.clear();
  std::error_code ignored;
  if (folder.empty() || std::filesystem::is_directory(folder, ignored)) return;
  if (folder.has_parent_path() && folder.parent_path() != folder) MakePrivateFolders(folder.parent_path(), ec);
  if (ec) return;
  if (mkdir(folder.c_str(), 0700) == 0) return;
  const int failure = errno;
  if (failure != EEXIST || !std::filesystem::is_directory(folder, ignored))
    ec = std::error_code(failure == EEXIST ? ENOTDIR : failure, std::generic_category());
}

// Makes a missing file 0600 and takes group and others off an existing one
// and its companions (a file made by an earlier build was 0644). A file that
// cannot be made or changed is left to SQLite to report.
void KeepPrivate(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string path = PathText(file) + suffix;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == geteuid())
      chmod(path.c_str(), st.st_mode & 07700);
  }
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

bool Exec(QSqlQuery& q, const QString& sql, std::initializer_list<QVariant> values = {}) {
  q.prepare(sql);
  for (const QVariant& v : values) q.addBindValue(v);
  return q.exec();
}

// The stored machine text becomes its hash, and the summary's GPU and video
// memory lines are taken apart into the facts they were made of (the lines stay).
bool RewriteToVersion2(QSqlDatabase& db) {
  QSqlQuery q(db);
  std::vector<QString> machines;
  if (!q.exec(QStringLiteral("SELECT DISTINCT machine FROM results"))) return false;
  while (q.next()) machines.push_back(q.value(0).toString());
  for (const QString& m : machines) {
    QSqlQuery u(db);
    if (!Exec(u, QStringLiteral("UPDATE results SET machine_hash = ? WHERE machine = ?"),
              {QString::fromStdString(MachineHash(m.toStdString())), m}))
      return false;
  }
  static const QRegularExpression gpu(QStringLiteral("^(.*), ([^,/]*)/([^,/]*) MHz$"));
  static const QRegularExpression memory(
      QStringLiteral("^(.*)-([^-]*) \\(([^()]*)\\) MHz, (.*) MByte, (.*)-bit Bus$"));
  struct Part {
    std::int64_t id;
    QString name, value;
  };
  std::vector<Part> parts;
  if (!q.exec(QStringLiteral("SELECT result_id, name, value FROM facts WHERE name IN ('cpu', 'memory')"))) return false;
  while (q.next()) {
    const std::int64_t id = q.value(0).toLongLong();
    const QString value = q.value(2).toString();
    const bool isGpu = q.value(1).toString() == QLatin1String("cpu");
    const QRegularExpressionMatch m = (isGpu ? gpu : memory).match(value);
    if (!m.hasMatch()) continue;
    const std::vector<const char*> names =
        isGpu ? std::vector<const char*>{"gpuName", "gpuCoreClockMhz", "gpuShaderClockMhz"}
              : std::vector<const char*>{"gpuMemoryType", "gpuMemoryClockMhz", "gpuMemoryEffectiveClockMhz",
                                         "gpuMemorySizeMb", "gpuMemoryBusWidthBits"};
    for (std::size_t i = 0; i < names.size(); ++i)
      parts.push_back({id, QString::fromLatin1(names[i]), m.captured(static_cast<int>(i) + 1)});
  }
  for (const Part& p : parts) {
    QSqlQuery u(db);
    if (!Exec(u, QStringLiteral("INSERT INTO facts SELECT ?, COALESCE(MAX(position), -1) + 1, ?, ? FROM facts"
                                " WHERE result_id = ?"),
              {QVariant::fromValue(p.id), p.name, p.value, QVariant::fromValue(p.id)}))
      return false;
  }
  return q.exec(QStringLiteral("DROP INDEX results_by_machine")) &&
         q.exec(QStringLiteral("ALTER TABLE results DROP COLUMN machine")) &&
         q.exec(QStringLiteral("CREATE INDEX results_by_machine ON results (machine_hash, level, id)"));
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
      // The record's names; the machine's id or host name is kept only as its salted hash.
      {2,
       {"ALTER TABLE results RENAME COLUMN time TO time_utc",
        "ALTER TABLE results RENAME COLUMN score TO score_fps",
        "ALTER TABLE results RENAME COLUMN exponent TO load_exponent",
        "ALTER TABLE results ADD COLUMN load_exponent_std_err REAL",
        "ALTER TABLE results ADD COLUMN load_r2 REAL",
        "ALTER TABLE results ADD COLUMN load_scale REAL",
        "ALTER TABLE results ADD COLUMN load_points INTEGER",
        "ALTER TABLE results RENAME COLUMN canvas_width TO canvas_width_px",
        "ALTER TABLE results RENAME COLUMN canvas_height TO canvas_height_px",
        "ALTER TABLE results ADD COLUMN machine_hash TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE results ADD COLUMN repeat_json TEXT",
        "ALTER TABLE runs RENAME COLUMN entry TO run_line_entry",
        "ALTER TABLE runs RENAME COLUMN fps TO run_line_fps",
        "ALTER TABLE runs RENAME COLUMN frames TO frame_time_frames",
        "ALTER TABLE runs RENAME COLUMN mean_fps TO frame_time_fps",
        "ALTER TABLE runs RENAME COLUMN median_ms TO frame_time_median_ms",
        "ALTER TABLE runs RENAME COLUMN low1_fps TO low1_percent_fps",
        "ALTER TABLE runs RENAME COLUMN low01_fps TO low01_percent_fps",
        "ALTER TABLE runs RENAME COLUMN longest_ms TO longest_frame_ms",
        "ALTER TABLE runs RENAME COLUMN frame_cv TO frame_time_cv",
        // Every counted frame was timed; where none was, the run line's tenths are all there is.
        "ALTER TABLE runs ADD COLUMN counted_frames REAL NOT NULL DEFAULT 0",
        "UPDATE runs SET counted_frames = CASE WHEN frame_time_frames > 0 THEN frame_time_frames"
        " ELSE run_line_fps * 7 END",
        "ALTER TABLE runs ADD COLUMN low1_percent_frames INTEGER NOT NULL DEFAULT 0",
        "ALTER TABLE runs ADD COLUMN low01_percent_frames INTEGER NOT NULL DEFAULT 0",
        "UPDATE runs SET low1_percent_frames = (frame_time_frames + 99) / 100,"
        " low01_percent_frames = (frame_time_frames + 999) / 1000",
        "UPDATE facts SET name = CASE name WHEN 'os' THEN 'osDescription' WHEN 'drv' THEN 'displayDriver'"
        " WHEN 'coreSpeed' THEN 'processorCoreSpeedMhz' WHEN 'coreVoltage' THEN 'processorCoreVoltage'"
        " WHEN 'uncoreFrequency' THEN 'processorUncoreClockMhz' WHEN 'fsbClock' THEN 'busClockMhz'"
        " WHEN 'memoryFrequency' THEN 'memoryClockMhz' WHEN 'memorySize' THEN 'memorySizeMb'"
        " WHEN 'memoryBandwidth' THEN 'memoryModuleRating' WHEN 'isWow64' THEN 'os64Bit' ELSE name END"},
       RewriteToVersion2},
      {3,
       {"CREATE TABLE shares (result_id INTEGER NOT NULL REFERENCES results (id) ON DELETE CASCADE,"
        " server TEXT NOT NULL, remote_id INTEGER NOT NULL, url TEXT NOT NULL, delete_key TEXT NOT NULL,"
        " shared_utc TEXT NOT NULL, PRIMARY KEY (result_id, server)) WITHOUT ROWID"}},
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

std::unique_ptr<ResultHistory> ResultHistory::Open(const std::filesystem::path& file, HistoryError& error,
                                                   int busyTimeoutMs,
                                                   const std::vector<HistoryMigration>& migrations) {
  error = {};
  std::error_code ec;
  if (file.has_parent_path()) MakePrivateFolders(file.parent_path(), ec);
  if (ec) {
    error = PathError(file, ec);
    return nullptr;
  }
  if (!DriverAvailable(error)) return nullptr;
  KeepPrivate(file);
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
    bool rewritten = true;
    for (const HistoryMigration& m : migrations) {
      if (m.version <= version) continue;
      for (std::size_t i = 0; ok && i < m.statements.size(); ++i) ok = t.Exec(m.statements[i].c_str());
      // A step SQL cannot say runs on the same connection, so inside the one transaction.
      if (ok && m.rewrite && !m.rewrite(db)) ok = rewritten = false;
    }
    if (!rewritten) {
      error = {HistoryErrorKind::Other, "The result history could not be brought up to date: " + PathText(file)};
      return nullptr;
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

namespace {
QVariant OrNull(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>()); }
}  // namespace

std::optional<std::int64_t> ResultHistory::Store(const ResultRecord& r, HistoryError& error) {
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
      "INSERT INTO results (time_utc, level, score_fps, score_text, failed, load_exponent, load_exponent_std_err,"
      " load_r2, load_scale, load_points, renderer, gl_version, canvas_kind, canvas_width_px, canvas_height_px,"
      " priority, program_version, machine_hash, repeat_json)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  const std::optional<LoadFit>& fit = r.loadCurve;
  const QVariant repeat = r.repeat ? QVariant(QString::fromUtf8(QJsonDocument(RepeatToJson(*r.repeat)).toJson(QJsonDocument::Compact)))
                                   : QVariant(QMetaType::fromType<QString>());
  if (!ExecWith(q, {QVariant(Q(r.timeUtc)), QVariant(Q(r.level)), QVariant(r.scoreFps), QVariant(Q(ScoreFpsText(r))),
                    QVariant(r.failed ? 1 : 0), OrNull(fit ? std::optional(fit->exponent) : std::nullopt),
                    OrNull(fit ? std::optional(fit->exponentStdErr) : std::nullopt),
                    OrNull(fit ? std::optional(fit->r2) : std::nullopt),
                    OrNull(fit ? std::optional(fit->scale) : std::nullopt),
                    fit ? QVariant(fit->points) : QVariant(QMetaType::fromType<int>()), QVariant(Q(r.renderer)),
                    QVariant(Q(r.glVersion)), QVariant(Q(r.canvas.kind)), QVariant(r.canvas.widthPx),
                    QVariant(r.canvas.heightPx), QVariant(Q(r.priority)), QVariant(Q(r.programVersion)),
                    QVariant(Q(r.machineHash)), repeat}))
    return fail(q.lastError());
  const std::int64_t id = q.lastInsertId().toLongLong();

  QSqlQuery runs(db);
  runs.prepare(QStringLiteral(
      "INSERT INTO runs (result_id, position, complexity, run_line_entry, run_line_fps, counted_frames,"
      " frame_time_frames, frame_time_fps, frame_time_median_ms, low1_percent_fps, low1_percent_frames,"
      " low01_percent_fps, low01_percent_frames, longest_frame_ms, frame_time_cv)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  for (std::size_t i = 0; i < r.runs.size(); ++i) {
    const RunResult& run = r.runs[i];
    const FrameStats& s = run.stats;
    if (!ExecWith(runs, {QVariant::fromValue(id), QVariant(static_cast<int>(i)), QVariant(run.complexity),
                         QVariant(Q(run.runLineEntry)), QVariant(RunLineFps(run)), QVariant(run.countedFrames),
                         QVariant(s.frames), QVariant(s.meanFps), QVariant(s.medianFrameMs), QVariant(s.low1Fps),
                         QVariant(s.low1Frames), QVariant(s.low01Fps), QVariant(s.low01Frames),
                         QVariant(s.longestFrameMs), QVariant(s.frameTimeCv)}))
      return fail(runs.lastError());
  }
  QSqlQuery flags(db);
  flags.prepare(QStringLiteral("INSERT INTO flags (result_id, position, name, title, text) VALUES (?, ?, ?, ?, ?)"));
  for (std::size_t i = 0; i < r.flags.size(); ++i)
    if (!ExecWith(flags, {QVariant::fromValue(id), QVariant(static_cast<int>(i)), QVariant(Q(r.flags[i].name)),
                          QVariant(Q(r.flags[i].title)), QVariant(Q(r.flags[i].text))}))
      return fail(flags.lastError());
  QSqlQuery facts(db);
  facts.prepare(QStringLiteral("INSERT INTO facts (result_id, position, name, value) VALUES (?, ?, ?, ?)"));
  for (std::size_t i = 0; i < r.machine.size(); ++i)
    if (!ExecWith(facts, {QVariant::fromValue(id), QVariant(static_cast<int>(i)), QVariant(Q(r.machine[i].key)),
                          QVariant(Q(FactToText(r.machine[i].value)))}))
      return fail(facts.lastError());
  if (!t.Commit()) return fail(t.LastError());
  return id;
}

bool ResultHistory::StoreRepeat(std::int64_t id, const RepeatRecord& repeat, HistoryError& error) {
  error = {};
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  q.prepare(QStringLiteral("UPDATE results SET repeat_json = ? WHERE id = ?"));
  if (ExecWith(q, {QString::fromUtf8(QJsonDocument(RepeatToJson(repeat)).toJson(QJsonDocument::Compact)),
                   QVariant::fromValue(id)}))
    return true;
  error = MakeError(q.lastError(), file_);
  return false;
}

std::vector<HistoryEntry> ResultHistory::List(int limit, HistoryError& error, std::string_view level,
                                              std::string_view machine) const {
  error = {};
  std::vector<HistoryEntry> out;
  if (connection_.empty()) return out;
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  q.setForwardOnly(true);
  QString sql = QStringLiteral("SELECT id, time_utc, level, score_fps, failed, renderer, machine_hash FROM results");
  QStringList where;
  if (!level.empty()) where << QStringLiteral("level = ?");
  if (!machine.empty()) where << QStringLiteral("machine_hash = ?");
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
    out.push_back({q.value(0).toLongLong(), S(q.value(1)), S(q.value(2)), q.value(3).toDouble(),
                   q.value(4).toInt() != 0, S(q.value(5)), S(q.value(6))});
  if (q.lastError().isValid()) error = MakeError(q.lastError(), file_);
  return out;
}

bool ResultHistory::StoreShare(std::int64_t id, const SharedResult& share, HistoryError& error) {
  error = {};
  if (connection_.empty()) {
    error = {HistoryErrorKind::ReadOnly, "The result history is open for reading only: " + PathText(file_)};
    return false;
  }
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  // A share answered "stored already" brings no key: the one kept before stays.
  q.prepare(QStringLiteral(
      "INSERT INTO shares (result_id, server, remote_id, url, delete_key, shared_utc) VALUES (?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (result_id, server) DO UPDATE SET remote_id = excluded.remote_id, url = excluded.url,"
      " delete_key = CASE WHEN excluded.delete_key = '' THEN delete_key ELSE excluded.delete_key END"));
  if (ExecWith(q, {QVariant::fromValue(id), Q(share.server), QVariant::fromValue(share.remoteId), Q(share.url),
                   Q(share.deleteKey), Q(share.timeUtc)}))
    return true;
  error = MakeError(q.lastError(), file_);
  return false;
}

std::vector<SharedResult> ResultHistory::Shares(std::int64_t id, HistoryError& error) const {
  error = {};
  std::vector<SharedResult> out;
  if (connection_.empty()) return out;
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  q.prepare(QStringLiteral("SELECT server, remote_id, url, delete_key, shared_utc FROM shares WHERE result_id = ?"
                           " ORDER BY shared_utc, server"));
  q.addBindValue(QVariant::fromValue(id));
  if (!q.exec()) {
    error = MakeError(q.lastError(), file_);
    return out;
  }
  while (q.next())
    out.push_back({S(q.value(0)), q.value(1).toLongLong(), S(q.value(2)), S(q.value(3)), S(q.value(4))});
  return out;
}

bool ResultHistory::RemoveShare(std::int64_t id, std::string_view server, HistoryError& error) {
  error = {};
  if (connection_.empty()) {
    error = {HistoryErrorKind::ReadOnly, "The result history is open for reading only: " + PathText(file_)};
    return false;
  }
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  q.prepare(QStringLiteral("DELETE FROM shares WHERE result_id = ? AND server = ?"));
  if (ExecWith(q, {QVariant::fromValue(id), Q(server)})) return true;
  error = MakeError(q.lastError(), file_);
  return false;
}

std::optional<std::int64_t> ResultHistory::LastShared(HistoryError& error) const {
  error = {};
  if (connection_.empty()) return std::nullopt;
  QSqlQuery q(QSqlDatabase::database(Q(connection_), false));
  if (!q.exec(QStringLiteral("SELECT result_id FROM shares ORDER BY shared_utc DESC, result_id DESC LIMIT 1"))) {
    error = MakeError(q.lastError(), file_);
    return std::nullopt;
  }
  if (q.next()) return q.value(0).toLongLong();
  return std::nullopt;
}

struct ResultHistory::Where {
  QString sql;  // empty, or " WHERE ..." over results
  QVariantList values;
};

std::vector<ResultRecord> ResultHistory::Records(int limit, HistoryError& error, std::string_view level,
                                                 std::string_view machineHash, std::int64_t belowId) const {
  Where where;
  QStringList terms;
  if (!level.empty()) terms << QStringLiteral("level = ?"), where.values << Q(level);
  if (!machineHash.empty()) terms << QStringLiteral("machine_hash = ?"), where.values << Q(machineHash);
  if (belowId != 0) terms << QStringLiteral("id < ?"), where.values << QVariant::fromValue(belowId);
  if (!terms.isEmpty()) where.sql = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
  return Select(where, limit, error);
}

std::optional<ResultRecord> ResultHistory::Load(std::int64_t id, HistoryError& error) const {
  std::vector<ResultRecord> found = Select({QStringLiteral(" WHERE id = ?"), {QVariant::fromValue(id)}}, 1, error);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// One query per table, whatever the number of results: the results, then the
// rows of each child table whose result is among them.
std::vector<ResultRecord> ResultHistory::Select(const Where& where, int limit, HistoryError& error) const {
  error = {};
  std::vector<ResultRecord> out;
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
  if (!run(q, QStringLiteral("SELECT id, CAST(time_utc AS BLOB), CAST(level AS BLOB), CAST(score_text AS BLOB), failed,"
                             " load_exponent, load_exponent_std_err, load_r2, load_scale, load_points,"
                             " CAST(renderer AS BLOB), CAST(gl_version AS BLOB), CAST(canvas_kind AS BLOB),"
                             " canvas_width_px, canvas_height_px, CAST(priority AS BLOB), CAST(program_version AS BLOB),"
                             " CAST(machine_hash AS BLOB), CAST(repeat_json AS BLOB) FROM results") +
                  where.sql + order))
    return fail(q.lastError());
  std::unordered_map<std::int64_t, std::size_t> index;
  // Results stored before the fit kept its standard error hold only the
  // exponent: their fit is made again from the stored runs.
  std::vector<bool> refit;
  while (q.next()) {
    ResultRecord r;
    const std::int64_t id = q.value(0).toLongLong();
    r.historyId = id;
    r.timeUtc = B(q.value(1));
    r.level = B(q.value(2));
    r.scoreFps = ParseScore(B(q.value(3)));
    r.failed = q.value(4).toInt() != 0;
    const bool hasExponent = !q.value(5).isNull();
    const bool wholeFit = !q.value(6).isNull();
    if (wholeFit) {
      LoadFit fit;
      fit.exponent = q.value(5).toDouble();
      fit.exponentStdErr = q.value(6).toDouble();
      fit.r2 = q.value(7).toDouble();
      fit.scale = q.value(8).toDouble();
      fit.points = q.value(9).toInt();
      r.loadCurve = fit;
    }
    r.renderer = B(q.value(10));
    r.glVersion = B(q.value(11));
    r.canvas = {B(q.value(12)), q.value(13).toInt(), q.value(14).toInt()};
    r.priority = B(q.value(15));
    r.programVersion = B(q.value(16));
    r.machineHash = B(q.value(17));
    const QByteArray repeat = q.value(18).toByteArray();
    if (!repeat.isEmpty()) r.repeat = RepeatFromJson(QJsonDocument::fromJson(repeat).object());
    index.emplace(id, out.size());
    out.push_back(std::move(r));
    refit.push_back(hasExponent && !wholeFit);
  }
  if (q.lastError().isValid()) return fail(q.lastError());
  if (out.empty()) return out;

  const QString picked = QStringLiteral(" WHERE result_id IN (SELECT id FROM results") + where.sql + order +
                         QStringLiteral(")");
  // Rows of a child table whose result is picked; the first column is result_id.
  const auto select = [&](const char* columns, const char* table, const char* tail) {
    return QStringLiteral("SELECT result_id, %1 FROM %2").arg(QLatin1String(columns), QLatin1String(table)) + picked +
           QLatin1String(tail);
  };
  const auto rows = [&](const QString& sql, auto&& each) {
    QSqlQuery rq(db);
    if (!run(rq, sql))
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
      rows(select("complexity, CAST(run_line_entry AS BLOB), counted_frames, frame_time_frames, frame_time_fps,"
                  " frame_time_median_ms, low1_percent_fps, low01_percent_fps, longest_frame_ms, frame_time_cv,"
                  " low1_percent_frames, low01_percent_frames",
                  "runs", inOrder),
           [&](ResultRecord& r, QSqlQuery& rq) {
             RunResult run;
             run.complexity = rq.value(1).toInt();
             run.runLineEntry = B(rq.value(2));
             run.countedFrames = rq.value(3).toDouble();
             run.stats = {rq.value(4).toInt(),    rq.value(5).toDouble(), rq.value(6).toDouble(),
                          rq.value(7).toDouble(), rq.value(8).toDouble(), rq.value(9).toDouble(),
                          rq.value(10).toDouble(), rq.value(11).toInt(),  rq.value(12).toInt()};
             r.runs.push_back(std::move(run));
           }) &&
      rows(select("CAST(name AS BLOB), CAST(title AS BLOB), CAST(text AS BLOB)", "flags", inOrder),
           [&](ResultRecord& r, QSqlQuery& rq) {
             r.flags.push_back({B(rq.value(1)), B(rq.value(2)), B(rq.value(3))});
           }) &&
      // A result's facts come as one row of two arrays: the driver's cost is
      // per row, and facts are most of the rows. The rows are visited in key
      // order, so the arrays keep each result's order without a sort.
      rows(select("CAST(json_group_array(CAST(name AS TEXT)) AS BLOB), CAST(json_group_array(CAST(value AS TEXT)) AS BLOB)",
                  "facts",
                  " GROUP BY result_id"),
           [&, names = std::vector<std::string>(), values = std::vector<std::string>()](ResultRecord& r,
                                                                                       QSqlQuery& rq) mutable {
             const QByteArray nameArray = rq.value(1).toByteArray(), valueArray = rq.value(2).toByteArray();
             if (!JsonTexts({nameArray.constData(), static_cast<std::size_t>(nameArray.size())}, names) ||
                 !JsonTexts({valueArray.constData(), static_cast<std::size_t>(valueArray.size())}, values))
               return;
             r.machine.reserve(names.size());
             const std::span<const MachineFactRow> table = MachineFactTable();
             for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
               // Stored in table order, so each name is tried at its own place
               // first. Names of earlier versions with no place in the record
               // stay in the file, unread.
               if (const MachineFactRow* row =
                       i < table.size() && table[i].key == names[i] ? &table[i] : FindMachineFact(names[i]))
                 r.machine.push_back({std::string(row->key), FactFromStoredText(*row, values[i])});
             }
           });
  if (!ok) return {};
  for (std::size_t i = 0; i < out.size(); ++i)
    if (refit[i]) out[i].loadCurve = FitLoadCurve(LoadPoints(out[i].runs));
  return out;
}

}  // namespace lumbrix

