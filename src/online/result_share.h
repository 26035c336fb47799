#pragma once
// Sharing a result with a results server (lumbrix2-server's JSON API): which
// server, what request carries the record, and what the answer means. No Qt:
// the front-ends only carry the bytes and show the lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/online_settings.h"

namespace lumbrix {

// Lab servers take results with a token; it comes from this variable or the
// settings key, never from the command line, where every user's `ps` shows it.
inline constexpr const char* kResultsTokenVariable = "LUMBRIX2_RESULTS_TOKEN";
inline constexpr int kShareTimeoutMs = 20000;

struct ShareTarget {
  std::string base;   // "http://127.0.0.1:8080", no slash at the end
  std::string token;  // empty: none sent
};

// "http://host[:port][/prefix]" or https, without a query or user name; the
// slash at the end goes. Nothing, with *error set, for anything else.
std::optional<std::string> NormaliseServerAddress(std::string_view text, std::string* error);

struct TargetChoice {
  std::optional<ShareTarget> target;
  std::string problem;  // one line when there is no target
};
// The address from the command line's --server (when given), else the
// settings' ResultsServer; the token from the variable, else the settings.
// settingsFile names the file in the line that says how to set one.
TargetChoice ChooseShareTarget(const std::optional<std::string>& option, const OnlineSettings& settings,
                               const char* tokenVariable, const std::string& settingsFile);

struct HttpExchange {
  std::string method, url, body;
  std::vector<std::pair<std::string, std::string>> headers;
};
// POST of one record (JSON text, sent as it is) to the server's results.
HttpExchange ShareRequest(const ShareTarget& target, std::string recordJson);

// What came back; status 0 when no HTTP answer came.
struct ShareReply {
  int status = 0;
  std::string body;
  std::string retryAfter;      // the header, when sent
  std::string transportError;  // why no answer came
  bool timedOut = false;
};

enum class ShareVerdict { Stored, AlreadyStored, Refused, TokenNeeded, TooMany, Unavailable, Unreachable, BadReply };

struct ShareOutcome {
  ShareVerdict verdict = ShareVerdict::BadReply;
  std::int64_t id = 0;
  std::string recordUrl, pageUrl, deleteKey, rank;
  std::string message;  // one line for the user when not shared
  bool Shared() const { return verdict == ShareVerdict::Stored || verdict == ShareVerdict::AlreadyStored; }
};

// target: where it went (for the messages), and whether a token was sent.
ShareOutcome JudgeShareReply(const ShareReply& reply, const ShareTarget& target, const std::string& settingsFile);

// The lines a shared result is reported with: address, record, rank.
std::vector<std::string> ShareReportLines(const ShareOutcome& outcome);

// DELETE of a shared result with the deletion key its server gave at upload,
// sent in a header: it never becomes part of an address a log may keep.
HttpExchange UnshareRequest(const ShareTarget& target, std::int64_t remoteId, const std::string& deleteKey);

enum class UnshareVerdict { Deleted, NotFound, KeyRefused, Unreachable, Failed };

struct UnshareOutcome {
  UnshareVerdict verdict = UnshareVerdict::Failed;
  std::string message;  // one line, whatever happened
  // The server no longer holds it: the share can be forgotten.
  bool Gone() const { return verdict == UnshareVerdict::Deleted || verdict == UnshareVerdict::NotFound; }
};

UnshareOutcome JudgeUnshareReply(const ShareReply& reply, const ShareTarget& target, std::int64_t remoteId);

}  // namespace lumbrix
