/*
 * Validates a submitted benchmark record given as JSON text and extracts the facts the server
 * keeps. CheckRecord first bounds size and nesting, then parses, then checks shape with a Checker
 * that keeps only the first "path: reason". Only when the shape holds does it check the figures
 * against each other, the level's run plan and the score recomputed from the run entries. It also
 * rejects texts that look private. On success it fills RecordFacts and a compact re-serialised
 * copy; on failure only error is set.
 */
#include "server/record_check.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/text.h"
#include "bench/levels.h"
#include "bench/score.h"

namespace lumbrix::server {
namespace {

using nlohmann::json;

// nlohmann parses without recursion, but its values are freed recursively:
// refuse deep nesting before parsing. The format needs four levels.
bool NestingAtMost(std::string_view text, int limit) {
  // Brackets inside strings do not count, so the scan tracks string state and backslash escapes;
  // an escaped quote stays inside the string.
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // Fails once one more level than the limit is open. Closers are not matched to their
      // openers; mismatches are left to the parser.
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// The first disagreement wins; later checks do nothing once one is found.
class Checker {
public:
  // Empty while every check has passed.
  std::string error;
  bool Failed() const { return !error.empty(); }
  void Fail(const std::string& path, const std::string& why) {
    if (error.empty()) error = path + ": " + why;
  }

  // Requires exactly the listed keys: unknown keys are reported first, then missing ones. The
  // return value is false after any failure so far, including earlier ones, so callers skip the
  // members of a broken object.
  bool Object(const json& v, const std::string& path, std::initializer_list<const char*> keys) {
    if (!v.is_object()) {
      Fail(path, "must be an object");
      return false;
    }
    // As many keys as expected and each one known: none is missing.
    std::size_t present = 0;
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      if (std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; })) ++present;
      else Fail(path.empty() ? key : path + "." + key, "unknown key");
    }
    // If every key was known and the count matches, none can be missing, so contains is asked only
    // when the counts differ.
    if (present != keys.size())
      for (const char* k : keys)
        if (!v.contains(k)) Fail(path.empty() ? k : path + "." + k, "missing");
    return !Failed();
  }
  // minLength 1 produces the "must not be empty" message. Lengths are counted in bytes.
  void String(const json& v, const std::string& path, std::size_t maxLength, bool nullable = false,
              std::size_t minLength = 0) {
    if (nullable && v.is_null()) return;
    if (!v.is_string()) return Fail(path, nullable ? "must be a text or null" : "must be a text");
    const auto& s = v.get_ref<const std::string&>();
    if (s.size() < minLength) Fail(path, "must not be empty");
    if (s.size() > maxLength) Fail(path, "longer than " + std::to_string(maxLength));
  }
  // Non-strings fall through to a message listing the allowed values, for example: must be one of
  // "Low", "Med.", "High".
  void Enum(const json& v, const std::string& path, std::initializer_list<const char*> values) {
    if (v.is_string())
      for (const char* value : values)
        if (v.get_ref<const std::string&>() == value) return;
    std::string list;
    for (const char* value : values) list += (list.empty() ? "" : ", ") + std::string("\"") + value + "\"";
    Fail(path, "must be one of " + list);
  }
  void Number(const json& v, const std::string& path, bool nullable = false, std::optional<double> min = {}) {
    if (nullable && v.is_null()) return;
    if (!v.is_number()) return Fail(path, nullable ? "must be a number or null" : "must be a number");
    if (min && v.get<double>() < *min) Fail(path, "must be at least " + FormatFixed(*min, 0));
  }
  void Integer(const json& v, const std::string& path, bool nullable = false, std::optional<double> min = {},
               std::optional<double> max = {}) {
    if (nullable && v.is_null()) return;
    // A float with a fractional part fails, but 3.0 stored as a float counts as whole. Bounds are
    // compared as doubles.
    if (!v.is_number() || (v.is_number_float() && std::floor(v.get<double>()) != v.get<double>()))
      return Fail(path, nullable ? "must be a whole number or null" : "must be a whole number");
    const double d = v.get<double>();
    if (min && d < *min) Fail(path, "must be at least " + FormatFixed(*min, 0));
    if (max && d > *max) Fail(path, "must be at most " + FormatFixed(*max, 0));
  }
  void Bool(const json& v, const std::string& path, bool nullable = false) {
    if (nullable && v.is_null()) return;
    if (!v.is_boolean()) Fail(path, nullable ? "must be true, false or null" : "must be true or false");
  }
  // Only the type and the item count are checked; callers check the items themselves.
  void Array(const json& v, const std::string& path, std::size_t maxItems) {
    if (!v.is_array()) return Fail(path, "must be an array");
    if (v.size() > maxItems) Fail(path, "more than " + std::to_string(maxItems) + " items");
  }
};

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Hex(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 1 to 4 digits, "-", 1 to 12 digits.
bool RunEntryShape(const std::string& s) {
  const std::size_t dash = s.find('-');
  if (dash == std::string::npos || dash < 1 || dash > 4 || s.size() - dash - 1 < 1 || s.size() - dash - 1 > 12)
    return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i != dash && !Digit(s[i])) return false;
  return true;
}

// YYYY-MM-DDThh:mm:ssZ
bool UtcShape(const std::string& s) {
  const std::string shape = "0000-00-00T00:00:00Z";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (shape[i] == '0' ? !Digit(s[i]) : s[i] != shape[i]) return false;
  return true;
}

bool LowerHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!Digit(c) && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

// Six hex pairs joined by ":" or "-".
bool HoldsMacAddress(const std::string& s) {
  // A 17-character window slides over the text. Separators at offsets 2, 5, 8, 11 and 14 must all
  // equal the first, so mixing ":" and "-" is not taken as an address.
  for (std::size_t at = 0; at + 17 <= s.size(); ++at) {
    bool mac = true;
    for (std::size_t i = 0; i < 17 && mac; ++i)
      mac = i % 3 == 2 ? (s[at + i] == ':' || s[at + i] == '-') && s[at + i] == s[at + 2] : Hex(s[at + i]);
    if (mac) return true;
  }
  return false;
}

// Item("runs", 2) gives "runs[2]".
std::string Item(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Checks only types and bounds. The arithmetic between fields is left to CheckRunFacts, which
// reads the values as these checks have typed them.
void CheckRun(Checker& c, const json& run, const std::string& p) {
  if (!c.Object(run, p,
                {"complexity", "polygons", "trianglesPerFrame", "verticesPerFrame", "runLineEntry", "runLineFps",
                 "countedFrames", "frameTimeFrames", "frameTimeFps", "frameTimeMedianMs", "low1PercentFps",
                 "low1PercentFrames", "low01PercentFps", "low01PercentFrames", "longestFrameMs", "frameTimeCv"}))
    return;
  c.Integer(run["complexity"], p + ".complexity", false, 1, 9997);
  c.Integer(run["polygons"], p + ".polygons", false, 1);
  c.Integer(run["trianglesPerFrame"], p + ".trianglesPerFrame", false, 1);
  c.Integer(run["verticesPerFrame"], p + ".verticesPerFrame", false, 1);
  c.String(run["runLineEntry"], p + ".runLineEntry", 17);
  // The shape test runs only while nothing has failed, because get<std::string> throws on a
  // non-string.
  if (!c.Failed() && !RunEntryShape(run["runLineEntry"].get<std::string>()))
    c.Fail(p + ".runLineEntry", "must be \"<complexity>-<FPS x 10>\"");
  c.Number(run["runLineFps"], p + ".runLineFps", false, 0);
  c.Number(run["countedFrames"], p + ".countedFrames", false, 0);
  c.Integer(run["frameTimeFrames"], p + ".frameTimeFrames", false, 0);
  // These figures are null or non-negative. CheckRunFacts ties whether they are null to
  // frameTimeFrames.
  for (const char* k : {"frameTimeFps", "frameTimeMedianMs", "low1PercentFps", "low01PercentFps", "longestFrameMs",
                        "frameTimeCv"})
    c.Number(run[k], p + "." + k, true, 0);
  c.Integer(run["low1PercentFrames"], p + ".low1PercentFrames", true, 1);
  c.Integer(run["low01PercentFrames"], p + ".low01PercentFrames", true, 1);
}

void CheckFlag(Checker& c, const json& flag, const std::string& p) {
  if (!c.Object(flag, p, {"name", "title", "text"})) return;
  c.Enum(flag["name"], p + ".name", {"software-renderer", "frame-rate-cap", "unsteady-machine"});
  c.String(flag["title"], p + ".title", 128);
  c.String(flag["text"], p + ".text", 512);
}

// A null load curve is allowed; otherwise x and y must name the only accepted axes.
void CheckLoadCurve(Checker& c, const json& v, const std::string& p) {
  if (v.is_null()) return;
  if (!c.Object(v, p, {"x", "y", "exponent", "exponentStdErr", "r2", "scale", "points"})) return;
  c.Enum(v["x"], p + ".x", {"trianglesPerFrame"});
  c.Enum(v["y"], p + ".y", {"frameTimeFps"});
  c.Number(v["exponent"], p + ".exponent");
  c.Number(v["exponentStdErr"], p + ".exponentStdErr", false, 0);
  c.Number(v["r2"], p + ".r2");
  c.Number(v["scale"], p + ".scale");
  // A fit needs at least two points. CheckRecord later bounds this count by the runs with timed
  // frames.
  c.Integer(v["points"], p + ".points", false, 2);
}

constexpr const char* kMachineTexts[] = {"gpuName", "gpuMemoryType", "displayDriver", "osDescription",
                                          "processorName", "processorCoreVoltage", "systemKind", "boardVendor",
                                          "boardModel", "biosVersion", "chipset", "memoryType", "memoryRatio",
                                          "memoryTimings", "memoryChannels", "memoryModuleRating"};
constexpr const char* kMachineNumbers[] = {
    "gpuCoreClockMhz", "gpuShaderClockMhz", "gpuMemoryClockMhz", "gpuMemoryEffectiveClockMhz", "gpuMemorySizeMb",
    "gpuMemoryBusWidthBits", "processorCoreSpeedMhz", "processorUncoreClockMhz", "busClockMhz", "memoryClockMhz",
    "memorySizeMb"};

// Every key must be present, but every value may be null.
void CheckMachine(Checker& c, const json& v, const std::string& p) {
  if (!c.Object(v, p,
                {"gpuName", "gpuCoreClockMhz", "gpuShaderClockMhz", "gpuMemoryType", "gpuMemoryClockMhz",
                 "gpuMemoryEffectiveClockMhz", "gpuMemorySizeMb", "gpuMemoryBusWidthBits", "displayDriver",
                 "osDescription", "os64Bit", "processorName", "processorCoreSpeedMhz", "processorCoreVoltage",
                 "processorUncoreClockMhz", "busClockMhz", "systemKind", "boardVendor", "boardModel", "biosVersion",
                 "chipset", "memoryType", "memoryClockMhz", "memoryRatio", "memoryTimings", "memoryChannels",
                 "memorySizeMb", "memoryModuleRating"}))
    return;
  for (const char* k : kMachineTexts) c.String(v[k], p + "." + k, 512, true);
  for (const char* k : kMachineNumbers) c.Number(v[k], p + "." + k, true, 0);
  c.Bool(v["os64Bit"], p + ".os64Bit", true);
}

// After each array check, a failure returns at once, because the item loops that follow index into
// the value as an array.
void CheckRepeat(Checker& c, const json& v, const std::string& p) {
  if (v.is_null()) return;
  if (!c.Object(v, p,
                {"count", "historyIds", "scoresFps", "includedHistoryIds", "excluded", "meanScoreFps",
                 "standardDeviationFps", "ci95LowFps", "ci95HighFps", "relativeHalfWidth", "target", "targetMet"}))
    return;
  c.Integer(v["count"], p + ".count", false, 1, 100);
  for (const char* k : {"historyIds", "includedHistoryIds"}) {
    c.Array(v[k], p + "." + k, 100);
    if (c.Failed()) return;
    for (std::size_t i = 0; i < v[k].size(); ++i) c.Integer(v[k][i], Item(p + "." + k, i), true);
  }
  c.Array(v["scoresFps"], p + ".scoresFps", 100);
  if (c.Failed()) return;
  for (std::size_t i = 0; i < v["scoresFps"].size(); ++i) c.Number(v["scoresFps"][i], Item(p + ".scoresFps", i), false, 0);
  c.Array(v["excluded"], p + ".excluded", 100);
  if (c.Failed()) return;
  for (std::size_t i = 0; i < v["excluded"].size(); ++i) {
    const json& e = v["excluded"][i];
    const std::string ep = Item(p + ".excluded", i);
    // A broken excluded item ends the repeat check, with its error already kept.
    if (!c.Object(e, ep, {"historyId", "reason"})) return;
    c.Integer(e["historyId"], ep + ".historyId", true);
    c.Enum(e["reason"], ep + ".reason", {"failed", "unsteady-machine"});
  }
  for (const char* k : {"meanScoreFps", "standardDeviationFps", "ci95LowFps", "ci95HighFps", "relativeHalfWidth",
                        "target"})
    c.Number(v[k], p + "." + k, true);
  c.Bool(v["targetMet"], p + ".targetMet", true);
  // count is a whole number from 1 to 100 by now, so comparing it as a double with the size is
  // exact. For example, count 5 with four scores fails.
  if (!c.Failed() && v["scoresFps"].size() != v["count"].get<double>())
    c.Fail(p + ".scoresFps", "holds " + std::to_string(v["scoresFps"].size()) + " scores for a count of " +
                                 FormatFixed(v["count"].get<double>(), 0));
}

// Figures written with a decimal or two may round apart; a real disagreement
// is far larger than this.
bool Above(double a, double b) { return a > b + 0.05 + 0.005 * std::fabs(b); }

// Whole values print without decimals and others with three: 60 gives "60", and 59.95 gives
// "59.950".
std::string Fixed(double v) { return FormatFixed(v, v == std::floor(v) ? 0 : 3); }

// The run lines and frame-time figures of one run, against each other.
void CheckRunFacts(Checker& c, const json& run, const std::string& p, int expectedComplexity) {
  // Read as an integer only after CheckRun has confirmed a whole number.
  const auto complexity = run["complexity"].get<long long>();
  // An expected complexity of 0 marks a run beyond the level's ramp, so any complexity is
  // accepted.
  if (expectedComplexity > 0 && complexity != expectedComplexity)
    return c.Fail(p + ".complexity", "is " + std::to_string(complexity) + " where the level runs " +
                                         std::to_string(expectedComplexity));
  // These counts follow from complexity through the bench formulas and must match exactly. The
  // messages spell out the expected formula.
  if (run["polygons"].get<double>() != static_cast<double>(Polygons(complexity)))
    return c.Fail(p + ".polygons", "is not complexity x 1024 (" + std::to_string(Polygons(complexity)) + ")");
  if (run["trianglesPerFrame"].get<double>() != static_cast<double>(TorusTrianglesPerFrame(complexity)))
    return c.Fail(p + ".trianglesPerFrame",
                  "is not 2 x complexity^2 (" + std::to_string(TorusTrianglesPerFrame(complexity)) + ")");
  if (run["verticesPerFrame"].get<double>() != static_cast<double>(TorusVerticesPerFrame(complexity)))
    return c.Fail(p + ".verticesPerFrame", "is not 2 x complexity x (complexity + 1) (" +
                                               std::to_string(TorusVerticesPerFrame(complexity)) + ")");
  // The entry already has the digits-dash-digits shape, so dash is found. A prefix with a leading
  // zero, such as 012, differs from to_string(12) and fails.
  const std::string entry = run["runLineEntry"].get<std::string>();
  const std::size_t dash = entry.find('-');
  if (entry.substr(0, dash) != std::to_string(complexity))
    return c.Fail(p + ".runLineEntry", "names complexity " + entry.substr(0, dash) + ", the run " +
                                           std::to_string(complexity));
  const double entryFps = RunEntryFps(entry);
  // Both sides are formatted with one decimal, so values that differ only below that precision
  // agree.
  if (FormatFixed(run["runLineFps"].get<double>(), 1) != FormatFixed(entryFps, 1))
    return c.Fail(p + ".runLineFps", "is " + Fixed(run["runLineFps"].get<double>()) + " where the run entry says " +
                                         FormatFixed(entryFps, 1));

  // All eight figures must be present when frames were timed, and all must be null when none were.
  const double frames = run["frameTimeFrames"].get<double>();
  const char* measured[] = {"frameTimeFps", "frameTimeMedianMs", "low1PercentFps", "low1PercentFrames",
                            "low01PercentFps", "low01PercentFrames", "longestFrameMs", "frameTimeCv"};
  for (const char* k : measured) {
    if (frames == 0 && !run[k].is_null()) return c.Fail(p + "." + k, "must be null when no frame was timed");
    if (frames > 0 && run[k].is_null()) return c.Fail(p + "." + k, "is null although frames were timed");
  }
  if (frames == 0) return;
  const double low1Frames = run["low1PercentFrames"].get<double>(), low01Frames = run["low01PercentFrames"].get<double>();
  // The 0.1 % slowest frames must lie within the 1 % slowest, and those within all timed frames.
  if (low1Frames > frames) return c.Fail(p + ".low1PercentFrames", "exceeds frameTimeFrames");
  if (low01Frames > low1Frames) return c.Fail(p + ".low01PercentFrames", "exceeds low1PercentFrames");
  const double fps = run["frameTimeFps"].get<double>(), low1 = run["low1PercentFps"].get<double>(),
               low01 = run["low01PercentFps"].get<double>(), median = run["frameTimeMedianMs"].get<double>(),
               longest = run["longestFrameMs"].get<double>();
  // The slowest frames cannot be faster than all frames, nor slower than the longest one.
  if (Above(low1, fps)) return c.Fail(p + ".low1PercentFps", "is above frameTimeFps");
  // Above allows 0.05 plus 0.5 % of the second figure. Against 60 FPS, up to 60.35 passes.
  if (Above(low01, low1)) return c.Fail(p + ".low01PercentFps", "is above low1PercentFps");
  if (Above(median, longest)) return c.Fail(p + ".frameTimeMedianMs", "is above longestFrameMs");
  // A 50 ms longest frame gives 20 FPS, so low01PercentFps of 15 fails: the slowest 0.1 % cannot
  // run slower than that one frame.
  if (longest > 0 && Above(1000.0 / longest, low01))
    return c.Fail(p + ".low01PercentFps", "is below the rate of the longest frame");
}

// The first text holding something private, and its path; the path is
// spelled out only for that one.
std::optional<std::pair<std::string, std::string>> PrivateTextUnder(const json& v) {
  // Searches depth-first, in object key order and array index order. A matching string returns an
  // empty path, which each level above prefixes.
  if (v.is_string()) {
    if (auto what = PrivateTextIn(v.get_ref<const std::string&>())) return std::pair{std::string(), *what};
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it)
      if (auto found = PrivateTextUnder(*it))
        return std::pair{found->first.empty() || found->first[0] == '[' ? it.key() + found->first
                                                                         : it.key() + "." + found->first,
                         found->second};
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i)
      if (auto found = PrivateTextUnder(v[i]))
        return std::pair{Item("", i) + (found->first.empty() || found->first[0] == '[' ? "" : ".") + found->first,
                         found->second};
  }
  return std::nullopt;
}

// Non-strings, null included, give the fallback.
std::string TextOr(const json& v, std::string fallback = {}) { return v.is_string() ? v.get<std::string>() : fallback; }

}  // namespace

// Matches on the GPU name and renderer joined and upper-cased. Software rasterisers are tested
// first, so they win over any vendor name in the same text. The trailing space in "ATI " keeps
// words like "INTEL CORPORATION" from matching AMD.
std::string VendorOf(std::string_view gpu, std::string_view renderer) {
  const std::string g = UpperCase(std::string(gpu) + " " + std::string(renderer));
  if (Contains(g, "LLVMPIPE") || Contains(g, "SOFTPIPE") || Contains(g, "SWRAST") || Contains(g, "LAVAPIPE"))
    return "Software";
  if (Contains(g, "NVIDIA") || Contains(g, "GEFORCE") || Contains(g, "QUADRO")) return "NVIDIA";
  if (Contains(g, "AMD") || Contains(g, "RADEON") || Contains(g, "ATI ")) return "AMD";
  if (Contains(g, "INTEL")) return "Intel";
  return "Other";
}

// Checks for a MAC address first, then folder prefixes in any letter case, then "SERIAL" anywhere.
// The first hit names the kind of text.
std::optional<std::string> PrivateTextIn(std::string_view text) {
  const std::string s(text);
  if (HoldsMacAddress(s)) return "a MAC address";
  const std::string upper = UpperCase(s);
  for (const char* folder : {"/HOME/", "/ROOT/", "/USERS/", "/VAR/", "/TMP/", "C:\\"})
    if (Contains(upper, folder)) return "a file path";
  if (Contains(upper, "SERIAL")) return "a serial number";
  return std::nullopt;
}

RecordCheck CheckRecord(std::string_view text) {
  RecordCheck out;
  if (text.size() > kRecordMaxBytes) {
    out.error = "record: larger than 256 KB";
    return out;
  }
  if (!NestingAtMost(text, 8)) {
    out.error = "record: nested too deeply";
    return out;
  }
  // With exceptions disabled, a parse error yields a discarded value instead of throwing.
  const json r = json::parse(text.begin(), text.end(), nullptr, false);
  if (r.is_discarded()) {
    out.error = "record: not JSON";
    return out;
  }
  Checker c;
  if (!c.Object(r, "",
                {"format", "programVersion", "timeUtc", "historyId", "level", "scoreFps", "failed", "priority",
                 "canvas", "renderer", "glVersion", "runs", "flags", "loadCurve", "machine", "machineHash",
                 "repeat"})) {
    // A non-object root reports "record: must be an object" instead of the bare ": must be an
    // object" its empty path would give. Other errors keep their key path.
    out.error = c.error.rfind(": must be an object") != std::string::npos ? "record: must be an object" : c.error;
    return out;
  }
  // A record with all the right keys but another format string gets this single message.
  if (r["format"] != "lumbrix2-result/1") {
    out.error = "format: must be \"lumbrix2-result/1\"";
    return out;
  }
  c.String(r["programVersion"], "programVersion", 64, false, 1);
  c.String(r["timeUtc"], "timeUtc", 20);
  // Failed also covers earlier failures. Since only the first error is kept, skipping the shape
  // test then loses nothing and avoids get on a non-string.
  if (!c.Failed() && !UtcShape(r["timeUtc"].get<std::string>()))
    c.Fail("timeUtc", "must be UTC as YYYY-MM-DDThh:mm:ssZ");
  c.Integer(r["historyId"], "historyId", true, 1);
  c.Enum(r["level"], "level", {"Low", "Med.", "High"});
  c.Number(r["scoreFps"], "scoreFps", false, 0);
  c.Bool(r["failed"], "failed");
  c.String(r["priority"], "priority", 64);
  // Object returns false after any earlier failure, so the canvas members are examined only while
  // everything before has passed.
  if (c.Object(r["canvas"], "canvas", {"kind", "widthPx", "heightPx"})) {
    c.Enum(r["canvas"]["kind"], "canvas.kind", {"window", "headless"});
    c.Integer(r["canvas"]["widthPx"], "canvas.widthPx", false, 1, 16384);
    c.Integer(r["canvas"]["heightPx"], "canvas.heightPx", false, 1, 16384);
  }
  c.String(r["renderer"], "renderer", 512);
  c.String(r["glVersion"], "glVersion", 512);
  c.Array(r["runs"], "runs", 16);
  // Run items are checked only if runs is an array and nothing has failed.
  if (!c.Failed())
    for (std::size_t i = 0; i < r["runs"].size(); ++i) CheckRun(c, r["runs"][i], Item("runs", i));
  c.Array(r["flags"], "flags", 8);
  if (!c.Failed())
    for (std::size_t i = 0; i < r["flags"].size(); ++i) CheckFlag(c, r["flags"][i], Item("flags", i));
  CheckLoadCurve(c, r["loadCurve"], "loadCurve");
  CheckMachine(c, r["machine"], "machine");
  c.String(r["machineHash"], "machineHash", 64);
  if (!c.Failed() && !LowerHex64(r["machineHash"].get<std::string>()))
    c.Fail("machineHash", "must be 64 lower-case hex digits");
  CheckRepeat(c, r["repeat"], "repeat");
  if (c.Failed()) {
    out.error = c.error;
    return out;
  }

  // The shape holds; now the figures against each other and the level.
  const BenchmarkLevel* level = FindLevel(r["level"].get<std::string>());
  const json& runs = r["runs"];
  const bool failed = r["failed"].get<bool>();
  const auto counted = static_cast<std::size_t>(level->countedRuns);
  // A failed record may stop early; a completed one must hold exactly the counted runs. With 3
  // counted runs, 2 passes only if failed, and 4 never passes.
  if (runs.size() > counted || (!failed && runs.size() != counted))
    c.Fail("runs", "holds " + std::to_string(runs.size()) + " runs; the level " + std::string(level->key) + " has " +
                       std::to_string(counted) + (failed ? " at most" : ""));
  const std::vector<int> ramp = RunComplexities(*level);
  std::vector<std::string> entries;
  std::size_t timedRuns = 0;
  // The loop stops at the first failure, and the score check below is then skipped.
  for (std::size_t i = 0; i < runs.size() && !c.Failed(); ++i) {
    // Runs beyond the ramp get an expected complexity of 0, which skips the complexity check.
    CheckRunFacts(c, runs[i], Item("runs", i), i < ramp.size() ? ramp[i] : 0);
    entries.push_back(runs[i]["runLineEntry"].get<std::string>());
    if (runs[i]["frameTimeFrames"].get<double>() > 0) ++timedRuns;
  }
  if (!c.Failed()) {
    // The score is recomputed from the run entries and compared as text with the stated score,
    // which is formatted with one decimal.
    const std::string recomputed = BuildScoreText(entries, 0, level->countedRuns).score;
    const std::string stated = FormatFixed(r["scoreFps"].get<double>(), 1);
    if (stated != recomputed)
      c.Fail("scoreFps", "is " + stated + " but the run entries give " + recomputed);
  }
  // A load curve may claim at most as many points as runs with frameTimeFrames above zero: 3 timed
  // runs with 4 points fails.
  if (!c.Failed() && r["loadCurve"].is_object() && r["loadCurve"]["points"].get<double>() > static_cast<double>(timedRuns))
    c.Fail("loadCurve.points", "exceeds the runs with timed frames (" + std::to_string(timedRuns) + ")");
  if (!c.Failed()) {
    // A repeated flag name is rejected, and the error names its second occurrence.
    std::set<std::string> names;
    for (std::size_t i = 0; i < r["flags"].size(); ++i)
      if (!names.insert(r["flags"][i]["name"].get<std::string>()).second)
        c.Fail(Item("flags", i) + ".name", "appears twice");
  }
  // The private-text scan covers the whole record, machine texts included, and runs only after
  // every other check has passed.
  if (!c.Failed())
    if (auto found = PrivateTextUnder(r)) c.Fail(found->first, "holds " + found->second + "; such texts are never stored");
  if (c.Failed()) {
    out.error = c.error;
    return out;
  }

  // Every field read from here on has passed its type check.
  const json& m = r["machine"];
  RecordFacts& f = out.facts;
  f.level = r["level"].get<std::string>();
  f.scoreFps = r["scoreFps"].get<double>();
  f.failed = failed;
  f.canvasWidth = r["canvas"]["widthPx"].get<int>();
  f.canvasHeight = r["canvas"]["heightPx"].get<int>();
  f.renderer = r["renderer"].get<std::string>();
  // An empty or null GPU name falls back to the trimmed renderer.
  f.gpu = Trim(TextOr(m["gpuName"]));
  if (f.gpu.empty()) f.gpu = Trim(f.renderer);
  f.vendor = VendorOf(TextOr(m["gpuName"]), f.renderer);
  f.driver = TextOr(m["displayDriver"]);
  f.os = TextOr(m["osDescription"]);
  f.memoryType = TextOr(m["memoryType"]);
  f.memoryChannels = TextOr(m["memoryChannels"]);
  // Only a numeric memory clock is kept, rounded to the nearest MHz: 1599.6 becomes 1600.
  if (m["memoryClockMhz"].is_number()) f.memoryClockMhz = std::llround(m["memoryClockMhz"].get<double>());
  f.programVersion = r["programVersion"].get<std::string>();
  f.timeUtc = r["timeUtc"].get<std::string>();
  for (const json& flag : r["flags"]) f.flags.push_back(flag["name"].get<std::string>());
  // The CI bounds are copied only when they are numbers; null leaves the facts unchanged.
  if (r.contains("repeat") && r["repeat"].is_object()) {
    const json& repeat = r["repeat"];
    if (repeat.contains("ci95LowFps") && repeat["ci95LowFps"].is_number()) f.ci95LowFps = repeat["ci95LowFps"].get<double>();
    if (repeat.contains("ci95HighFps") && repeat["ci95HighFps"].is_number()) f.ci95HighFps = repeat["ci95HighFps"].get<double>();
  }
  // Dumped compactly without indentation or ASCII escaping. Invalid UTF-8 in strings is replaced
  // rather than thrown on.
  out.canonical = r.dump(-1, ' ', false, json::error_handler_t::replace);
  out.ok = true;
  return out;
}

}  // namespace lumbrix::server
