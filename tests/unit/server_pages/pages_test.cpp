/*
 * Checks the results service's HTML page builders and text helpers without a server. Each test
 * loads a JSON fixture record, changes it, renders a page and searches the returned markup for
 * expected strings. Fixture reads records, Count tallies matches and PointsOf counts the markers
 * of one chart series. The tests cover escaping, URL and number formatting, chart points, empty
 * and not-found states, how leaderboard addresses carry the filter, size bounds on worst-case
 * input, and the headers and security policy. No state is shared between tests; each builds its
 * own records and pages.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "server/pages/html_text.h"
#include "server/pages/pages.h"

namespace lumbrix::server::pages {
namespace {

Json Fixture(const std::string& id) {
  // Fixtures live under the LUMBRIX_FIXTURES directory, one file per id, as server_pages/101.json.
  std::ifstream in(std::string(LUMBRIX_FIXTURES) + "/server_pages/" + id + ".json");
  std::stringstream text;
  // The whole file is copied through rdbuf into a string, so the parser is given the complete text
  // at once.
  text << in.rdbuf();
  return Json::parse(text.str());
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes after the whole match, so matches never overlap: Count("<<<", "<<") is 1,
  // not 2.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The markers of one chart series: from its group's start to the group's end.
std::size_t PointsOf(const std::string& page, const std::string& series) {
  const std::size_t start = page.find("data-series=\"" + series + "\"");
  // A series absent from the page has no points.
  if (start == std::string::npos) return 0;
  // The group ends at the first "</g>" after the series attribute; if there is none, end is npos
  // and substr simply takes the rest of the page.
  const std::size_t end = page.find("</g>", start);
  return Count(page.substr(start, end - start), "class=\"pt\"");
}

TEST(ServerPagesText, EscapesEveryOutsideText) {
  // max is the cap passed to Escape, with npos meaning no cap. The cases show that the cap counts
  // characters, not bytes or escaped output: "äöüß" capped at 2 keeps two two-byte letters, "<<"
  // capped at 1 keeps one "&lt;", each followed by an ellipsis, and "abc" at exactly its cap of 3
  // gets no ellipsis.
  const struct {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"<script>alert(1)</script>", std::string::npos, "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(2)>", std::string::npos, "&quot;&gt;&lt;img src=x onerror=alert(2)&gt;"},
      {"it's", std::string::npos, "it&#39;s"},
      {"&amp;", std::string::npos, "&amp;amp;"},  // escaped once, as given
      {"a\u202Eexe.txt", std::string::npos, "a[U+202E]exe.txt"},
      {"\u2066x\u2069\u200F", std::string::npos, "[U+2066]x[U+2069][U+200F]"},
      {"Radeon\u00AE \u2122 \U0001F600", std::string::npos, "Radeon\u00AE \u2122 \U0001F600"},
      {"a\x01" "b\x7F" "c", std::string::npos, "a\uFFFDb\uFFFDc"},
      {"bad \xC3( \xC0\xAF \xED\xA0\x80 end \xE2\x82", std::string::npos,
       "bad \uFFFD( \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD end \uFFFD\uFFFD"},
      {"abcdef", 3, "abc\u2026"},
      {"\u00E4\u00F6\u00FC\u00DF", 2, "\u00E4\u00F6\u2026"},
      {"<<", 1, "&lt;\u2026"},
      {"abc", 3, "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escape(c.in, c.max), c.out) << c.in;
}

TEST(ServerPagesText, UrlComponentsAndNumbers) {
  // Spaces and slashes are percent-encoded, while letters, digits and . - _ ~ pass unchanged; a
  // non-ASCII letter is encoded byte by byte in UTF-8, so ä becomes %C3%A4.
  EXPECT_EQ(UrlComponent("NVIDIA GeForce GTX 1080/PCIe"), "NVIDIA%20GeForce%20GTX%201080%2FPCIe");
  EXPECT_EQ(UrlComponent("a&b=c?#\u00E4"), "a%26b%3Dc%3F%23%C3%A4");
  EXPECT_EQ(UrlComponent("Med.-_~"), "Med.-_~");
  const struct {
    long long in;
    std::string out;
  } grouped[] = {{0, "0"}, {999, "999"}, {1000, "1\u202F000"}, {65536, "65\u202F536"}, {-1234567, "\u22121\u202F234\u202F567"}};
  // Thousands are separated by a narrow no-break space, and negatives take the minus sign U+2212,
  // so -1234567 becomes −1 234 567.
  for (const auto& c : grouped) EXPECT_EQ(Grouped(c.in), c.out) << c.in;
  EXPECT_EQ(Fixed(0.25, 1), "0.3");  // a half away from zero, not to even
  EXPECT_EQ(Fixed(2.5, 0), "3");
}

// A record whose every text is hostile: no page may carry its markup, its
// direction override or anything that runs.
TEST(ServerPages, HostileTextsStayText) {
  Json r = Fixture("401");
  // One string combines a script element, an attribute break-out with an image handler, and a
  // right-to-left override, so a single escaped form checks all three.
  const std::string evil = "<script>alert(1)</script>\"><img src=x onerror=alert(2)>\u202Eexe.txt";
  r["renderer"] = evil;
  r["glVersion"] = evil;
  r["priority"] = evil;
  r["flags"][0]["title"] = evil;
  r["flags"][0]["text"] = evil;
  for (const char* key : {"gpuName", "displayDriver", "osDescription", "processorName", "boardModel", "chipset"})
    r["machine"][key] = evil;
  const Site site{"Lumbrix\u00B2 results", "http://127.0.0.1:8080"};
  Leaderboard board;
  board.filter.gpu = evil;
  board.rows.push_back({evil, 1, r});
  board.nextAfter = evil;
  // The board is rendered as a later page of the list, so the cursor and pager links reach the
  // output as well.
  board.firstPage = false;
  GpuView gpu{evil, 1, {{"Low", {{10, 20, 1}}}}, {{"Low", evil, 19.5, 1}}, {{evil, 1, r}}};
  const struct {
    const char* name;
    std::string html;
  } pages[] = {
      {"leaderboard", LeaderboardPage(site, board)},
      {"result", ResultPage(site, {evil, r, RankInfo{10, 3, 1, 1, evil}, {evil, evil}})},
      {"gpu", GpuPage(site, gpu)},
      {"compare", ComparePage(site, {evil, evil, r, r})},
      {"not found", NotFoundPage(site, Missing::Result, evil)},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(Count(p.html, "<script"), 0u);
    EXPECT_EQ(Count(p.html, "<img"), 0u);
    EXPECT_EQ(Count(p.html, "\u202E"), 0u);
    EXPECT_EQ(Count(p.html, " style="), 0u);  // the policy forbids inline styles
    // The whole hostile text must appear escaped, with the override shown as [U+202E], which
    // proves it was rendered rather than dropped.
    EXPECT_NE(p.html.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&gt;&lt;img src=x onerror=alert(2)&gt;[U+202E]"),
              std::string::npos);
  }
}

TEST(ServerPages, ChartHasOnePointPerRunAndSeries) {
  Json r = Fixture("101");
  // The counts below rely on fixture 101 holding eight runs; ASSERT stops the test if the fixture
  // changes.
  ASSERT_EQ(r["runs"].size(), 8u);
  const std::string full = ResultPage({}, {"101", r, std::nullopt, {}});
  EXPECT_EQ(PointsOf(full, "fps"), 8u);
  EXPECT_EQ(PointsOf(full, "low1"), 8u);
  // A single result draws exactly one fit line.
  EXPECT_EQ(Count(full, "class=\"fit\""), 1u);
  for (const char* label : {"triangles per frame (log)", "frames per second, FPS (log)"})
    EXPECT_NE(full.find(label), std::string::npos) << label;

  // A run without measured frames has no point; the others keep theirs.
  r["runs"][2]["frameTimeFps"] = nullptr;
  r["runs"][2]["low1PercentFps"] = nullptr;
  const std::string gap = ResultPage({}, {"101", r, std::nullopt, {}});
  // Clearing both figures of run 2 removes exactly one marker from each series, eight becoming
  // seven.
  EXPECT_EQ(PointsOf(gap, "fps"), 7u);
  EXPECT_EQ(PointsOf(gap, "low1"), 7u);

  const Json failed = Fixture("402");  // ended after four runs
  const std::string compare = ComparePage({}, {"101", "402", Fixture("101"), failed});
  // On the compare page the series names take a- and b- prefixes, one per result, and each result
  // gets its own fit line.
  EXPECT_EQ(PointsOf(compare, "a-fps"), 8u);
  EXPECT_EQ(PointsOf(compare, "b-fps"), failed["runs"].size());
  EXPECT_EQ(Count(compare, "class=\"fit\""), 2u);
}

TEST(ServerPages, EmptyStatesSayWhatToDo) {
  const Site site{"Lumbrix\u00B2 results", "http://results.example:8080"};
  Leaderboard none;
  // The level is given as the record name "Med.", while the suggested command spells it med.
  none.filter.level = "Med.";
  const std::string empty = LeaderboardPage(site, none);
  EXPECT_NE(empty.find("No results yet: how to submit one"), std::string::npos);
  // The command names the site's own address, taken from the Site passed in.
  EXPECT_NE(empty.find("lumbrix2-cli bench --level med --submit --server http://results.example:8080 --yes"),
            std::string::npos);
  EXPECT_EQ(empty.find("<table"), std::string::npos);

  Leaderboard filtered = none;
  // A filter besides the level turns the empty state into a no-match message and drops the submit
  // instructions.
  filtered.filter.vendor = "Intel";
  const std::string narrowed = LeaderboardPage(site, filtered);
  EXPECT_NE(narrowed.find("No Med. result matches these filters"), std::string::npos);
  EXPECT_EQ(narrowed.find("how to submit"), std::string::npos);

  Json r = Fixture("402");
  // Emptying the runs and the load curve together yields three separate messages: for runs, for
  // measured frames and for the fit.
  r["runs"] = Json::array();
  r["loadCurve"] = nullptr;
  const std::string noRuns = ResultPage(site, {"9", r, std::nullopt, {}});
  EXPECT_NE(noRuns.find("No run finished."), std::string::npos);
  EXPECT_NE(noRuns.find("No run with measured frames"), std::string::npos);
  EXPECT_NE(noRuns.find("No fit: fewer than two runs"), std::string::npos);

  // A level whose histogram has no bins still draws its chart, labelled No results inside the
  // drawing.
  const std::string gpu = GpuPage(site, {"Some GPU", 0, {{"Low", {}}}, {}, {}});
  EXPECT_NE(gpu.find("No results yet."), std::string::npos);
  EXPECT_NE(gpu.find(">No results</text>"), std::string::npos);
}

TEST(ServerPages, NotFoundSaysWhatWasMissing) {
  const struct {
    Missing what;
    std::string key, says;
  } cases[] = {
      {Missing::Result, "abc123", "There is no result with the id \u201Cabc123\u201D"},
      {Missing::Gpu, "Voodoo <5>", "No result has been shared for the GPU \u201CVoodoo &lt;5&gt;\u201D"},
      {Missing::Page, "/nowhere", "There is no page at \u201C/nowhere\u201D"},
  };
  // Each key is shown in curly quotes and escaped, as Voodoo <5> shows.
  for (const auto& c : cases) {
    const std::string page = NotFoundPage({}, c.what, c.key);
    EXPECT_NE(page.find(c.says), std::string::npos) << page;
    EXPECT_NE(page.find("<title>Not found"), std::string::npos);
  }
}

// The filter lives in the address: tabs, the form, the pager and the
// address itself carry it, and the cursor only where it belongs.
TEST(ServerPages, LeaderboardKeepsItsFilter) {
  LeaderboardFilter f;
  f.level = "High";
  f.gpu = "GTX 1080";
  f.vendor = "NVIDIA";
  f.os = "Debian & co";
  f.hideFlagged = true;
  // The level is lower-cased from High to high, & in the OS value becomes %26, hideFlagged is
  // written as 1, and unset fields add no parameter.
  EXPECT_EQ(LeaderboardAddress(f), "/?level=high&gpu=GTX%201080&vendor=NVIDIA&os=Debian%20%26%20co&hideflagged=1");
  // A default filter still names level=low, and the cursor's colon is encoded as %3A.
  EXPECT_EQ(LeaderboardAddress(LeaderboardFilter{}, "k:42"), "/?level=low&after=k%3A42");

  Leaderboard board;
  board.filter = f;
  board.rows.push_back({"101", 1, Fixture("101")});
  board.nextAfter = "c9";
  board.total = 120;
  const std::string page = LeaderboardPage({}, board);
  // Inside HTML the & between parameters is written &amp;; the Med. tab keeps every other filter
  // but has no after= cursor.
  EXPECT_NE(page.find("href=\"/?level=med&amp;gpu=GTX%201080&amp;vendor=NVIDIA&amp;os=Debian%20%26%20co&amp;hideflagged=1\">Med.</a>"),
            std::string::npos);
  EXPECT_NE(page.find("aria-current=\"page\">High</a>"), std::string::npos);
  EXPECT_NE(page.find("name=\"gpu\" value=\"GTX 1080\""), std::string::npos);
  EXPECT_NE(page.find("name=\"os\" value=\"Debian &amp; co\""), std::string::npos);
  EXPECT_NE(page.find("<option selected>NVIDIA</option>"), std::string::npos);
  EXPECT_NE(page.find("name=\"hideflagged\" value=\"1\" checked"), std::string::npos);
  // Only the next link carries after=c9.
  EXPECT_NE(page.find("&amp;hideflagged=1&amp;after=c9\" rel=\"next\""), std::string::npos);
  // With firstPage left at its default, no First page link appears.
  EXPECT_EQ(page.find("First page"), std::string::npos);
  EXPECT_NE(page.find("Clear filters"), std::string::npos);
  EXPECT_NE(page.find("(120 results)"), std::string::npos);
}

TEST(ServerPages, RepeatedResultShowsItsInterval) {
  const Json r = Fixture("201");
  Leaderboard board;
  board.rows.push_back({"201", 1, r});
  board.rows.push_back({"202", 2, Fixture("202")});
  const std::string page = LeaderboardPage({}, board);
  // The expected text is built with Fixed from the fixture's own interval bounds, so it follows
  // whatever figures fixture 201 holds.
  const std::string interval = "95 % interval " + Fixed(r["repeat"]["ci95LowFps"].get<double>(), 1) + "\u2013" +
                               Fixed(r["repeat"]["ci95HighFps"].get<double>(), 1);
  EXPECT_EQ(Count(page, interval), 1u);
  EXPECT_EQ(Count(page, "95 % interval"), 1u);  // not for the single level
}

// Worst-case records: every text at its longest and made of characters that
// grow most when escaped, a full page of rows, the most runs and flags.
TEST(ServerPages, PagesStayWithinTheirSizeBound) {
  // 150 KiB, that is 153600 bytes.
  constexpr std::size_t kBound = 150 * 1024;
  Json r = Fixture("101");
  // Quotes and < are chosen because escaping grows them most: a quote becomes &quot;, six bytes,
  // and < becomes &lt;, four bytes.
  const std::string quotes(512, '"');
  const std::string huge(100000, '<');
  r["renderer"] = quotes;
  r["glVersion"] = quotes;
  r["priority"] = std::string(64, '"');
  // Every string or null machine field is set to 100000 '<'. Escaped whole, such a field alone
  // would be 400000 bytes, far past 153600, so the bound can hold only if long texts are cut
  // before escaping.
  for (auto& [key, value] : r["machine"].items())
    if (value.is_string() || value.is_null()) value = huge;
  Json run = r["runs"][0];
  r["runs"] = Json::array();
  for (int i = 0; i < 16; ++i) r["runs"].push_back(run);
  Json flag = {{"name", "unsteady-machine"}, {"title", std::string(128, '"')}, {"text", std::string(512, '"')}};
  r["flags"] = Json::array();
  for (int i = 0; i < 8; ++i) r["flags"].push_back(flag);
  const std::string id(64, '~');

  Leaderboard board;
  board.filter.gpu = huge;
  board.filter.renderer = huge;
  board.total = 1000000;
  board.nextAfter = std::string(200, '/');
  board.firstPage = false;
  // A full page of kMaxRowsPerPage rows, ranked down from 999999.
  for (int i = 0; i < kMaxRowsPerPage; ++i) board.rows.push_back({id, 999999 - i, r});
  GpuView gpu{huge, 1000000, {}, {}, board.rows};
  // Each level gets 50 histogram bins and 20 driver rows carrying the huge name.
  for (const LevelName& l : kLevels) {
    std::vector<HistogramBin> bins;
    for (int i = 0; i < 50; ++i) bins.push_back({i * 10.0, i * 10.0 + 10, 20000});
    gpu.histograms.push_back({std::string(l.record), bins});
    for (int i = 0; i < 20; ++i) gpu.drivers.push_back({std::string(l.record), huge, 12.5, 1000});
  }
  const struct {
    const char* name;
    std::string html;
  } pages[] = {
      {"leaderboard", LeaderboardPage({}, board)},
      {"result", ResultPage({}, {id, r, RankInfo{50, 1000000, 1, 9, huge}, {id, id}})},
      {"gpu", GpuPage({}, gpu)},
      {"compare", ComparePage({}, {id, id, r, r})},
  };
  // Figures spanning six hundred decades still draw a chart of normal size.
  Json absurd = r;
  for (std::size_t i = 0; i < absurd["runs"].size(); ++i) {
    // Odd runs get 1e300 and even runs 1e-300, on both axes.
    absurd["runs"][i]["frameTimeFps"] = i % 2 ? 1e300 : 1e-300;
    absurd["runs"][i]["trianglesPerFrame"] = i % 2 ? 1e300 : 1e-300;
  }
  const std::string absurdPage = ResultPage({}, {id, absurd, std::nullopt, {}});
  EXPECT_LE(absurdPage.size(), kBound);
  for (const auto& p : pages) EXPECT_LE(p.html.size(), kBound) << p.name;
}

TEST(ServerPages, HeadersAllowNoInlineCodeAndNoCookies) {
  const std::string policy(ContentSecurityPolicy());
  // No source expression containing unsafe, such as 'unsafe-inline', may appear in the policy.
  EXPECT_EQ(policy.find("unsafe"), std::string::npos);
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("style-src 'self'"), std::string::npos);
  // Both the page and the stylesheet header sets must carry nosniff, and neither may set a cookie.
  for (const auto& headers : {PageHeaders(), StylesheetHeaders()}) {
    bool nosniff = false;
    for (const HttpHeader& h : headers) {
      EXPECT_NE(h.name, "Set-Cookie");
      nosniff = nosniff || (h.name == "X-Content-Type-Options" && h.value == "nosniff");
    }
    EXPECT_TRUE(nosniff);
  }
  // The page repeats the policy for a copy saved or served elsewhere.
  const std::string page = NotFoundPage({}, Missing::Page, "/x");
  EXPECT_NE(page.find("http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
  // Styles come only from the site's own stylesheet, which the style-src 'self' rule allows.
  EXPECT_NE(page.find("href=\"/static/site.css\""), std::string::npos);
  EXPECT_NE(SiteCss().find("prefers-color-scheme: dark"), std::string::npos);
}

}  // namespace
}  // namespace lumbrix::server::pages
