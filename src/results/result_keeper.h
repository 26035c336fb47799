#pragma once
// The one keeper of finished levels, for the window and lumbrix2-cli alike:
// where the history lives, what a record gets besides its measurement, storing
// it, and the one message when it cannot be stored. A result the history
// refuses (locked, disk full, read-only, damaged) is held in memory and stored,
// in order, at the next chance; a history file moved or deleted while open is
// noticed and a new one started at the path. Never throws.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/level_record.h"
#include "results/result_history.h"

namespace lumbrix {

struct KeepOutcome {
  std::uint64_t ticket = 0;        // names this result in a later RetryOutcome
  std::optional<std::int64_t> id;  // its history id when stored now
  bool held = false;               // not stored yet, kept in memory
  std::string message;             // for the user; empty when there is nothing to say
};

struct RetryOutcome {
  std::vector<std::pair<std::uint64_t, std::int64_t>> stored;  // ticket, history id
  std::string message;  // why results are still held, or that the file was replaced
};

class ResultKeeper {
public:
  struct Options {
    std::filesystem::path file;  // empty: $XDG_DATA_HOME/lumbrix2/results.sqlite (or ~/.local/share)
    int busyTimeoutMs = 2000;    // how long one attempt waits for another program's lock
    int maxPages = 0;            // 0: as large as the disk allows
  };
  ResultKeeper();
  explicit ResultKeeper(Options options);
  ~ResultKeeper();
  ResultKeeper(const ResultKeeper&) = delete;
  ResultKeeper& operator=(const ResultKeeper&) = delete;

  // Empty when no home folder is known.
  const std::filesystem::path& File() const { return options_.file; }

  // Adds what the measurement does not know: time, machine facts, priority, program version, machine hash.
  static void Complete(ResultRecord& record, std::vector<MachineFact> machine, std::string priority);

  // Stores the held results, then this one.
  KeepOutcome Keep(const ResultRecord& record);
  // Adds the repeat summary to a stored record (a set's last level); false with a message.
  bool StoreRepeat(std::int64_t id, const RepeatRecord& repeat, std::string& message);
  // Notes where a stored result was shared; false with a message.
  bool KeepShare(std::int64_t id, const SharedResult& share, std::string& message);
  // Forgets the share of a stored result with a server; false with a message.
  bool ForgetShare(std::int64_t id, const std::string& server, std::string& message);
  // Tries the held results again.
  RetryOutcome Retry();
  std::size_t Held() const { return held_.size(); }
  // When no chance is left (the program ends): forgets the held results and
  // says so in one message; empty when none were held.
  std::string GiveUp();

  // The history as it is, neither made nor changed; null with a message.
  std::unique_ptr<ResultHistory> OpenForReading(std::string& message) const;
  // The last results of a level on a machine, newest first.
  std::vector<HistoryEntry> Recent(int limit, std::string_view level, std::string_view machineHash,
                                   std::string& message) const;

private:
  // Runs a change on the history open for writing (opened again when it was
  // moved); false with a message.
  bool Change(const std::function<bool(ResultHistory&, HistoryError&)>& change, std::string& message);
  struct HeldResult {
    std::uint64_t ticket;
    ResultRecord record;
  };
  Options options_;
  std::unique_ptr<ResultHistory> history_;
  std::deque<HeldResult> held_;
  std::uint64_t lastTicket_ = 0;
  std::string why_;  // the last failure
};

}  // namespace lumbrix
