#pragma once
// The results service's pages as complete HTML documents, from records in
// the lumbrix2-result/1 format and the figures the service computes around
// them (ranks, pages of the leaderboard, a GPU's distribution). Rendering
// only: the caller queries, sets the status and sends PageHeaders(). No Qt.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/pages/svg_chart.h"

namespace lumbrix::server::pages {

using Json = nlohmann::json;

inline constexpr std::string_view kStylesheetPath = "/static/site.css";
// A page stays under 150 KB whatever the records hold; the bound rests on
// these: rows of one leaderboard page, best results and driver rows of a GPU
// page, bars of one histogram. Filter texts longer than kMaxFilterBytes are
// cut (the caller queries with the cut text too: CutUtf8).
inline constexpr int kMaxRowsPerPage = 50;
inline constexpr int kMaxGpuBestRows = 10;
inline constexpr int kMaxDriverRows = 30;
inline constexpr int kMaxHistogramBins = 60;
inline constexpr std::size_t kMaxFilterBytes = 100;

struct Site {
  std::string name = "Lumbrix\xC2\xB2 results";
  std::string baseUrl;  // "http://127.0.0.1:8080": absolute share addresses and the submit hint; may be empty
};

struct HttpHeader {
  std::string name, value;
};
// What every page response carries, besides its status and length.
std::vector<HttpHeader> PageHeaders();
// The same for the stylesheet.
std::vector<HttpHeader> StylesheetHeaders();
std::string_view ContentSecurityPolicy();
std::string_view SiteCss();

// The levels as records and tabs name them, with the address key the API reads.
struct LevelName {
  std::string_view record;  // "Med."
  std::string_view key;     // "med"
};
inline constexpr LevelName kLevels[] = {{"Low", "low"}, {"Med.", "med"}, {"High", "high"}};

struct LeaderboardFilter {
  std::string level = "Low";  // as the record names it
  std::string gpu, vendor, driver, renderer, os;
  bool hideFlagged = false;
  bool Any() const { return !gpu.empty() || !vendor.empty() || !driver.empty() || !renderer.empty() || !os.empty() || hideFlagged; }
};
// The leaderboard address of a filter, "/?level=med&gpu=...", with `after` when given.
std::string LeaderboardAddress(const LeaderboardFilter& filter, std::string_view after = {});
// Vendors the filter offers (the service's own classification of a GPU).
inline constexpr std::string_view kVendors[] = {"AMD", "Intel", "NVIDIA", "Software", "Other"};

// What a list row shows of a result: read from a record, or filled from the
// store's columns so that a list parses no record.
struct ListedResult {
  ListedResult() = default;
  ListedResult(const Json& record);  // NOLINT(google-explicit-constructor): rows are made from records
  std::optional<double> scoreFps;    // finite, else nothing
  bool failed = false;
  std::string level, gpu, driver, renderer, os, timeUtc;  // gpu: the renderer when no GPU name is known
  std::vector<std::string> flags;                         // names
  std::optional<double> ci95LowFps, ci95HighFps;          // both or neither
  std::size_t runs = 0;
};

struct ResultRow {
  std::string id;         // the service's id of the result
  long long position = 0; // 1 for the best of the list
  ListedResult record;
};

struct Leaderboard {
  LeaderboardFilter filter;
  std::vector<ResultRow> rows;
  bool firstPage = true;          // no `after` in the address
  std::optional<std::string> nextAfter;  // cursor of the next page
  std::optional<long long> total;        // results matching the filter
};

struct RankInfo {
  int levelPercent = 0;       // faster than this share of the level's results
  long long levelTotal = 0;
  long long gpuPosition = 0;  // 1 for the fastest on this GPU
  long long gpuTotal = 0;
  std::string text;           // the service's sentence; shown as given
};

struct CompareTargets {
  std::optional<std::string> bestOfGpuId;
  std::optional<std::string> levelMedianId;
};

struct ResultView {
  std::string id;
  Json record;
  std::optional<RankInfo> rank;
  CompareTargets compare;
};

struct LevelHistogram {
  std::string level;
  std::vector<HistogramBin> bins;
};
struct DriverMedian {
  std::string level, driver;
  double medianFps = 0;
  long long count = 0;
};
struct GpuView {
  std::string gpu;
  long long count = 0;
  std::vector<LevelHistogram> histograms;
  std::vector<DriverMedian> drivers;
  std::vector<ResultRow> best;
};

// One stored result of a GPU, as far as its page's figures need it.
struct GpuScoreRow {
  std::string level, driver;
  double scoreFps = 0;
};
// Fills view.count, the histograms (per level, equal bins from 0 to the best
// score) and the median per level and driver version.
void AddDistribution(GpuView& view, const std::vector<GpuScoreRow>& scores);

struct CompareView {
  std::string idA, idB;
  Json a, b;
};

enum class Missing { Result, Gpu, Page };

std::string LeaderboardPage(const Site& site, const Leaderboard& board);
std::string ResultPage(const Site& site, const ResultView& view);
std::string GpuPage(const Site& site, const GpuView& view);
std::string ComparePage(const Site& site, const CompareView& view);
// `key` is what was asked for: the id, the GPU name or the path.
std::string NotFoundPage(const Site& site, Missing what, std::string_view key);

}  // namespace lumbrix::server::pages
