/*
 * Picks the results server and token for sharing, builds the share and delete requests, and turns
 * the server's replies into verdicts and one-line messages. ChooseShareTarget normalises the
 * address into a ShareTarget whose base has no trailing slash. ShareRequest and UnshareRequest
 * append fixed paths to that base. JudgeShareReply and JudgeUnshareReply read the status and the
 * JSON body of the answer, and any text the server supplies passes through OneLine before it
 * reaches a message.
 */
#include "online/result_share.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace lumbrix {

namespace {

using nlohmann::json;

bool LowerStarts(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// A missing key or a value that is not a string gives an empty text.
std::string Text(const json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A server's own words, cut to one short line: they end up in a terminal.
std::string OneLine(std::string text) {
  // Every control character, tab and newline included, becomes a space. A 250-character text keeps
  // 200 and gains "...".
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  constexpr std::size_t kMax = 200;
  if (text.size() > kMax) text = text.substr(0, kMax) + "...";
  return Trim(text);
}

std::string HowToSetToken(const std::string& settingsFile) {
  return std::string("set the environment variable ") + kResultsTokenVariable + " or key ResultsToken of section " +
         kOnlineSection + " in " + settingsFile;
}

}  // namespace

std::optional<std::string> NormaliseServerAddress(std::string_view text, std::string* error) {
  const auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string address = Trim(std::string(text));
  // scheme is the length of the prefix, so the host search below starts just past it; the prefix
  // keeps the case it was typed in.
  std::size_t scheme = 0;
  if (LowerStarts(address, "http://")) scheme = 7;
  else if (LowerStarts(address, "https://")) scheme = 8;
  else return fail("'" + OneLine(address) + "' is no server address: it starts with http:// or https://");
  // Every byte is checked, so spaces, control and non-ASCII bytes, "?", "#", "@" and backslashes
  // are refused anywhere.
  for (unsigned char c : address)
    if (c <= 0x20 || c >= 0x7F || c == '?' || c == '#' || c == '@' || c == '\\')
      return fail("'" + OneLine(address) + "' is no server address: no spaces, query, user name or fragment");
  while (address.size() > scheme && address.back() == '/') address.pop_back();
  const std::size_t slash = address.find('/', scheme);
  const std::string host = address.substr(scheme, slash == std::string::npos ? std::string::npos : slash - scheme);
  // A host that starts with ':' gives a port but no name.
  if (host.empty() || host.front() == ':') return fail("'" + OneLine(address) + "' names no host");
  return address;
}

TargetChoice ChooseShareTarget(const std::optional<std::string>& option, const OnlineSettings& settings,
                               const char* tokenVariable, const std::string& settingsFile) {
  TargetChoice choice;
  // An explicit option wins over the ResultsServer setting, even when the setting is filled in.
  const std::string address = option ? *option : Trim(settings.resultsServer);
  if (address.empty()) {
    choice.problem = "No results server is set: start one with './run server' (it serves on http://127.0.0.1:8080) "
                     "and give --server http://127.0.0.1:8080, or set key ResultsServer of section " +
                     std::string(kOnlineSection) + " in " + settingsFile;
    return choice;
  }
  std::string error;
  const std::optional<std::string> base = NormaliseServerAddress(address, &error);
  if (!base) {
    // The settings hint is added only when the address came from the settings file.
    choice.problem = error + (option ? "" : " (key ResultsServer in " + settingsFile + ")");
    return choice;
  }
  ShareTarget target;
  target.base = *base;
  // A non-empty tokenVariable text wins over ResultsToken, and both are trimmed.
  target.token = tokenVariable && *tokenVariable ? Trim(tokenVariable) : Trim(settings.resultsToken);
  choice.target = std::move(target);
  return choice;
}

HttpExchange ShareRequest(const ShareTarget& target, std::string recordJson) {
  HttpExchange request;
  request.method = "POST";
  request.url = target.base + "/api/v1/results";
  request.body = std::move(recordJson);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  // Without a token no Authorization header is sent at all.
  if (!target.token.empty()) request.headers.emplace_back("Authorization", "Bearer " + target.token);
  return request;
}

ShareOutcome JudgeShareReply(const ShareReply& reply, const ShareTarget& target, const std::string& settingsFile) {
  ShareOutcome out;
  const std::string& server = target.base;
  // Status 0 means no HTTP answer came, and timedOut picks the wording.
  if (reply.status == 0) {
    out.verdict = ShareVerdict::Unreachable;
    out.message = reply.timedOut ? "The results server at " + server + " did not answer within " +
                                       std::to_string(kShareTimeoutMs / 1000) + " s; the result was not shared."
                                 : "The results server at " + server + " cannot be reached (" +
                                       OneLine(reply.transportError) + "); the result was not shared.";
    return out;
  }
  // Parsing without exceptions turns a malformed body into a discarded value, which is not an
  // object, so reason stays empty and no id is found.
  const json answer = json::parse(reply.body, nullptr, false);
  const std::string reason = answer.is_object() ? OneLine(Text(answer, "error")) : std::string();
  const std::string status = "HTTP " + std::to_string(reply.status);
  // 201 and 409 both need a positive integer id; without one the reply is BadReply, even though
  // the server answered.
  if (reply.status == 201 || reply.status == 409) {
    const auto id = answer.is_object() ? answer.find("id") : answer.end();
    if (!answer.is_object() || id == answer.end() || !id->is_number_integer() || id->get<std::int64_t>() < 1) {
      out.verdict = ShareVerdict::BadReply;
      out.message = "The results server at " + server + " answered (" + status +
                    ") without the result's id; it may or may not have stored it.";
      return out;
    }
    out.verdict = reply.status == 201 ? ShareVerdict::Stored : ShareVerdict::AlreadyStored;
    out.id = id->get<std::int64_t>();
    const std::string number = std::to_string(out.id);
    out.recordUrl = Text(answer, "url");
    out.pageUrl = Text(answer, "page");
    // An older server names only the record; its pages follow the same address scheme.
    if (out.recordUrl.empty()) out.recordUrl = server + "/api/v1/results/" + number;
    if (out.pageUrl.empty()) out.pageUrl = server + "/r/" + number;
    // deleteKey is what UnshareRequest later sends in X-Delete-Key.
    out.deleteKey = Text(answer, "deleteKey");
    out.rank = OneLine(Text(answer, "rank"));
    return out;
  }
  if (reply.status == 401) {
    out.verdict = ShareVerdict::TokenNeeded;
    // The wording depends on whether a token was sent: with none, the message asks for one; with
    // one, it says the token was refused.
    out.message = target.token.empty()
                      ? "The results server at " + server + " takes results with its token only: " +
                            HowToSetToken(settingsFile) + "."
                      : "The results server at " + server + " refused the token: " + HowToSetToken(settingsFile) +
                            " to the server's token.";
    return out;
  }
  if (reply.status == 429) {
    out.verdict = ShareVerdict::TooMany;
    // The Retry-After text enters the message only after OneLine, and an empty value gives the
    // general advice.
    const std::string wait = OneLine(reply.retryAfter);
    out.message = "The results server at " + server + " takes no more results from here for now" +
                  (wait.empty() ? "; try again later." : ": try again in " + wait + " s.");
    return out;
  }
  if (reply.status >= 400 && reply.status < 500) {
    out.verdict = ShareVerdict::Refused;
    out.message = "The results server at " + server + " refused the result (" + status + ")" +
                  (reason.empty() ? "." : ": " + reason);
    return out;
  }
  if (reply.status >= 500) {
    out.verdict = ShareVerdict::Unavailable;
    out.message = "The results server at " + server + " cannot store results now (" + status + ")" +
                  (reason.empty() ? "" : ": " + reason) + "; try again later.";
    return out;
  }
  // Whatever remains, such as 200, 204 or any 3xx code, is BadReply.
  out.verdict = ShareVerdict::BadReply;
  out.message = "The results server at " + server + " gave an answer that is no result (" + status + ").";
  return out;
}

std::vector<std::string> ShareReportLines(const ShareOutcome& o) {
  // An outcome that is not shared reports its message as the only line.
  if (!o.Shared()) return {o.message};
  std::vector<std::string> lines;
  // A shared outcome gives two lines, or three with a rank: the page address first, then the
  // record address.
  lines.push_back((o.verdict == ShareVerdict::Stored ? "Shared as result " : "Already shared as result ") +
                  std::to_string(o.id) + ": " + o.pageUrl);
  lines.push_back("Record: " + o.recordUrl);
  if (!o.rank.empty()) lines.push_back("Rank: " + o.rank);
  return lines;
}

HttpExchange UnshareRequest(const ShareTarget& target, std::int64_t remoteId, const std::string& deleteKey) {
  HttpExchange request;
  request.method = "DELETE";
  // remoteId is the id from the share outcome; base has no trailing slash, so the path joins
  // directly.
  request.url = target.base + "/api/v1/results/" + std::to_string(remoteId);
  request.headers = {{"Accept", "application/json"}, {"X-Delete-Key", deleteKey}};
  if (!target.token.empty()) request.headers.emplace_back("Authorization", "Bearer " + target.token);
  return request;
}

UnshareOutcome JudgeUnshareReply(const ShareReply& reply, const ShareTarget& target, std::int64_t remoteId) {
  UnshareOutcome out;
  const std::string& server = target.base;
  const std::string result = "result " + std::to_string(remoteId);
  if (reply.status == 0) {
    out.verdict = UnshareVerdict::Unreachable;
    out.message = reply.timedOut ? "The results server at " + server + " did not answer within " +
                                       std::to_string(kShareTimeoutMs / 1000) + " s; " + result + " was not deleted."
                                 : "The results server at " + server + " cannot be reached (" +
                                       OneLine(reply.transportError) + "); " + result + " was not deleted.";
    return out;
  }
  const json answer = json::parse(reply.body, nullptr, false);
  const std::string reason = answer.is_object() ? OneLine(Text(answer, "error")) : std::string();
  const std::string status = "HTTP " + std::to_string(reply.status);
  // Both 200 and 204 count as deleted, and the body is not needed.
  if (reply.status == 200 || reply.status == 204) {
    out.verdict = UnshareVerdict::Deleted;
    out.message = "Deleted " + result + " from " + server + ".";
  } else if (reply.status == 404) {
    out.verdict = UnshareVerdict::NotFound;
    out.message = "The results server at " + server + " does not hold " + result + " (deleted already?).";
  } else if (reply.status == 403) {
    out.verdict = UnshareVerdict::KeyRefused;
    out.message = "The results server at " + server + " refused the deletion key kept for " + result +
                  (reason.empty() ? "" : " (" + reason + ")") + "; it was not deleted.";
  } else {
    out.verdict = UnshareVerdict::Failed;
    // Only 429 and 5xx codes add the advice to try again later.
    out.message = "The results server at " + server + " did not delete " + result + " (" + status + ")" +
                  (reason.empty() ? "" : ": " + reason) + (reply.status == 429 || reply.status >= 500 ? "; try again later." : ".");
  }
  return out;
}

}  // namespace lumbrix
