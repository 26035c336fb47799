#pragma once
// The local result history: one SQLite file through Qt SQL. Every write is one
// transaction; the schema carries a version number and is brought up to date
// when opened for writing, in the same transaction that reads it. Opened for
// reading, the file is never changed or made. Errors come back as a kind and a
// message a user can act on. Use an instance on the thread that opened it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "results/level_record.h"

class QSqlDatabase;

namespace lumbrix {

enum class HistoryErrorKind { None, CannotOpen, Locked, ReadOnly, Corrupt, NewerSchema, DiskFull, Other };

struct HistoryError {
  HistoryErrorKind kind = HistoryErrorKind::None;
  std::string message;  // UTF-8, names the file
  explicit operator bool() const { return kind != HistoryErrorKind::None; }
};

// One line of a listing: no runs, flags or facts.
struct HistoryEntry {
  std::int64_t id = 0;
  std::string timeUtc;
  std::string level;
  double scoreFps = 0;
  bool failed = false;
  std::string renderer;
  std::string machineHash;
};

// A result shared with a results server. The deletion key is a secret: it
// stays in this file, which only its user reads, and is never printed.
struct SharedResult {
  std::string server;     // "http://127.0.0.1:8080"
  std::int64_t remoteId = 0;
  std::string url;        // the result's page there
  std::string deleteKey;  // empty when the server had it already from an earlier share
  std::string timeUtc;
};

struct HistoryMigration {
  int version;                          // the schema version it leads to
  std::vector<std::string> statements;  // run in one transaction
  // Runs after the statements in the same transaction; false rolls it back.
  std::function<bool(QSqlDatabase& db)> rewrite = {};
};

class ResultHistory {
public:
  // The migrations of this program, oldest first.
  static const std::vector<HistoryMigration>& Migrations();

  // Opens the file for writing, making it and its folder when missing, and
  // migrates it. A lock is waited for up to busyTimeoutMs.
  static std::unique_ptr<ResultHistory> Open(const std::filesystem::path& file, HistoryError& error,
                                             int busyTimeoutMs = 2000,
                                             const std::vector<HistoryMigration>& migrations = Migrations());
  // Opens the file read-only; a missing file reads as an empty history and is
  // not made. An older schema is read from a migrated copy, so the file stays
  // as it is; a read-only file or folder reads as any other.
  static std::unique_ptr<ResultHistory> OpenForReading(const std::filesystem::path& file, HistoryError& error,
                                                       int busyTimeoutMs = 2000,
                                                       const std::vector<HistoryMigration>& migrations = Migrations());
  ~ResultHistory();
  ResultHistory(const ResultHistory&) = delete;
  ResultHistory& operator=(const ResultHistory&) = delete;

  const std::filesystem::path& File() const { return file_; }
  int SchemaVersion() const;
  // False once the file this connection writes was moved or deleted from its path.
  bool StillAtPath() const;
  // At most this many pages of the file; for trying what a full disk does.
  void LimitPages(int pages);

  // Stores the record with its runs, flags, facts and repeat summary; gives its new id.
  std::optional<std::int64_t> Store(const ResultRecord& record, HistoryError& error);
  // The repeat summary of a stored record (a set's last level); false with `error` set.
  bool StoreRepeat(std::int64_t id, const RepeatRecord& repeat, HistoryError& error);
  // Newest first; empty level or machine hash: any.
  std::vector<HistoryEntry> List(int limit, HistoryError& error, std::string_view level = {},
                                 std::string_view machineHash = {}) const;
  // Whole records with runs, flags, facts and repeat summary, newest first, in a fixed number of queries;
  // belowId (when not 0) continues a listing after its last record.
  std::vector<ResultRecord> Records(int limit, HistoryError& error, std::string_view level = {},
                                    std::string_view machineHash = {}, std::int64_t belowId = 0) const;
  std::optional<ResultRecord> Load(std::int64_t id, HistoryError& error) const;
  // Where a stored result was shared; one entry per server, the first deletion key kept.
  bool StoreShare(std::int64_t id, const SharedResult& share, HistoryError& error);
  std::vector<SharedResult> Shares(std::int64_t id, HistoryError& error) const;
  // Forgets a share once the server no longer holds it; false with `error` set.
  bool RemoveShare(std::int64_t id, std::string_view server, HistoryError& error);
  // The result shared most recently; none when none was shared.
  std::optional<std::int64_t> LastShared(HistoryError& error) const;

private:
  struct Where;
  ResultHistory(std::filesystem::path file, std::string connection);
  std::vector<ResultRecord> Select(const Where& where, int limit, HistoryError& error) const;
  std::filesystem::path file_;
  std::string connection_;  // empty: no file, an empty history
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::shared_ptr<void> copy_;  // the migrated copy an older file is read from
};

}  // namespace lumbrix
