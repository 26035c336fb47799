/*
 * Holds the API pieces that need neither HTTP nor a database. Query maps are checked against a
 * fixed set of names, then parsed into list or rank queries with a one-line reason on refusal.
 * Strings and numbers are written straight into an answer buffer, and the output matches what an
 * nlohmann dump passed through JsonForWeb would give. Migrations returns the schema as ordered
 * groups of SQL statements, with text that differs between SQLite and PostgreSQL.
 */
#include "server/api_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "base/text.h"
#include "server/rank.h"
#include "server/record_check.h"

namespace lumbrix::server {
namespace {

// Stops at the first unknown name and reports it in *error; an empty query passes.
bool OnlyKnown(const QueryParameters& query, const std::set<std::string>& known, std::string* error) {
  for (const auto& [key, value] : query)
    if (!known.count(key)) {
      *error = "unknown parameter \"" + key + "\"";
      return false;
    }
  return true;
}

// Digits only: no sign, no spaces, no leading "+". The cap of 18 digits keeps v below 10^18, so
// the loop cannot overflow a long long; "007" is read as 7.
std::optional<long long> WholeNumber(std::string_view text, long long min, long long max) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return std::nullopt;
  return v;
}

}  // namespace

// Zero is refused by the lower bound, so an id here is always 1 or more.
std::optional<long long> ParseId(std::string_view text) { return WholeNumber(text, 1, 999999999999999999LL); }

std::optional<ListQuery> ParseListQuery(const QueryParameters& query, std::string* error) {
  if (!OnlyKnown(query, {"level", "gpu", "vendor", "driver", "renderer", "os", "limit", "after"}, error))
    return std::nullopt;
  ListQuery q;
  // The map visits keys in sorted order, so when two parameters are wrong, the first one in that
  // order is reported.
  for (const auto& [key, value] : query) {
    // Applied to every parameter, including the free-text filters, which are otherwise kept
    // exactly as sent.
    if (value.size() > 512) {
      *error = key + ": longer than 512";
      return std::nullopt;
    }
    if (key == "level") {
      // LevelName gives an empty optional for a name it does not know, and that is turned into the
      // error below.
      q.level = LevelName(value);
      if (!q.level) {
        *error = "level: must be low, med or high";
        return std::nullopt;
      }
    } else if (key == "limit") {
      auto limit = WholeNumber(value, 1, kMaxListLimit);
      if (!limit) {
        *error = "limit: must be 1 to " + std::to_string(kMaxListLimit);
        return std::nullopt;
      }
      // The cast is safe because WholeNumber already held the value to 1..kMaxListLimit.
      q.limit = static_cast<int>(*limit);
    } else if (key == "after") {
      q.after = ParseId(value);
      if (!q.after) {
        *error = "after: must be a result id";
        return std::nullopt;
      }
    } else if (key == "gpu") q.gpu = value;
    else if (key == "vendor") q.vendor = value;
    else if (key == "driver") q.driver = value;
    else if (key == "renderer") q.renderer = value;
    else if (key == "os") q.os = value;
  }
  return q;
}

std::optional<RankQuery> ParseRankQuery(const QueryParameters& query, std::string* error) {
  if (!OnlyKnown(query, {"level", "scoreFps", "gpu", "width", "height"}, error)) return std::nullopt;
  // Width and height start at the reference canvas, so a query without them is ranked at that
  // size.
  RankQuery q{"", 0, std::nullopt, kReferenceWidth, kReferenceHeight};
  auto level = query.find("level");
  // A missing level and an unknown level both give the same message.
  auto level_name = level == query.end() ? std::nullopt : LevelName(level->second);
  if (!level_name) {
    *error = "level: must be low, med or high";
    return std::nullopt;
  }
  q.level = *level_name;
  auto score = query.find("scoreFps");
  // The 20-character cap bounds the parse; an empty value counts as missing.
  if (score == query.end() || score->second.empty() || score->second.size() > 20) {
    *error = "scoreFps: missing";
    return std::nullopt;
  }
  const std::string& text = score->second;
  // from_chars must consume the whole text: "12.5fps" stops at "f" and is refused. "inf" and "nan"
  // parse but fail isfinite.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), q.scoreFps);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(q.scoreFps) || q.scoreFps < 0) {
    *error = "scoreFps: must be a number >= 0";
    return std::nullopt;
  }
  if (auto gpu = query.find("gpu"); gpu != query.end()) q.gpu = gpu->second;
  // Both sizes share one check, and each writes through its pointer into q; a size given only once
  // leaves the other at its reference value.
  for (auto [key, target] : {std::pair{"width", &q.canvasWidth}, std::pair{"height", &q.canvasHeight}})
    if (auto it = query.find(key); it != query.end()) {
      auto v = WholeNumber(it->second, 1, 16384);
      if (!v) {
        *error = std::string(key) + ": must be 1 to 16384";
        return std::nullopt;
      }
      *target = static_cast<int>(*v);
    }
  return q;
}

// Only these three characters change, and they stay legal inside a JSON string, so the output
// still parses to the same value.
std::string JsonForWeb(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

// The text goes through AppendJsonString, so quotes or markup in a message are escaped.
std::string ErrorJson(std::string_view text) {
  std::string out = "{\"error\":";
  AppendJsonString(out, text);
  return out + "}";
}

namespace {

// Well-formed UTF-8 as the JSON writer reads it: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool WellFormedUtf8(std::string_view text) {
  // Each pass checks one code point: its lead byte sets the length and the allowed range of the
  // second byte. The remaining bytes only need the 10xxxxxx form.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = b(i);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // C0 and C1 are left out because they could only encode overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3, low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
    else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4, low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
    else return false;
    // The narrowed second-byte ranges reject the bad cases: E0 80 80 (overlong) fails because 0x80
    // < 0xA0, ED A0 80 (a surrogate) fails because 0xA0 > 0x9F, and F4 90 80 80 (above U+10FFFF)
    // fails because 0x90 > 0x8F.
    if (i + length > text.size() || b(i + 1) < low || b(i + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((b(i + k) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  // On ill-formed input, the library substitutes U+FFFD, and the hand-written path below is
  // skipped.
  if (!WellFormedUtf8(text)) {
    // Rare: the library's own replacement rules, one string at a time.
    out += JsonForWeb(nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Bytes that need no escape are not appended one at a time; each run is copied in one append
  // when an escape or the end is reached.
  std::size_t plain = 0;  // start of the run of bytes copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      case '<': escape = "\\u003c"; break;
      case '>': escape = "\\u003e"; break;
      case '&': escape = "\\u0026"; break;
      default:
        // Every other byte at or above 0x20, including UTF-8 continuation bytes, extends the plain
        // run. Lower control bytes without a short escape fall through with escape left null.
        if (static_cast<unsigned char>(c) >= 0x20) continue;
    }
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    if (escape) {
      out += escape;
    } else {
      out += "\\u00";
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void AppendJsonNumber(std::string& out, double value) {
  // JSON has no form for infinities or NaN, so they are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The library's own shortest form ("120.0", "1e+20"), so answers read as before.
  char text[64];
  // The buffer of 64 bytes is well above the longest shortest-form double.
  out.append(text, nlohmann::detail::to_chars(text, text + sizeof text, value));
}

void AppendJsonNumber(std::string& out, long long value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Rounds to the nearest tenth, with halves away from zero: 59.94 fps gives llround(599.4) = 599,
// and 59.95 gives 600.
long long ScoreTenths(double scoreFps) { return std::llround(scoreFps * 10); }

// Each inner vector is one migration, and its statements run in order. The SQL text differs by
// dialect only in the id column, the JSON backfill of the list columns, and WITHOUT ROWID on the
// coarse table. The coarse buckets divide tenths by 100 as TenthsToTens does, so 599 tenths fall
// in bucket 5 (50 to 59.9 fps).
std::vector<std::vector<std::string>> Migrations(Dialect dialect) {
  // Both forms give each row an increasing integer id, which paging with "after" and the board
  // indexes order by.
  const std::string id = dialect == Dialect::SQLite ? "id INTEGER PRIMARY KEY AUTOINCREMENT" : "id BIGSERIAL PRIMARY KEY";
  return {
      {
          "CREATE TABLE results (" + id +
              ", content_hash TEXT NOT NULL UNIQUE, delete_key_hash TEXT NOT NULL, received_utc TEXT NOT NULL,"
              " source TEXT NOT NULL, level TEXT, score_fps DOUBLE PRECISION NOT NULL, failed INTEGER NOT NULL,"
              " canvas_width INTEGER, canvas_height INTEGER, gpu TEXT, vendor TEXT, driver TEXT, renderer TEXT,"
              " os TEXT, compare_key TEXT, memory_clock_mhz BIGINT, record TEXT NOT NULL)",
          "CREATE INDEX results_rank ON results (level, canvas_width, canvas_height, score_fps)",
          "CREATE INDEX results_gpu_rank ON results (gpu, level, canvas_width, canvas_height, score_fps)",
          "CREATE INDEX results_level_id ON results (level, id)",
          "CREATE INDEX results_compare ON results (compare_key, memory_clock_mhz)",
      },
      // Scores are kept to a tenth, so a count per tenth answers "how many are
      // slower" without walking every result of a level.
      {
          "CREATE TABLE rank_buckets (level TEXT NOT NULL, canvas_width INTEGER NOT NULL, canvas_height INTEGER NOT NULL,"
          " score_tenths BIGINT NOT NULL, n BIGINT NOT NULL,"
          " PRIMARY KEY (level, canvas_width, canvas_height, score_tenths))",
          "INSERT INTO rank_buckets (level, canvas_width, canvas_height, score_tenths, n) " + std::string(kRankBucketsFromResults),
      },
      // What a list row shows, in columns: pages no longer read records.
      // Indexes in board order (score, then id) per filter, so a page is
      // read in order and counts stay within an index.
      {
          "ALTER TABLE results ADD COLUMN time_utc TEXT",
          "ALTER TABLE results ADD COLUMN flags TEXT NOT NULL DEFAULT ''",
          "ALTER TABLE results ADD COLUMN flagged INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE results ADD COLUMN ci95_low_fps DOUBLE PRECISION",
          "ALTER TABLE results ADD COLUMN ci95_high_fps DOUBLE PRECISION",
          dialect == Dialect::SQLite
              ? "UPDATE results SET time_utc = json_extract(record, '$.timeUtc'),"
                " flags = COALESCE((SELECT group_concat(json_extract(f.value, '$.name'), ' ')"
                " FROM json_each(results.record, '$.flags') AS f), ''),"
                " ci95_low_fps = json_extract(record, '$.repeat.ci95LowFps'),"
                " ci95_high_fps = json_extract(record, '$.repeat.ci95HighFps')"
                " WHERE level IS NOT NULL AND json_valid(record)"
              : "UPDATE results SET time_utc = r.j->>'timeUtc',"
                " flags = COALESCE((SELECT string_agg(f.value->>'name', ' ' ORDER BY f.n) FROM jsonb_array_elements("
                "CASE WHEN jsonb_typeof(r.j->'flags') = 'array' THEN r.j->'flags' ELSE '[]'::jsonb END)"
                " WITH ORDINALITY AS f(value, n)), ''),"
                " ci95_low_fps = CASE WHEN jsonb_typeof(r.j#>'{repeat,ci95LowFps}') = 'number'"
                " THEN (r.j#>>'{repeat,ci95LowFps}')::double precision END,"
                " ci95_high_fps = CASE WHEN jsonb_typeof(r.j#>'{repeat,ci95HighFps}') = 'number'"
                " THEN (r.j#>>'{repeat,ci95HighFps}')::double precision END"
                " FROM (SELECT id, record::jsonb AS j FROM results WHERE level IS NOT NULL) AS r WHERE results.id = r.id",
          "UPDATE results SET flagged = 1 WHERE flags <> ''",
          "DROP INDEX results_rank",
          "DROP INDEX results_gpu_rank",
          "CREATE INDEX results_board ON results (level, canvas_width, canvas_height, score_fps, id)",
          "CREATE INDEX results_board_unflagged ON results (level, canvas_width, canvas_height, score_fps, id)"
          " WHERE flagged = 0",
          "CREATE INDEX results_gpu_board ON results (gpu, level, canvas_width, canvas_height, score_fps, id)",
          "CREATE INDEX results_vendor_board ON results (vendor, level, canvas_width, canvas_height, score_fps, id)",
          "CREATE INDEX results_driver_board ON results (driver, level, canvas_width, canvas_height, score_fps, id)",
          "CREATE INDEX results_renderer_board ON results (renderer, level, canvas_width, canvas_height, score_fps, id)",
          "CREATE INDEX results_os_board ON results (os, level, canvas_width, canvas_height, score_fps, id)",
      },
      // Counts per ten frames per second beside those per tenth: "how many are
      // slower" sums a few hundred buckets, not one per tenth.
      {
          "CREATE TABLE rank_coarse (level TEXT NOT NULL, canvas_width INTEGER NOT NULL, canvas_height INTEGER NOT NULL,"
          " score_tens BIGINT NOT NULL, n BIGINT NOT NULL, PRIMARY KEY (level, canvas_width, canvas_height, score_tens))" +
              std::string(dialect == Dialect::SQLite ? " WITHOUT ROWID" : ""),
          "INSERT INTO rank_coarse (level, canvas_width, canvas_height, score_tens, n) SELECT level, canvas_width,"
          " canvas_height, score_tenths / 100, SUM(n) FROM rank_buckets"
          " GROUP BY level, canvas_width, canvas_height, score_tenths / 100",
          // Statistics older than the new indexes lead the planner astray (a
          // list sorting a whole level instead of reading its index in order).
          "ANALYZE",
      },
      // One counter raised in the transaction of every change to the results:
      // servers sharing the database check their cached answers against it.
      {
          "CREATE TABLE generation (id INTEGER PRIMARY KEY, n BIGINT NOT NULL)",
          "INSERT INTO generation (id, n) VALUES (1, 0)",
      },
  };
}

}  // namespace lumbrix::server
