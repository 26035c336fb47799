#pragma once
// The JSON API's small parts that need no HTTP and no database: query
// parameters, JSON safe to embed in a page, and the storage schema.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrix::server {

using QueryParameters = std::map<std::string, std::string>;

inline constexpr int kDefaultListLimit = 50;
inline constexpr int kMaxListLimit = 200;

struct ListQuery {
  std::optional<std::string> level, gpu, vendor, driver, renderer, os;
  int limit = kDefaultListLimit;
  std::optional<long long> after;  // ids below this one: the next page
};

// Refuses unknown parameters, an unknown level, a limit outside 1..200 and an
// `after` that is no positive id; *error says which.
std::optional<ListQuery> ParseListQuery(const QueryParameters& query, std::string* error);

struct RankQuery {
  std::string level;
  double scoreFps = 0;
  std::optional<std::string> gpu;
  int canvasWidth, canvasHeight;
};
std::optional<RankQuery> ParseRankQuery(const QueryParameters& query, std::string* error);

// A whole positive id of at most 18 digits.
std::optional<long long> ParseId(std::string_view text);

// "<", ">" and "&" as \u escapes: JSON stays JSON, and a text such as a
// renderer holding "<script>" cannot become markup wherever it is embedded.
std::string JsonForWeb(std::string_view json);
// {"error": text}
std::string ErrorJson(std::string_view text);
// Pieces of an answer written straight into it, byte for byte as a compact
// nlohmann dump passed through JsonForWeb writes them (invalid UTF-8 becomes
// U+FFFD), so lists need no tree of values.
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonNumber(std::string& out, double value);
void AppendJsonNumber(std::string& out, long long value);

enum class Dialect { SQLite, PostgreSQL };
// The rank buckets of every stored result, as a SELECT (also for seeding a database by hand).
inline constexpr const char* kRankBucketsFromResults =
    "SELECT level, canvas_width, canvas_height, CAST(ROUND(score_fps * 10) AS BIGINT), COUNT(*) FROM results"
    " WHERE level IS NOT NULL GROUP BY level, canvas_width, canvas_height, CAST(ROUND(score_fps * 10) AS BIGINT)";
// A score's bucket: tenths of a frame per second.
long long ScoreTenths(double scoreFps);
// The coarse bucket of a tenth: whole ten frames per second, so a rank sums
// few buckets.
inline long long TenthsToTens(long long tenths) { return tenths / 100; }
// Ordered: migration n brings the schema from version n to n + 1.
std::vector<std::vector<std::string>> Migrations(Dialect dialect);

}  // namespace lumbrix::server
