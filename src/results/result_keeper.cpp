/*
 * Stores finished result records in the history file. A record the history cannot take is kept in
 * a queue in memory and stored later. Keep gives each record a ticket, puts it at the back of
 * held_, and calls Retry, which stores from the front until one store fails. So the held results
 * always go in before the new one. One writable ResultHistory is kept open, dropped after any
 * error and reopened on the next call. It is also dropped when the file is no longer at its path.
 * Public methods catch std::exception and report through messages.
 */
#include "results/result_keeper.h"

#include <QDateTime>

#include <cstdlib>
#include <exception>

#include "base/cp1252.h"
#include "base/program_texts.h"
#include "results/result_json.h"

namespace lumbrix {

namespace {

// The cause as a sentence, for a second one to follow.
std::string Sentence(const std::string& why) { return why.empty() || why.back() == '.' ? why : why + "."; }

// Example: why "disk full" with 3 held gives "disk full. These 3 results are held in memory and
// stored when the history can take them."
std::string HeldText(const std::string& why, std::size_t held) {
  return Sentence(why) + (held == 1 ? " This result is held in memory and stored when the history can take it."
                          : " These " + std::to_string(held) +
                                " results are held in memory and stored when the history can take them.");
}

}  // namespace

ResultKeeper::ResultKeeper() : ResultKeeper(Options{}) {}

ResultKeeper::ResultKeeper(Options options) : options_(std::move(options)) {
  // Unset environment variables give null pointers, which HistoryPath receives as they are; an
  // empty path means no home folder is known.
  if (options_.file.empty()) options_.file = HistoryPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

// The last chance for what is still held.
ResultKeeper::~ResultKeeper() {
  // One last attempt when the keeper is destroyed; whatever still fails is lost.
  if (!held_.empty()) Retry();
}

// Static and independent of the keeper's state; the time is UTC in ISO 8601.
void ResultKeeper::Complete(ResultRecord& r, std::vector<MachineFact> machine, std::string priority) {
  r.timeUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  r.machine = std::move(machine);
  r.priority = std::move(priority);
  r.programVersion = Cp1252ToUtf8(kVersionText);
  r.machineHash = ThisMachineHash();
}

KeepOutcome ResultKeeper::Keep(const ResultRecord& record) {
  KeepOutcome out;
  // Tickets start at 1 and only grow, so each one names a single result across later Retry
  // outcomes.
  out.ticket = ++lastTicket_;
  try {
    // If even the copy into the queue fails, the record is not held and Retry is not attempted.
    held_.push_back({out.ticket, record});
  } catch (const std::exception&) {
    out.message = "No memory was left to keep this result. This result is not in the history.";
    return out;
  }
  // Retry stores older held results first, so this record's id is found by its ticket among what
  // Retry stored.
  RetryOutcome retry = Retry();
  for (const auto& [ticket, id] : retry.stored)
    if (ticket == out.ticket) out.id = id;
  // Held exactly when this record got no id; the message can also speak of earlier held results.
  out.held = !out.id;
  out.message = std::move(retry.message);
  return out;
}

RetryOutcome ResultKeeper::Retry() {
  RetryOutcome out;
  // Nothing held means nothing to open, so an empty outcome comes back without touching the file.
  if (held_.empty()) return out;
  try {
    if (options_.file.empty()) {
      why_ = "No home folder is known to keep the result history in.";
      out.message = HeldText(why_, held_.size());
      return out;
    }
    std::string note;
    // The connection writes on into a moved or deleted file: close it before
    // a new file takes the path, so its log does not meet the new one.
    if (history_ && !history_->StillAtPath()) {
      // Dropping the old connection here means the open below creates a new file at the path.
      history_.reset();
      note = "The result history was moved or deleted while in use; a new one is kept at " +
             options_.file.string() + ".";
    }
    HistoryError error;
    if (!history_) {
      history_ = ResultHistory::Open(options_.file, error, options_.busyTimeoutMs);
      // The page limit is applied to each newly opened connection.
      if (history_ && options_.maxPages > 0) history_->LimitPages(options_.maxPages);
    }
    // Stores one at a time from the front and stops at the first failure, keeping the order for
    // the next attempt.
    while (history_ && !held_.empty()) {
      const std::optional<std::int64_t> id = history_->Store(held_.front().record, error);
      if (!id) break;
      out.stored.emplace_back(held_.front().ticket, *id);
      held_.pop_front();
    }
    // Results stored before the failure stay out of the queue; only the rest are counted in the
    // message.
    if (error) {
      history_.reset();  // opened afresh next time: the file may have been mended or moved away
      why_ = error.message;
      out.message = HeldText(why_, held_.size());
    }
    // The note about a replaced file comes first, then the reason results are still held.
    if (!note.empty()) out.message = out.message.empty() ? note : note + " " + out.message;
  } catch (const std::exception& e) {
    history_.reset();
    why_ = std::string("The result history failed: ") + e.what();
    out.message = HeldText(why_, held_.size());
  }
  return out;
}

bool ResultKeeper::StoreRepeat(std::int64_t id, const RepeatRecord& repeat, std::string& message) {
  try {
    HistoryError error;
    // Does not reopen: a repeat summary must go into the file that holds record id.
    if (!history_ || !history_->StillAtPath()) {
      // The record went into the file that was at the path; a new one there does not hold it.
      message = "The result history is not open to add the repeat summary to: " + options_.file.string() + ".";
      return false;
    }
    if (history_->StoreRepeat(id, repeat, error)) return true;
    message = error.message;
  } catch (const std::exception& e) {
    message = std::string("The result history failed: ") + e.what();
  }
  return false;
}

bool ResultKeeper::Change(const std::function<bool(ResultHistory&, HistoryError&)>& change, std::string& message) {
  try {
    HistoryError error;
    // Unlike StoreRepeat, this reopens a moved file, since a share note only needs the history
    // open at the path.
    if (history_ && !history_->StillAtPath()) history_.reset();
    if (!history_ && !options_.file.empty()) history_ = ResultHistory::Open(options_.file, error, options_.busyTimeoutMs);
    if (!history_) {
      message = options_.file.empty() ? "No home folder is known to keep the result history in." : error.message;
      return false;
    }
    if (change(*history_, error)) return true;
    message = error.message;
  } catch (const std::exception& e) {
    message = std::string("The result history failed: ") + e.what();
  }
  return false;
}

bool ResultKeeper::KeepShare(std::int64_t id, const SharedResult& share, std::string& message) {
  return Change([&](ResultHistory& h, HistoryError& e) { return h.StoreShare(id, share, e); }, message);
}

bool ResultKeeper::ForgetShare(std::int64_t id, const std::string& server, std::string& message) {
  return Change([&](ResultHistory& h, HistoryError& e) { return h.RemoveShare(id, server, e); }, message);
}

// Uses why_, the last failure Retry recorded, to explain the loss.
std::string ResultKeeper::GiveUp() {
  if (held_.empty()) return {};
  const std::size_t n = held_.size();
  held_.clear();
  return Sentence(why_) + (n == 1 ? " This result is not in the history."
                        : " These " + std::to_string(n) + " results are not in the history.");
}

std::unique_ptr<ResultHistory> ResultKeeper::OpenForReading(std::string& message) const {
  if (options_.file.empty()) {
    message = "No home folder is known to keep the result history in.";
    return nullptr;
  }
  HistoryError error;
  auto history = ResultHistory::OpenForReading(options_.file, error, options_.busyTimeoutMs);
  if (error) message = error.message;
  return history;
}

std::vector<HistoryEntry> ResultKeeper::Recent(int limit, std::string_view level, std::string_view machineHash,
                                               std::string& message) const {
  HistoryError error;
  std::vector<HistoryEntry> out;
  // Prefers the open writable connection; otherwise opens read-only, which neither creates nor
  // changes the file.
  if (history_ && history_->StillAtPath()) out = history_->List(limit, error, level, machineHash);
  else if (const auto reading = OpenForReading(message)) out = reading->List(limit, error, level, machineHash);
  if (error) message = error.message;
  return out;
}

}  // namespace lumbrix
