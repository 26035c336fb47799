// server_pages_render FIXTURES OUT [ROWS_PER_PAGE]: renders the results pages
// of the fixture records (FIXTURES/<id>.json) into OUT, as a stand-in for the
// service's queries: OUT/manifest.json maps each address (path and query) to
// its file and status, OUT/headers.json holds the headers to send, and
// OUT/static/site.css the stylesheet. For the browser tests only.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "server/pages/html_text.h"
#include "server/pages/pages.h"

namespace fs = std::filesystem;
using namespace lumbrix::server::pages;

namespace {

// One fixture record plus the fields the filters compare, taken out once when it is loaded; id is
// the file's stem.
struct Stored {
  std::string id;
  Json record;
  std::string gpu, vendor, driver, renderer, os;
  double score = 0;
  bool flagged = false;
};

// Characters go through unsigned char so bytes above 127 are valid arguments to tolower.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
// Case-insensitive substring test; an empty needle matches, so unset filter fields let every
// record through.
bool Contains(const std::string& hay, const std::string& needle) {
  return needle.empty() || Lower(hay).find(Lower(needle)) != std::string::npos;
}
// A missing or non-string key reads as "".
std::string Text(const Json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

// The first match wins in this order, so a name mentioning both "geforce" and "radeon" counts as
// NVIDIA.
std::string VendorOf(const std::string& gpu) {
  const std::string g = Lower(gpu);
  if (g.find("nvidia") != std::string::npos || g.find("geforce") != std::string::npos) return "NVIDIA";
  if (g.find("amd") != std::string::npos || g.find("radeon") != std::string::npos) return "AMD";
  if (g.find("intel") != std::string::npos) return "Intel";
  if (g.find("llvmpipe") != std::string::npos || g.find("softpipe") != std::string::npos) return "Software";
  return "Other";
}

// 11 to 13 take "th" whatever their last digit: 112 gives "112th", 22 gives "22nd", 101 gives
// "101st".
std::string Ordinal(long long n) {
  const long long t = n % 100;
  const char* s = (t >= 11 && t <= 13) ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
  return std::to_string(n) + s;
}

struct Site_ {
  std::vector<Stored> all;
  fs::path out;
  Json manifest = Json::array();
  int files = 0;

  // Pages are numbered 1, 2, 3... in the order of the calls, and each call adds one manifest
  // entry, so the same HTML can be written twice under different addresses.
  void Write(const std::string& path, const Json& query, const std::string& html, int status = 200) {
    const std::string file = "pages/" + std::to_string(++files) + ".html";
    std::ofstream(out / file, std::ios::binary) << html;
    manifest.push_back({{"path", path}, {"query", query}, {"file", file}, {"status", status}});
  }

  // Level and vendor must match exactly, the other fields as case-insensitive substrings; rows are
  // ordered by score descending, and equal scores by id ascending.
  std::vector<const Stored*> Query(const LeaderboardFilter& f) const {
    std::vector<const Stored*> rows;
    for (const Stored& s : all)
      if (Text(s.record, "level") == f.level && Contains(s.gpu, f.gpu) && (f.vendor.empty() || s.vendor == f.vendor) &&
          Contains(s.driver, f.driver) && Contains(s.renderer, f.renderer) && Contains(s.os, f.os) &&
          !(f.hideFlagged && s.flagged))
        rows.push_back(&s);
    std::stable_sort(rows.begin(), rows.end(), [](const Stored* a, const Stored* b) {
      return a->score != b->score ? a->score > b->score : a->id < b->id;
    });
    return rows;
  }

  // Every page of one filter, following the cursors as a visitor would.
  void Boards(const LeaderboardFilter& f, const Json& baseQuery, bool asRoot, std::size_t perPage) {
    const auto rows = Query(f);
    std::size_t from = 0;
    std::string after;
    // A do-while, so a filter with no rows still gets one empty first page.
    do {
      Leaderboard board;
      board.filter = f;
      board.firstPage = from == 0;
      board.total = static_cast<long long>(rows.size());
      for (std::size_t i = from; i < rows.size() && i < from + perPage; ++i)
        board.rows.push_back({rows[i]->id, static_cast<long long>(i + 1), rows[i]->record});
      const std::size_t next = from + perPage;
      // With 120 rows and 50 per page, page one points after rows[49], page two after rows[99],
      // and page three has no next.
      if (next < rows.size()) board.nextAfter = rows[next - 1]->id;
      Json query = baseQuery;
      // Later pages carry the previous page's nextAfter as "after", as the cursor link would send
      // it.
      if (!after.empty()) query["after"] = after;
      const std::string html = LeaderboardPage({}, board);
      Write("/", query, html);
      // The first page of the "low" level is also served as the bare root address.
      if (asRoot && from == 0) Write("/", Json::object(), html);
      if (board.nextAfter) after = *board.nextAfter;
      from = next;
    } while (from < rows.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: server_pages_render FIXTURES OUT [ROWS_PER_PAGE]\n";
    return 2;
  }
  Site_ site;
  site.out = argv[2];
  // Rows per page default to 50.
  const std::size_t perPage = argc > 3 ? std::stoul(argv[3]) : 50;
  fs::create_directories(site.out / "pages");
  fs::create_directories(site.out / "static");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(argv[1]))
    if (e.path().extension() == ".json") files.push_back(e.path());
  // Sorting makes the ids and page numbers follow file names rather than directory order.
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    Stored s;
    s.id = p.stem().string();
    s.record = Json::parse(text.str());
    const Json& m = s.record["machine"];
    // A record without a machine GPU name is filed under its renderer.
    s.gpu = Text(m, "gpuName").empty() ? Text(s.record, "renderer") : Text(m, "gpuName");
    s.vendor = VendorOf(s.gpu);
    s.driver = Text(m, "displayDriver");
    s.renderer = Text(s.record, "renderer");
    s.os = Text(m, "osDescription");
    s.score = s.record["scoreFps"].get<double>();
    // Any non-empty flags entry marks the record as flagged.
    s.flagged = !s.record["flags"].empty();
    site.all.push_back(std::move(s));
  }

  std::set<std::string> gpus, vendors;
  // The sets remove duplicates and sort the values that get their own filter pages.
  for (const Stored& s : site.all) gpus.insert(s.gpu), vendors.insert(s.vendor);

  for (const LevelName& level : kLevels) {
    LeaderboardFilter f;
    f.level = std::string(level.record);
    const Json base = {{"level", std::string(level.key)}};
    site.Boards(f, base, level.key == "low", perPage);
    // One filter at a time, as the form sends it.
    const std::pair<const char*, std::string LeaderboardFilter::*> fields[] = {{"gpu", &LeaderboardFilter::gpu},
                                                                             {"vendor", &LeaderboardFilter::vendor}};
    for (const auto& [name, member] : fields)
      for (const std::string& value : member == &LeaderboardFilter::gpu ? gpus : vendors) {
        LeaderboardFilter one = f;
        one.*member = value;
        Json q = base;
        q[name] = value;
        site.Boards(one, q, false, perPage);
      }
    LeaderboardFilter clean = f;
    clean.hideFlagged = true;
    Json q = base;
    q["hideflagged"] = "1";
    site.Boards(clean, q, false, perPage);
  }

  for (const Stored& s : site.all) {
    LeaderboardFilter f;
    f.level = Text(s.record, "level");
    const auto level = site.Query(f);
    ResultView view{s.id, s.record, RankInfo{}, {}};
    long long slower = 0, gpuTotal = 0, gpuFaster = 0;
    std::vector<const Stored*> sameGpu;
    for (const Stored* o : level) {
      // Only strictly lower scores count as slower: 3 slower out of 4 gives 75 %.
      slower += o->score < s.score;
      if (o->gpu == s.gpu) ++gpuTotal, gpuFaster += o->score > s.score, sameGpu.push_back(o);
    }
    RankInfo& r = *view.rank;
    r.levelTotal = static_cast<long long>(level.size());
    r.levelPercent = static_cast<int>(std::lround(100.0 * slower / std::max<long long>(1, r.levelTotal)));
    // Equal scores are not faster, so ties share a position.
    r.gpuPosition = gpuFaster + 1;
    r.gpuTotal = gpuTotal;
    r.text = "faster than " + std::to_string(r.levelPercent) + " % of " + std::to_string(r.levelTotal) + " " + f.level +
             " results; " + Ordinal(r.gpuPosition) + " of " + std::to_string(gpuTotal) + " on this GPU";
    // The level list is sorted by score, so the first same-GPU entry is that GPU's best.
    view.compare.bestOfGpuId = sameGpu.front()->id;
    // Index size/2: 5 rows give index 2, 4 rows give index 2 as well (the upper middle).
    view.compare.levelMedianId = level[level.size() / 2]->id;
    site.Write("/r/" + s.id, Json::object(), ResultPage({}, view));
  }

  for (const std::string& g : gpus) {
    GpuView view{g, 0, {}, {}, {}};
    std::vector<const Stored*> mine;
    for (const Stored& s : site.all)
      if (s.gpu == g) mine.push_back(&s);
    // Stable sort on score alone: ties keep file-name order, and positions run across all levels.
    std::stable_sort(mine.begin(), mine.end(), [](const Stored* a, const Stored* b) { return a->score > b->score; });
    long long position = 0;
    std::vector<GpuScoreRow> scores;
    for (const Stored* s : mine) {
      view.best.push_back({s->id, ++position, s->record});
      scores.push_back({Text(s->record, "level"), s->driver, s->score});
    }
    AddDistribution(view, scores);
    // The address as a browser sends it: the segment percent-encoded.
    site.Write("/gpu/" + UrlComponent(CutUtf8(g, 120)), Json::object(), GpuPage({}, view));
  }

  // Every ordered pair gets a page, so 4 records give 12 compare pages.
  for (const Stored& a : site.all)
    for (const Stored& b : site.all)
      if (&a != &b)
        site.Write("/compare", {{"a", a.id}, {"b", b.id}}, ComparePage({}, {a.id, b.id, a.record, b.record}));

  site.Write("/r/does-not-exist", Json::object(), NotFoundPage({}, Missing::Result, "does-not-exist"), 404);
  site.Write("/gpu/Voodoo%205", Json::object(), NotFoundPage({}, Missing::Gpu, "Voodoo 5"), 404);
  // "*" is the catch-all entry for any address not listed.
  site.Write("*", Json::object(), NotFoundPage({}, Missing::Page, "this address"), 404);

  std::ofstream(site.out / "static" / "site.css", std::ios::binary) << SiteCss();
  // Header sets for pages and for the stylesheet, keyed by header name.
  Json headers = {{"page", Json::object()}, {"stylesheet", Json::object()}};
  for (const HttpHeader& h : PageHeaders()) headers["page"][h.name] = h.value;
  for (const HttpHeader& h : StylesheetHeaders()) headers["stylesheet"][h.name] = h.value;
  headers["stylesheetPath"] = std::string(kStylesheetPath);
  std::ofstream(site.out / "headers.json") << headers.dump(1);
  std::ofstream(site.out / "manifest.json") << site.manifest.dump(1);
  std::cout << site.files << " pages\n";
  return 0;
}
