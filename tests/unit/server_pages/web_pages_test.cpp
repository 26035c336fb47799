#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/api_text.h"
#include "server/record_check.h"
#include "server/response_cache.h"
#include "server/web_pages.h"

namespace lumbrix::server {
namespace {

std::string FixtureText(const std::string& id) {
  std::ifstream in(std::string(LUMBRIX_FIXTURES) + "/server_pages/" + id + ".json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str()).dump();  // compact, keys sorted, as the service stores it
}

std::string Gunzip(const std::string& in) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class WebPages : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    store_ = std::make_unique<Store>((dir_.path() + "/results.sqlite").toStdString());
  }
  // Stored as the service stores a checked record, under a hash of the test's own.
  long long Add(const std::string& record, const std::string& hash) {
    const RecordCheck check = CheckRecord(record);
    EXPECT_TRUE(check.ok) << check.error;
    NewResult n = NewResultOf(check, "k");
    n.contentHash = hash;
    std::optional<long long> duplicate;
    return store_->Add(n, &duplicate);
  }
  // A bare result: what ranks and medians read, and no record.
  long long AddScore(const std::string& hash, const std::string& level, double score, int width,
                     const std::string& gpu = "") {
    NewResult n;
    n.contentHash = hash;
    n.deleteKeyHash = "k";
    n.source = "api";
    n.level = level;
    n.scoreFps = score;
    n.canvasWidth = width;
    n.canvasHeight = 224;
    n.gpu = gpu;
    n.record = "{}";
    std::optional<long long> duplicate;
    return store_->Add(n, &duplicate);
  }
  Response Get(const std::string& path, QueryParameters query = {}, const std::string& encoding = "") {
    Request r;
    r.method = "GET";
    r.path = path;
    r.query = std::move(query);
    r.acceptEncoding = encoding;
    const auto page = ServePage(r, *store_, "http://127.0.0.1:8080");
    EXPECT_TRUE(page.has_value()) << path;
    return page.value_or(Response{});
  }
  static std::string Header(const Response& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
      if (k == name) return v;
    return "";
  }
  QTemporaryDir dir_;
  std::unique_ptr<Store> store_;
};

TEST_F(WebPages, LeavesTheApiAloneAndAnswersEveryOtherAddress) {
  for (const char* path : {"/api/v1/results", "/healthz", "/hwbot/upload.php", "/qv2/qv_mem_compare.php"}) {
    Request r;
    r.method = "GET";
    r.path = path;
    EXPECT_FALSE(ServePage(r, *store_, "").has_value()) << path;
  }
  const struct {
    std::string path;
    int status;
    std::string says;
  } cases[] = {
      {"/", 200, "No results yet: how to submit one"},
      {"/r/12", 404, "There is no result with the id \u201C12\u201D"},
      {"/r/x<y", 404, "There is no result with the id \u201Cx&lt;y\u201D"},
      {"/gpu/Nothing", 404, "for the GPU \u201CNothing\u201D"},
      {"/compare", 404, "There is no result with the id \u201C\u201D"},
      {"/nowhere", 404, "There is no page at \u201C/nowhere\u201D"},
      {"/static/site.css", 200, "prefers-color-scheme"},
  };
  for (const auto& c : cases) {
    const Response r = Get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_NE(r.body.find(c.says), std::string::npos) << c.path;
    EXPECT_EQ(Header(r, "Vary"), "Accept-Encoding");
    if (r.contentType.rfind("text/html", 0) == 0) {
      EXPECT_NE(Header(r, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    }
  }
}

TEST_F(WebPages, CompressesOnlyWhenAsked) {
  Add(FixtureText("101"), "a");
  const std::string plain = Get("/").body;
  const struct {
    std::string header;
    bool gzip;
  } cases[] = {{"", false}, {"gzip", true}, {"deflate, gzip;q=0.5", true}, {"gzip;q=0", false}, {"br", false}};
  for (const auto& c : cases) {
    const Response r = Get("/", {}, c.header);
    EXPECT_EQ(Header(r, "Content-Encoding"), c.gzip ? "gzip" : "") << c.header;
    EXPECT_EQ(c.gzip ? Gunzip(r.body) : r.body, plain) << c.header;
    if (c.gzip) {
      EXPECT_LT(r.body.size(), plain.size() / 2);
    }
  }
}

// Sixty results of one score: pages of fifty, ranks carried on, ties newest
// first, and the cursor of the last row shown.
TEST_F(WebPages, LeaderboardPagesCarryOn) {
  const std::string record = FixtureText("301");
  for (int i = 0; i < 60; ++i) Add(record, "h" + std::to_string(i));
  Add(FixtureText("101"), "top");
  const std::string first = Get("/", {{"level", "low"}}).body;
  EXPECT_EQ(Count(first, "<tr><td class=\"num\">"), 50u);
  const std::string marker = "after=";
  const auto at = first.find(marker);
  ASSERT_NE(at, std::string::npos);
  const std::string cursor = first.substr(at + marker.size(), first.find('"', at) - at - marker.size());
  EXPECT_EQ(cursor, "37.5_12");  // ids 2..61 hold the ties; the 50th row shown is id 12
  const std::string second = Get("/", {{"level", "low"}, {"after", "37.5_12"}}).body;
  EXPECT_EQ(Count(second, "<tr><td class=\"num\">"), 11u);
  EXPECT_NE(second.find("<tr><td class=\"num\">51</td>"), std::string::npos);
  EXPECT_NE(second.find("<tr><td class=\"num\">61</td>"), std::string::npos);
  EXPECT_EQ(second.find("rel=\"next\""), std::string::npos);
  // A cursor that is no cursor shows the first page.
  EXPECT_EQ(Get("/", {{"level", "low"}, {"after", "x_1"}}).body, first);
}

TEST_F(WebPages, HideFlaggedLeavesUnflaggedOnly) {
  Add(FixtureText("101"), "clean");
  Add(FixtureText("401"), "soft");
  Add(FixtureText("301"), "capped");
  EXPECT_EQ(Count(Get("/").body, "<tr><td class=\"num\">"), 3u);
  const std::string clean = Get("/", {{"level", "low"}, {"hideflagged", "1"}}).body;
  EXPECT_EQ(Count(clean, "<tr><td class=\"num\">"), 1u);
  EXPECT_NE(clean.find("NVIDIA GeForce GTX 1080"), std::string::npos);
}


// Ranks sum buckets of ten FPS and of a tenth: scores on both sides of a
// bucket's edge, equal scores, another level and canvas size, and a removal
// all count as a plain count over the stored scores would.
TEST_F(WebPages, RankCountsAsAPlainCount) {
  struct Stored {
    std::string level;
    double score;
    std::string gpu;
    int width;
  };
  const std::vector<Stored> stored = {
      {"Low", 9.9, "A", 371},  {"Low", 10.0, "A", 371}, {"Low", 10.0, "B", 371}, {"Low", 10.1, "A", 371},
      {"Low", 19.95, "B", 371}, {"Low", 20.0, "A", 371}, {"Low", 0.0, "A", 371},  {"Low", 1234.5, "B", 371},
      {"Med.", 10.0, "A", 371}, {"Low", 10.0, "A", 640}};
  std::vector<long long> ids;
  for (std::size_t i = 0; i < stored.size(); ++i)
    ids.push_back(AddScore("r" + std::to_string(i), stored[i].level, stored[i].score, stored[i].width, stored[i].gpu));
  ASSERT_EQ(store_->Remove(ids[5], std::nullopt), 0);  // Low 20.0 on A
  auto plain = [&](double score, const std::string& gpu) {
    RankCounts c;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const Stored& s = stored[i];
      if (i == 5 || s.level != "Low" || s.width != 371) continue;
      ++c.levelTotal;
      if (ScoreTenths(s.score) < ScoreTenths(score)) ++c.levelSlower;
      if (s.gpu == gpu) ++c.gpuTotal, c.gpuFaster += s.score > score;
    }
    return c;
  };
  for (double score : {0.0, 9.9, 9.95, 10.0, 10.05, 19.9, 20.0, 99.9, 1234.5, 5000.0})
    for (const std::string gpu : {"A", "B"}) {
      const RankCounts got = store_->Rank("Low", score, gpu, 371, 224), want = plain(score, gpu);
      EXPECT_EQ(got.levelTotal, want.levelTotal) << score << " " << gpu;
      EXPECT_EQ(got.levelSlower, want.levelSlower) << score << " " << gpu;
      EXPECT_EQ(got.gpuTotal, want.gpuTotal) << score << " " << gpu;
      EXPECT_EQ(got.gpuFaster, want.gpuFaster) << score << " " << gpu;
    }
}

// The level's median, found through the rank buckets, is the plain one: the
// (n / 2)-th from the slowest in score and id order, for every count from one
// result on, with equal scores, scores on a tenth's rounding edge, results of
// another level or canvas size in between, and after removals.
TEST_F(WebPages, LevelMedianIsThePlainMedian) {
  struct Stored {
    std::string level;
    double score;
    int width;
  };
  const std::vector<Stored> stored = {
      {"Low", 10.0, 371}, {"Low", 10.0, 371},  {"Low", 9.95, 371},  {"Med.", 10.0, 371}, {"Low", 10.05, 371},
      {"Low", 0.25, 371}, {"Low", 10.0, 640},  {"Low", 19.95, 371}, {"Low", 20.0, 371},  {"Low", 10.0, 371},
      {"Low", 0.0, 371},  {"Low", 999.95, 371}, {"Low", 10.05, 371}, {"Low", 9.95, 371},  {"Low", 10.1, 371}};
  std::map<long long, Stored> kept;
  auto plain = [&]() -> std::optional<long long> {
    std::vector<std::pair<double, long long>> order;
    for (const auto& [id, s] : kept)
      if (s.level == "Low" && s.width == 371) order.emplace_back(s.score, id);
    if (order.empty()) return std::nullopt;
    std::sort(order.begin(), order.end());
    return order[order.size() / 2].second;
  };
  EXPECT_EQ(store_->LevelMedianId("Low"), std::nullopt);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    kept[AddScore("m" + std::to_string(i), stored[i].level, stored[i].score, stored[i].width)] = stored[i];
    EXPECT_EQ(store_->LevelMedianId("Low"), plain()) << "after " << i + 1;
  }
  for (const long long id : {1LL, 5LL, 8LL, 2LL}) {
    ASSERT_EQ(store_->Remove(id, std::nullopt), 0);
    kept.erase(id);
    EXPECT_EQ(store_->LevelMedianId("Low"), plain()) << "without " << id;
  }
}

// Results stored before the list's columns existed: after the upgrade every
// tab, with and without flagged results, reads as for results stored since.
TEST_F(WebPages, ResultsStoredBeforeTheUpgradeListAsAfter) {
  const std::vector<std::string> records = {FixtureText("101"), FixtureText("201"), FixtureText("301"),
                                            FixtureText("401")};
  const QString old = dir_.path() + "/old.sqlite";
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old");
    db.setDatabaseName(old);
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    const auto migrations = Migrations(Dialect::SQLite);
    ASSERT_TRUE(q.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
    for (int v = 0; v < 2; ++v) {
      for (const std::string& sql : migrations[v]) ASSERT_TRUE(q.exec(QString::fromStdString(sql)));
      ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(v + 1)));
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      const RecordCheck c = CheckRecord(records[i]);
      ASSERT_TRUE(c.ok) << c.error;
      const RecordFacts& f = c.facts;
      ASSERT_TRUE(q.prepare(
          "INSERT INTO results (content_hash, delete_key_hash, received_utc, source, level, score_fps, failed,"
          " canvas_width, canvas_height, gpu, vendor, driver, renderer, os, compare_key, record)"
          " VALUES (?, 'k', '2026-12-01T00:00:00Z', 'api', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?)"));
      for (const QVariant& v :
           {QVariant(QString::number(i)), QVariant(QString::fromStdString(f.level)), QVariant(f.scoreFps),
            QVariant(f.failed ? 1 : 0), QVariant(f.canvasWidth), QVariant(f.canvasHeight),
            QVariant(QString::fromStdString(f.gpu)), QVariant(QString::fromStdString(f.vendor)),
            QVariant(QString::fromStdString(f.driver)), QVariant(QString::fromStdString(f.renderer)),
            QVariant(QString::fromStdString(f.os)), QVariant(QString::fromStdString(c.canonical))})
        q.addBindValue(v);
      ASSERT_TRUE(q.exec());
    }
  }
  QSqlDatabase::removeDatabase("old");
  Store upgraded(old.toStdString());
  for (std::size_t i = 0; i < records.size(); ++i) Add(records[i], std::to_string(i));
  EXPECT_EQ(upgraded.Count(), 4);
  for (const char* level : {"low", "med", "high"})
    for (const char* hide : {"", "1"}) {
      Request r;
      r.method = "GET";
      r.path = "/";
      r.query = {{"level", level}, {"hideflagged", hide}};
      const auto before = ServePage(r, upgraded, "http://127.0.0.1:8080");
      ASSERT_TRUE(before.has_value());
      EXPECT_EQ(before->body, Get("/", r.query).body) << level << " " << hide;
    }
  // The tabs between them show every result once, and the flags as badges.
  std::string all;
  for (const char* level : {"low", "med", "high"}) all += Get("/", {{"level", level}}).body;
  EXPECT_EQ(Count(all, "<tr><td class=\"num\">"), 4u);
  EXPECT_NE(all.find("95 % interval"), std::string::npos);
  EXPECT_NE(all.find(">Frame-rate cap</span>"), std::string::npos);
}

// The cache serves an answer only at the generation it was kept at, and
// stays within its bound by forgetting the least recently used answer.
TEST(ResponseCacheTest, ServesOnlyItsGenerationWithinItsBound) {
  ResponseCache cache(64 * 1024);
  auto answer = [](std::size_t size) {
    return std::make_shared<const Response>(Response{200, "application/json", std::string(size, 'x'), {}});
  };
  cache.Keep("a", 7, answer(2000));
  ASSERT_NE(cache.Find("a", 7), nullptr);
  EXPECT_EQ(cache.Find("a", 7)->body.size(), 2000u);
  EXPECT_EQ(cache.Find("a", 8), nullptr);
  EXPECT_EQ(cache.Find("b", 7), nullptr);

  // A newer generation forgets every older answer; a lower one (a database
  // put back) is taken as it comes.
  cache.Keep("b", 8, answer(100));
  EXPECT_EQ(cache.Find("a", 7), nullptr);
  EXPECT_NE(cache.Find("b", 8), nullptr);
  cache.Keep("c", 3, answer(100));
  EXPECT_EQ(cache.Find("b", 8), nullptr);
  EXPECT_NE(cache.Find("c", 3), nullptr);

  // Too large for an eighth of the bound: not kept.
  cache.Keep("huge", 3, answer(9000));
  EXPECT_EQ(cache.Find("huge", 3), nullptr);

  // Filled past its bound: the answer used longest ago goes first.
  for (int i = 0; i < 40; ++i) {
    cache.Keep("k" + std::to_string(i), 3, answer(4000));
    ASSERT_NE(cache.Find("k0", 3), nullptr) << i;  // used all along
  }
  EXPECT_LE(cache.Bytes(), 64u * 1024);
  EXPECT_EQ(cache.Find("k1", 3), nullptr);
  EXPECT_NE(cache.Find("k39", 3), nullptr);
}

}  // namespace
}  // namespace lumbrix::server

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
