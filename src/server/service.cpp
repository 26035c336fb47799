/*
 * Turns a parsed request into a response: cacheable GETs pass through Remembered, which consults
 * the ResponseCache at the store's current generation, and everything else goes to Route, which
 * dispatches on path and method to one handler each. Results arrive as checked JSON records
 * through PostResult or as program packages through Upload; both become a NewResult stored under
 * the hash of a fresh deletion key. A StoreUnavailable thrown by any handler becomes a 503 or 507
 * answer in Handle.
 */
#include "server/service.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "server/package_intake.h"
#include "server/record_check.h"
#include "server/web_pages.h"

namespace lumbrix::server {
namespace {

using nlohmann::json;

// Invalid UTF-8 in a string is replaced rather than thrown on, so a stored text can never turn an
// answer into an exception.
std::string Dump(const json& j) { return JsonForWeb(j.dump(-1, ' ', false, json::error_handler_t::replace)); }

Response Json(int status, const json& j) { return {status, "application/json", Dump(j), {}}; }
Response Error(int status, const std::string& text) { return {status, "application/json", ErrorJson(text), {}}; }
Response Text(int status, const std::string& text) { return {status, "text/plain; charset=utf-8", text, {}}; }

// Lowercase hex, 64 characters; used for content hashes and for deletion keys, so the store never
// holds a key itself.
std::string Sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// Two 64-bit words from the system generator: 16 random bytes, 32 hex characters.
std::string NewDeleteKey() {
  quint64 words[2];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

// Constant time, so the token cannot be guessed byte by byte.
bool SameText(const std::string& a, const std::string& b) {
  // Texts of equal length are always walked to the end, OR-ing each byte difference, so the time
  // does not depend on where they differ.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// One line in the log says why (the database's own words, on one line); the
// client learns only that it may try again.
Response Unavailable(const StoreUnavailable& e, bool plainText) {
  // Line breaks become spaces so each failure stays one log line; at most 500 characters are
  // written.
  std::string why = e.what();
  for (char& c : why)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "lumbrix2-server: the result store is %s: %s\n", e.full ? "full" : "unavailable",
               why.substr(0, 500).c_str());
  // 507 when the store reports it is full, 503 otherwise; both ask the client to wait 5 seconds.
  const int status = e.full ? 507 : 503;
  const std::string text = e.full ? "the result store is full" : "the result store is unavailable";
  Response r = plainText ? Text(status, "refused: " + text + ", try again later") : Error(status, text);
  r.headers.emplace_back("Retry-After", "5");
  return r;
}

}  // namespace

// The content hash is taken over the canonical text, so two submissions whose records canonicalize
// to the same bytes are one result to the store.
NewResult NewResultOf(const RecordCheck& check, const std::string& deleteKeyHash) {
  const RecordFacts& f = check.facts;
  NewResult n;
  n.contentHash = Sha256(check.canonical);
  n.deleteKeyHash = deleteKeyHash;
  n.source = "api";
  n.level = f.level;
  n.scoreFps = f.scoreFps;
  n.failed = f.failed;
  n.canvasWidth = f.canvasWidth;
  n.canvasHeight = f.canvasHeight;
  n.gpu = f.gpu;
  n.vendor = f.vendor;
  n.driver = f.driver;
  n.renderer = f.renderer;
  n.os = f.os;
  n.compareKey = CompareKeyOf(f.memoryType, f.memoryChannels);
  n.memoryClockMhz = f.memoryClockMhz;
  n.timeUtc = f.timeUtc;
  n.flags = f.flags;
  n.ci95LowFps = f.ci95LowFps;
  n.ci95HighFps = f.ci95HighFps;
  n.record = check.canonical;
  return n;
}

bool Service::Authorized(const Request& r) const {
  // With no token configured every request passes; otherwise the header must equal "Bearer " plus
  // the token exactly.
  return options_.token.empty() || SameText(r.authorization, "Bearer " + options_.token);
}

std::string Service::BaseUrl(const Request& r) const {
  if (!options_.publicUrl.empty()) return options_.publicUrl;
  // The Host header is used only when it is 1 to 255 characters of letters, digits and . - : [ ];
  // "example.org:8080" is kept, "a/b" gives 127.0.0.1.
  bool plain = !r.host.empty() && r.host.size() <= 255;
  for (char c : r.host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']')
      plain = false;
  return "http://" + (plain ? r.host : std::string("127.0.0.1"));
}

Service::Service(Store& store, ServiceOptions options) : store_(store), options_(std::move(options)) {
  // With cacheBytes 0, cache_ stays null and Handle sends every request straight to Route.
  if (options_.cacheBytes > 0) cache_ = std::make_unique<ResponseCache>(options_.cacheBytes);
}

namespace {

// Reads whose answer follows from the request and the stored results alone.
bool Cacheable(const Request& r) {
  if (r.method != "GET") return false;
  const std::string& p = r.path;
  return p == "/api/v1/results" || p == "/api/v1/rank" || p == "/" || p == "/compare" || p.rfind("/r/", 0) == 0 ||
         p.rfind("/gpu/", 0) == 0;
}

}  // namespace

Response Service::Handle(const Request& r) {
  try {
    // Writes, the health check and the program's endpoints never touch the cache.
    if (cache_ && Cacheable(r)) return Remembered(r);
    return Route(r);
  } catch (const StoreUnavailable& e) {
    // The program's upload reads any answer but "allok" as a refusal, in plain text.
    return Unavailable(e, r.path == "/hwbot/upload.php");
  }
}

Response Service::Remembered(const Request& r) {
  // Everything the answer depends on besides the database: the address with
  // its parameters (kept sorted), the address links are made of, and gzip.
  std::string key = r.path;
  // The zero bytes keep names and values apart: "a=bc" and "ab=c" give different keys.
  for (const auto& [name, value] : r.query) {
    key += '\0';
    key += name;
    key += '\0';
    key += value;
  }
  key += '\n';
  key += BaseUrl(r);
  if (AcceptsGzip(r.acceptEncoding)) key += "\ngzip";
  // Read before the answer is computed: the answer is at least this new.
  const long long generation = store_.Generation();
  if (const auto kept = cache_->Find(key, generation)) return *kept;
  auto answer = std::make_shared<const Response>(Route(r));
  // Only successful answers are kept; errors are computed again on each request.
  if (answer->status == 200) cache_->Keep(key, generation, answer);
  return *answer;
}

Response Service::Route(const Request& r) {
  {
    const std::string& p = r.path;
    // The health check answers HEAD too, and 503 when the store cannot run a query.
    if (p == "/healthz") {
      if (r.method != "GET" && r.method != "HEAD") return Error(405, "GET only");
      return store_.Healthy() ? Text(200, "ok\n") : Text(503, "store unavailable\n");
    }
    // The program's two endpoints answer in plain text, refusals included.
    if (p == "/hwbot/upload.php") return r.method == "POST" ? Upload(r) : Text(405, "refused: POST a package");
    if (p == "/qv2/qv_mem_compare.php") return r.method == "GET" ? Compare(r) : Text(405, "GET only");
    if (p == "/api/v1/results") {
      if (r.method == "POST") return PostResult(r);
      if (r.method == "GET") return ListResults(r);
      return Error(405, "GET or POST");
    }
    if (p == "/api/v1/rank") return r.method == "GET" ? GetRank(r) : Error(405, "GET only");
    const std::string prefix = "/api/v1/results/";
    // The exact "/api/v1/results" was matched above, so only addresses with an id part reach here;
    // one that does not parse is 404.
    if (p.rfind(prefix, 0) == 0) {
      const auto id = ParseId(std::string_view(p).substr(prefix.size()));
      if (!id) return Error(404, "no such result");
      if (r.method == "GET") return GetResult(*id);
      if (r.method == "DELETE") return DeleteResult(*id, r);
      return Error(405, "GET or DELETE");
    }
    // Anything else is a web page or nothing.
    if (auto page = ServePage(r, store_, BaseUrl(r))) return *page;
    return Error(404, "no such address");
  }
}

Response Service::PostResult(const Request& r) {
  if (!Authorized(r)) {
    Response out = Error(401, "this server takes results with its token only");
    out.headers.emplace_back("WWW-Authenticate", "Bearer");
    return out;
  }
  // bodyTooLarge is set by whoever read the body; this only reports it.
  if (r.bodyTooLarge) return Error(413, "a record has at most 256 KB");
  const RecordCheck check = CheckRecord(r.body);
  if (!check.ok) return Error(422, check.error);
  const RecordFacts& f = check.facts;
  // Only the hash goes to the store; the key itself appears once, in the 201 answer below.
  const std::string key = NewDeleteKey();
  const NewResult n = NewResultOf(check, Sha256(key));
  std::optional<long long> duplicate;
  // Blocks until the store's writer has written the batch holding this result; duplicate is set
  // when the content hash was stored already.
  const long long id = store_.Add(n, &duplicate);
  // Read after the add, so a newly stored result is among the counts it is ranked in.
  const Rank rank = MakeRank(store_.Rank(f.level, f.scoreFps, f.gpu, f.canvasWidth, f.canvasHeight), f.level,
                             f.canvasWidth, f.canvasHeight);
  // A client sharing again learns where its result stands, but no deletion key.
  if (duplicate) {
    return Json(409, {{"error", "this result is stored already"},
                      {"id", *duplicate},
                      {"url", BaseUrl(r) + "/api/v1/results/" + std::to_string(*duplicate)},
                      {"page", BaseUrl(r) + "/r/" + std::to_string(*duplicate)},
                      {"rank", rank.text}});
  }
  Response out = Json(201, {{"id", id},
                            {"url", BaseUrl(r) + "/api/v1/results/" + std::to_string(id)},
                            {"page", BaseUrl(r) + "/r/" + std::to_string(id)},
                            {"deleteKey", key},
                            {"rank", rank.text},
                            {"percent", rank.percent},
                            {"position", rank.position}});
  out.headers.emplace_back("Location", "/api/v1/results/" + std::to_string(id));
  return out;
}

Response Service::GetResult(long long id) {
  const auto record = store_.Record(id);
  if (!record) return Error(404, "no such result");
  // The stored record text is sent as it is, without parsing it again.
  return {200, "application/json", JsonForWeb(*record), {}};
}

Response Service::ListResults(const Request& r) {
  std::string error;
  const auto q = ParseListQuery(r.query, &error);
  if (!q) return Error(400, error);
  const std::vector<Listed> rows = store_.List(*q);
  // Written as text, members in the order a JSON object sorts them.
  std::string out;
  out.reserve(64 + rows.size() * 384);
  out += "{\"next\":";
  // The next page starts below the last id: stable while results arrive.
  if (static_cast<int>(rows.size()) == q->limit) AppendJsonNumber(out, rows.back().id);
  else out += "null";
  out += ",\"results\":[";
  for (const Listed& l : rows) {
    if (&l != &rows.front()) out += ',';
    out += "{\"canvas\":{\"heightPx\":";
    AppendJsonNumber(out, static_cast<long long>(l.canvasHeight));
    out += ",\"widthPx\":";
    AppendJsonNumber(out, static_cast<long long>(l.canvasWidth));
    out += "},\"driver\":";
    AppendJsonString(out, l.driver);
    out += l.failed ? ",\"failed\":true,\"gpu\":" : ",\"failed\":false,\"gpu\":";
    AppendJsonString(out, l.gpu);
    out += ",\"id\":";
    AppendJsonNumber(out, l.id);
    out += ",\"level\":";
    // Package results have no level: null rather than an empty string.
    if (l.level.empty()) out += "null";
    else AppendJsonString(out, l.level);
    // The three plain text members in one loop, keeping the sorted key order between level and
    // scoreFps.
    for (const auto& [name, value] : {std::pair{",\"os\":", &l.os}, {",\"receivedUtc\":", &l.receivedUtc},
                                      {",\"renderer\":", &l.renderer}}) {
      out += name;
      AppendJsonString(out, *value);
    }
    out += ",\"scoreFps\":";
    AppendJsonNumber(out, l.scoreFps);
    out += ",\"source\":";
    AppendJsonString(out, l.source);
    out += ",\"vendor\":";
    AppendJsonString(out, l.vendor);
    out += '}';
  }
  out += "]}";
  return {200, "application/json", std::move(out), {}};
}

Response Service::DeleteResult(long long id, const Request& r) {
  // Refused before the store is asked, so a missing key never reveals whether the id exists.
  if (r.deleteKey.empty()) return Error(403, "the deletion key is missing (header X-Delete-Key)");
  // The key is hashed as in PostResult; the store answers 0 when removed, 1 when no such row, and
  // another value when the stored hash differs.
  switch (store_.Remove(id, Sha256(r.deleteKey))) {
    case 0: return {204, "application/json", "", {}};
    case 1: return Error(404, "no such result");
    default: return Error(403, "wrong deletion key");
  }
}

Response Service::GetRank(const Request& r) {
  std::string error;
  const auto q = ParseRankQuery(r.query, &error);
  if (!q) return Error(400, error);
  // gpu is optional; without it the GPU counts stay at zero.
  const RankCounts counts = store_.Rank(q->level, q->scoreFps, q->gpu, q->canvasWidth, q->canvasHeight);
  const Rank rank = MakeRank(counts, q->level, q->canvasWidth, q->canvasHeight);
  std::string out = "{\"gpuTotal\":";
  AppendJsonNumber(out, counts.gpuTotal);
  out += ",\"levelTotal\":";
  AppendJsonNumber(out, counts.levelTotal);
  out += ",\"percent\":";
  AppendJsonNumber(out, static_cast<long long>(rank.percent));
  out += ",\"position\":";
  AppendJsonNumber(out, rank.position);
  out += ",\"rank\":";
  AppendJsonString(out, rank.text);
  out += '}';
  return {200, "application/json", std::move(out), {}};
}

Response Service::Upload(const Request& r) {
  if (!Authorized(r)) return Text(401, "refused: this server takes results with its token only");
  if (r.bodyTooLarge) return Text(413, "refused: a package has at most 70000 bytes");
  if (!r.uploadSeen) return Text(400, "refused: no field \"file\"");
  const PackageIntake in = CheckPackage(r.uploadFile);
  if (!in.ok) return Text(422, in.reason);
  NewResult n;
  // Hash of the raw package bytes: sending the same file again is a duplicate.
  n.contentHash = Sha256(r.uploadFile);
  // The key is hashed and dropped at once: no client ever receives it.
  n.deleteKeyHash = Sha256(NewDeleteKey());
  n.source = "package";
  n.scoreFps = in.facts.scoreFps;
  n.gpu = in.facts.gpu;
  // Packages carry no renderer string, so the vendor follows from the GPU name alone.
  n.vendor = VendorOf(in.facts.gpu, "");
  n.os = in.facts.os;
  n.compareKey = CompareKeyOf(in.facts.memoryType, in.facts.memoryChannels);
  n.memoryClockMhz = in.facts.memoryClockMhz;
  n.record = PackageRecordJson(in.facts);
  std::optional<long long> duplicate;
  // Stored or found as a duplicate, the reply below is the same.
  store_.Add(n, &duplicate);
  // The same bytes again are a retry of a stored package: acknowledged as stored.
  return Text(200, AcceptedReply(in));
}

Response Service::Compare(const Request& r) {
  const auto key = r.query.find("key");
  // A missing key and one the check rejects give the same answer.
  if (key == r.query.end() || !PlausibleCompareKey(key->second)) return Text(400, "unknown key");
  Response out = Text(200, CompareReplyBody(store_.Compare(key->second)));
  // Set after Text, whose default is UTF-8 plain text.
  out.contentType = "text/html; charset=iso-8859-1";
  return out;
}

}  // namespace lumbrix::server
