#pragma once
// The results table behind Qt SQL: SQLite (WAL) by default, PostgreSQL by
// URL. Every thread has its own connection; every value goes in as a bound
// parameter. A lost connection is opened again on the next call. New results
// are written by one thread, many to a transaction.
#include <QString>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/api_text.h"
#include "server/compare_fields.h"
#include "server/rank.h"

class QSqlQuery;

namespace lumbrix::server {

// The database cannot be reached or refused the work (503); `full` when it
// ran out of room (507).
struct StoreUnavailable : std::runtime_error {
  StoreUnavailable(const std::string& what, bool full = false) : std::runtime_error(what), full(full) {}
  bool full;
};

// A schema upgrade stopped between two of its batches, when asked to: its
// progress is kept and the next start goes on from there.
struct MigrationStopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct StoreOptions {
  // Asked between a long upgrade's batches; true stops it (MigrationStopped).
  std::function<bool()> stopRequested;
  long long migrationBatchIds = 20000;  // ids a batch of an upgrade covers
};

struct NewResult {
  std::string contentHash, deleteKeyHash, source;  // source: "api" or "package"
  std::optional<std::string> level;
  double scoreFps = 0;
  bool failed = false;
  std::optional<int> canvasWidth, canvasHeight;
  std::string gpu, vendor, driver, renderer, os, compareKey;
  std::optional<long long> memoryClockMhz;
  // Shown in lists without reading the record.
  std::string timeUtc;
  std::vector<std::string> flags;
  std::optional<double> ci95LowFps, ci95HighFps;
  std::string record;  // JSON
};

struct Listed {
  long long id = 0;
  std::string level, gpu, vendor, driver, renderer, os, receivedUtc, source;
  double scoreFps = 0;
  bool failed = false;
  int canvasWidth = 0, canvasHeight = 0;
};

class Store {
public:
  // "postgresql://user@host/db" (also ?host=/socket/folder&port=N), else an SQLite file.
  // Brings the schema up to date. Throws StoreUnavailable, or MigrationStopped.
  explicit Store(const std::string& database, StoreOptions options = {});
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  QString Describe() const;  // for the log, without any password

  // The new id; `duplicateOf` set instead when that content is stored already.
  // Acknowledged once committed: waits for the writer's transaction.
  long long Add(const NewResult& r, std::optional<long long>* duplicateOf);
  // A result on its way to the writer; the outcome once `done`.
  struct Pending {
    explicit Pending(const NewResult* r) : result(r) {}
    const NewResult* result;
    long long id = 0;
    std::optional<long long> duplicateOf;
    std::exception_ptr error;  // StoreUnavailable
    bool done = false;
    // Called on the writer's thread once done; p and its result must live until then.
    std::function<void()> stored;
  };
  // Add without waiting: p->stored says when it is committed (or failed).
  void AddLater(Pending* p);
  // Many at once in one transaction, on the calling thread (filling a
  // database): the ids, 0 for a duplicate.
  std::vector<long long> AddAll(const std::vector<NewResult>& results);
  std::optional<std::string> Record(long long id);
  std::vector<Listed> List(const ListQuery& q);
  RankCounts Rank(const std::string& level, double scoreFps, const std::optional<std::string>& gpu, int width,
                  int height);
  ClockRange Compare(const std::string& compareKey);
  // Removes when the key's hash matches (nullopt: the local `remove` command).
  // 0 removed, 1 no such result, 2 wrong key.
  int Remove(long long id, const std::optional<std::string>& deleteKeyHash);
  bool Healthy();
  long long Count();
  // Raised by every change to the stored results, whichever process made it:
  // an answer computed at one generation holds while it is unchanged.
  long long Generation();
  // The planner's statistics brought up to date, after filling a database.
  void Analyze();

  // The pages' queries: results drawn at the reference canvas size, fastest
  // first (ties: newest first), one page after a (score, id) cursor.
  struct BoardQuery {
    std::string level;
    std::optional<std::string> gpu, vendor, driver, renderer, os;
    bool hideFlagged = false;
    int limit = 50;
    std::optional<std::pair<double, long long>> after;
  };
  struct BoardRow {
    long long id = 0;
    double scoreFps = 0;
    bool failed = false;
    std::string level, gpu, driver, renderer, os, timeUtc;
    std::vector<std::string> flags;
    std::optional<double> ci95LowFps, ci95HighFps;
  };
  std::vector<BoardRow> Board(const BoardQuery& q);
  // 1 + the results of the query ahead of (score, id).
  long long BoardPosition(const BoardQuery& q, double scoreFps, long long id);
  struct GpuScore {
    std::string level, driver;
    double scoreFps = 0;
  };
  std::vector<GpuScore> GpuScores(const std::string& gpu, int limit);
  std::optional<long long> LevelMedianId(const std::string& level);

private:
  void WriteOnce(std::vector<Pending*>& batch);
  void Write(std::vector<Pending*>& batch);
  void Writer();
  std::optional<std::string> RecordOnce(long long id);
  std::vector<Listed> ListOnce(const ListQuery& q);
  RankCounts RankOnce(const std::string& level, double scoreFps, const std::optional<std::string>& gpu, int width,
                      int height);
  ClockRange CompareOnce(const std::string& compareKey);
  int RemoveOnce(long long id, const std::optional<std::string>& deleteKeyHash);
  bool HealthyOnce();
  long long CountOnce();
  long long GenerationOnce();
  // A connection lost since its last use (a database restart) fails once and
  // is closed; the work is then tried once more on a fresh one.
  template <class F>
  auto Retry(F work) -> decltype(work());
  QString Connection();
  void Migrate();
  void MigrateInBatches(QSqlQuery& q, int version, const Migration& m);
  StoreOptions storeOptions_;
  QString driver_, connectionPrefix_;
  QString host_, user_, password_, name_, options_;
  int port_ = -1;
  std::mutex queueMutex_;
  std::condition_variable queued_, written_;
  std::deque<Pending*> queue_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace lumbrix::server
