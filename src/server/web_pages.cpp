/*
 * Builds the site's HTML pages from Store queries. Route picks a page by path: the leaderboard,
 * one result, one GPU, two results compared, the stylesheet, or a not-found page. ServePage then
 * adds the Vary header and gzips the body when the request allows it. List rows come straight from
 * the store's columns, while the result and compare pages parse the stored JSON record.
 * Leaderboard paging passes a "score_id" cursor text between requests, and BoardPosition turns it
 * back into a rank.
 */
#include "server/web_pages.h"

#include <zlib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "server/pages/html_text.h"
#include "server/pages/pages.h"
#include "server/rank.h"
#include "server/record_check.h"

namespace lumbrix::server {
namespace {

namespace pg = pages;
using Json = nlohmann::json;

// Upper bound on the scores fetched for one GPU's distribution.
constexpr int kGpuScoresLimit = 100000;

// A parameter given with an empty value counts as absent, so "?gpu=" filters nothing; a longer
// value is cut by pg::CutUtf8 to kMaxFilterBytes.
std::optional<std::string> Param(const Request& r, const char* name) {
  const auto it = r.query.find(name);
  if (it == r.query.end() || it->second.empty()) return std::nullopt;
  return std::string(pg::CutUtf8(it->second, pg::kMaxFilterBytes));
}

// Parses without exceptions: text that is not JSON becomes an empty object, so the page still
// renders with every field missing instead of failing.
Json Parse(const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  return j.is_discarded() ? Json::object() : j;
}

// A list row from the store's columns: no stored record is parsed for a list.
pg::ListedResult RowFacts(const Store::BoardRow& row) {
  // NaN and infinities become nullopt, so no page prints them.
  const auto finite = [](std::optional<double> v) { return v && std::isfinite(*v) ? v : std::nullopt; };
  pg::ListedResult r;
  r.scoreFps = finite(row.scoreFps);
  r.failed = row.failed;
  r.level = row.level;
  // The GPU column falls back to the renderer when no GPU name was stored.
  r.gpu = row.gpu.empty() ? row.renderer : row.gpu;
  r.driver = row.driver;
  r.renderer = row.renderer;
  r.os = row.os;
  r.timeUtc = row.timeUtc;
  r.flags = row.flags;
  // The interval is kept only when both bounds are present and finite; if either is not, both are
  // dropped, so a half interval is never shown.
  if (row.ci95LowFps && row.ci95HighFps) {
    r.ci95LowFps = finite(row.ci95LowFps);
    r.ci95HighFps = finite(row.ci95HighFps);
    if (!r.ci95LowFps || !r.ci95HighFps) r.ci95LowFps.reset(), r.ci95HighFps.reset();
  }
  return r;
}

// Prefers machine.gpuName, then the top-level renderer, then an empty string; each is used only
// when it is a JSON string.
std::string GpuOf(const Json& record) {
  const Json& machine = record.value("machine", Json::object());
  if (machine.is_object() && machine.contains("gpuName") && machine["gpuName"].is_string())
    return machine["gpuName"].get<std::string>();
  return record.contains("renderer") && record["renderer"].is_string() ? record["renderer"].get<std::string>() : "";
}

// The cursor is the last row's score and id: "230.4_101".
std::string Cursor(double score, long long id) {
  // %.17g prints the double with enough digits to read back the same value, so the next page's
  // query matches the stored score exactly: Cursor(230.4, 101) gives "230.40000000000001_101".
  char text[64];
  std::snprintf(text, sizeof text, "%.17g_%lld", score, id);
  return text;
}
std::optional<std::pair<double, long long>> ParseCursor(const std::string& text) {
  // The text splits at its first '_'. The id must pass ParseId, and the score must be non-empty,
  // fully consumed by strtod and finite. Otherwise the result is nullopt, and the leaderboard
  // falls back to its first page.
  const auto sep = text.find('_');
  if (sep == std::string::npos) return std::nullopt;
  const auto id = ParseId(std::string_view(text).substr(sep + 1));
  char* end = nullptr;
  const std::string score = text.substr(0, sep);
  const double v = std::strtod(score.c_str(), &end);
  if (!id || score.empty() || end != score.c_str() + score.size() || !std::isfinite(v)) return std::nullopt;
  return std::pair{v, *id};
}

// The daemon sends nosniff and its own caching rule with every response.
bool DaemonSends(const std::string& name) {
  // These headers are dropped from the page header lists so they are not sent twice.
  return name == "Content-Type" || name == "X-Content-Type-Options" || name == "Cache-Control";
}

Response Html(int status, std::string body) {
  Response r{status, "text/html; charset=utf-8", std::move(body), {}};
  for (const pg::HttpHeader& h : pg::PageHeaders())
    if (!DaemonSends(h.name)) r.headers.emplace_back(h.name, h.value);
  return r;
}

// windowBits 15 + 16 selects a gzip wrapper. The output is sized from deflateBound so a single
// Z_FINISH call completes. Anything but Z_STREAM_END returns false, and the caller then keeps the
// plain body.
bool Gzip(const std::string& in, std::string& out) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, in.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

Response Leaderboard(const Request& r, Store& store, const pg::Site& site) {
  pg::Leaderboard board;
  pg::LeaderboardFilter& f = board.filter;
  // A missing level means "low"; a name LevelName does not know falls back to "Low".
  f.level = LevelName(Param(r, "level").value_or("low")).value_or("Low");
  Store::BoardQuery q;
  q.level = f.level;
  // Both arrays follow the same order, so each given filter is stored in the page's filter and in
  // the query's column.
  const std::pair<const char*, std::string*> texts[] = {
      {"gpu", &f.gpu}, {"vendor", &f.vendor}, {"driver", &f.driver}, {"renderer", &f.renderer}, {"os", &f.os}};
  std::optional<std::string>* columns[] = {&q.gpu, &q.vendor, &q.driver, &q.renderer, &q.os};
  for (std::size_t i = 0; i < std::size(texts); ++i)
    if (auto v = Param(r, texts[i].first)) *texts[i].second = *v, *columns[i] = *v;
  // The mere presence of a non-empty hideflagged value turns hiding on.
  f.hideFlagged = q.hideFlagged = Param(r, "hideflagged").has_value();
  q.limit = pg::kMaxRowsPerPage + 1;  // one more tells whether a next page exists
  if (const auto after = Param(r, "after")) q.after = ParseCursor(*after);
  board.firstPage = !q.after;
  const auto rows = store.Board(q);
  // The cursor is the last row shown: this page starts one below it.
  long long position = q.after ? store.BoardPosition(q, q.after->first, q.after->second) + 1 : 1;
  for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(pg::kMaxRowsPerPage); ++i)
    board.rows.push_back({std::to_string(rows[i].id), position++, RowFacts(rows[i])});
  if (rows.size() > static_cast<std::size_t>(pg::kMaxRowsPerPage)) {
    // The next cursor is the last row shown, not the extra row fetched only to detect another
    // page.
    const auto& last = rows[pg::kMaxRowsPerPage - 1];
    board.nextAfter = Cursor(last.scoreFps, last.id);
  }
  return Html(200, pg::LeaderboardPage(site, board));
}

Response Result(long long id, Store& store, const pg::Site& site) {
  const auto text = store.Record(id);
  if (!text) return Html(404, pg::NotFoundPage(site, pg::Missing::Result, std::to_string(id)));
  pg::ResultView view{std::to_string(id), Parse(*text), std::nullopt, {}};
  const Json& rec = view.record;
  const std::string level = rec.value("level", std::string());
  const std::string gpu = GpuOf(rec);
  const Json canvas = rec.value("canvas", Json::object());
  const double score = rec.contains("scoreFps") && rec["scoreFps"].is_number() ? rec["scoreFps"].get<double>() : 0;
  // Ranking runs only for a known level and an object canvas. A missing width or height counts as
  // 0, and a non-numeric score as 0.
  if (LevelName(level) && canvas.is_object()) {
    const int w = canvas.value("widthPx", 0), h = canvas.value("heightPx", 0);
    const RankCounts counts = store.Rank(level, score, gpu, w, h);
    const Rank rank = MakeRank(counts, level, w, h);
    view.rank = pg::RankInfo{rank.percent, counts.levelTotal, rank.position, counts.gpuTotal, rank.text};
    Store::BoardQuery best;
    best.level = level;
    best.gpu = gpu;
    best.limit = 1;
    // The fastest result at this level for the same GPU, found by a one-row Board query.
    if (const auto top = store.Board(best); !top.empty()) view.compare.bestOfGpuId = std::to_string(top[0].id);
    if (const auto median = store.LevelMedianId(level)) view.compare.levelMedianId = std::to_string(*median);
  }
  return Html(200, pg::ResultPage(site, view));
}

// Answers 404 when the GPU has no scores. Otherwise the page shows the score distribution, plus
// for each level in pg::kLevels up to kMaxGpuBestRows best rows, numbered from 1 within that
// level.
Response Gpu(const std::string& gpu, Store& store, const pg::Site& site) {
  const auto scores = store.GpuScores(gpu, kGpuScoresLimit);
  if (scores.empty()) return Html(404, pg::NotFoundPage(site, pg::Missing::Gpu, gpu));
  pg::GpuView view{gpu, 0, {}, {}, {}};
  std::vector<pg::GpuScoreRow> rows;
  for (const Store::GpuScore& s : scores) rows.push_back({s.level, s.driver, s.scoreFps});
  pg::AddDistribution(view, rows);
  for (const pg::LevelName& level : pg::kLevels) {
    Store::BoardQuery q;
    q.level = std::string(level.record);
    q.gpu = gpu;
    q.limit = pg::kMaxGpuBestRows;
    long long position = 0;
    for (const Store::BoardRow& row : store.Board(q))
      view.best.push_back({std::to_string(row.id), ++position, RowFacts(row)});
  }
  return Html(200, pg::GpuPage(site, view));
}

Response Compare(const Request& r, Store& store, const pg::Site& site) {
  // a is looked up and checked before b, so when both are bad, the 404 names a; a missing or
  // non-numeric id gives the same 404 as an unknown one.
  const std::string a = Param(r, "a").value_or(""), b = Param(r, "b").value_or("");
  const auto ida = ParseId(a), idb = ParseId(b);
  const auto ra = ida ? store.Record(*ida) : std::nullopt;
  if (!ra) return Html(404, pg::NotFoundPage(site, pg::Missing::Result, a));
  const auto rb = idb ? store.Record(*idb) : std::nullopt;
  if (!rb) return Html(404, pg::NotFoundPage(site, pg::Missing::Result, b));
  return Html(200, pg::ComparePage(site, {a, b, Parse(*ra), Parse(*rb)}));
}

std::optional<Response> Route(const Request& r, Store& store, const pg::Site& site) {
  const std::string& p = r.path;
  // nullopt hands these paths to the API's own handler.
  if (p.rfind("/api/", 0) == 0 || p == "/healthz" || p.rfind("/hwbot/", 0) == 0 || p.rfind("/qv2/", 0) == 0)
    return std::nullopt;
  // Every non-GET, non-HEAD request to a page path gets 405 with an Allow header, before any page
  // is built.
  if (r.method != "GET" && r.method != "HEAD") return Response{405, "text/plain; charset=utf-8", "GET only\n", {{"Allow", "GET, HEAD"}}};
  if (p == pg::kStylesheetPath) {
    Response css{200, "text/css; charset=utf-8", std::string(pg::SiteCss()), {}};
    for (const pg::HttpHeader& h : pg::StylesheetHeaders())
      if (!DaemonSends(h.name)) css.headers.emplace_back(h.name, h.value);
    return css;
  }
  if (p == "/") return Leaderboard(r, store, site);
  if (p == "/compare") return Compare(r, store, site);
  if (p.rfind("/r/", 0) == 0) {
    const std::string key = p.substr(3);
    if (const auto id = ParseId(key)) return Result(*id, store, site);
    return Html(404, pg::NotFoundPage(site, pg::Missing::Result, key));
  }
  // The size check rejects a bare "/gpu/"; the rest of the path is used as the GPU name.
  if (p.rfind("/gpu/", 0) == 0 && p.size() > 5) return Gpu(p.substr(5), store, site);
  return Html(404, pg::NotFoundPage(site, pg::Missing::Page, p));
}

}  // namespace

bool AcceptsGzip(const std::string& header) {
  // "gzip;q=0" refuses it; anything else naming gzip accepts.
  const auto at = header.find("gzip");
  // Only the first "gzip" in the header is read, up to the next comma. The part refuses when it
  // has "q=0" without "q=0.": "br, gzip;q=0" gives false, "gzip;q=0.5" gives true.
  if (at == std::string::npos) return false;
  const auto next = header.find(',', at);
  const std::string part = header.substr(at, next == std::string::npos ? std::string::npos : next - at);
  return part.find("q=0") == std::string::npos || part.find("q=0.") != std::string::npos;
}

std::optional<Response> ServePage(const Request& request, Store& store, const std::string& baseUrl) {
  pg::Site site;
  site.baseUrl = baseUrl;
  auto response = Route(request, store, site);
  if (!response) return response;
  // Vary is added even when the body stays plain, because the response depends on Accept-Encoding
  // either way.
  response->headers.emplace_back("Vary", "Accept-Encoding");
  std::string packed;
  if (AcceptsGzip(request.acceptEncoding) && Gzip(response->body, packed)) {
    response->body = std::move(packed);
    response->headers.emplace_back("Content-Encoding", "gzip");
  }
  return response;
}

}  // namespace lumbrix::server
