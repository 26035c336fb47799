/*
 * Renders the service's HTML pages from stored JSON records and prepared views: the leaderboard, a
 * single result, a GPU, a comparison and not-found. Records are read only through Member, Str, Num
 * and Arr, which turn a missing or mistyped field into null, empty or absent, so a malformed
 * record gives dashes and empty cells rather than an exception. Each page builder assembles its
 * main content from the table, chart and fact helpers, escaping outside text with Escape or
 * AppendEscaped, and hands it to Document, which adds the shared head, policy and frame.
 * AddDistribution fills the histograms and driver medians that GpuPage draws.
 */
#include "server/pages/pages.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>

#include "server/pages/html_text.h"

namespace lumbrix::server::pages {

std::string_view SiteCssText();  // generated from site.css

namespace {

// Cuts for texts in table cells and on detail pages: a record may hold up to
// 256 KB of text, a page stays small.
constexpr std::size_t kCellChars = 40;
// GPU names in addresses: longer ones are cut, whole UTF-8 sequences kept.
constexpr std::size_t kGpuAddressBytes = 120;
// Cut for longer free texts such as descriptions, fact values and flag explanations.
constexpr std::size_t kTextChars = 300;
constexpr std::string_view kNone = "\xE2\x80\x94";  // an em dash where a figure is missing

// The meta element may not carry frame-ancestors; the header adds it.
constexpr std::string_view kPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self' data:; form-action 'self'; base-uri 'none'";
// The HTTP header form of the policy; ContentSecurityPolicy and PageHeaders both hand out this
// string.
const std::string kHeaderPolicy = std::string(kPolicy) + "; frame-ancestors 'none'";

// ---- reading a record without trusting its shape -------------------------

const Json& Member(const Json& j, std::string_view key) {
  // A static null is handed back for a non-object or a missing key, so lookups can be chained, as
  // in Member(Member(r, "machine"), key), and the returned reference stays valid.
  static const Json null;
  if (!j.is_object()) return null;
  const auto it = j.find(key);
  return it == j.end() ? null : *it;
}
std::string Str(const Json& j, std::string_view key) {
  const Json& v = Member(j, key);
  // Any non-string value, numbers included, reads as empty text.
  return v.is_string() ? v.get<std::string>() : std::string();
}
std::optional<double> Num(const Json& j, std::string_view key) {
  const Json& v = Member(j, key);
  if (!v.is_number()) return std::nullopt;
  // Booleans are not numbers to nlohmann::json, so true never reads as 1; NaN and infinities are
  // also treated as absent.
  const double d = v.get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}
const Json& Arr(const Json& j, std::string_view key) {
  static const Json empty = Json::array();
  const Json& v = Member(j, key);
  // Callers can loop over the result unconditionally: a missing or non-array field gives the
  // static empty array.
  return v.is_array() ? v : empty;
}

std::string GpuOf(const Json& record) {
  std::string gpu = Str(Member(record, "machine"), "gpuName");
  // The renderer string stands in when the machine facts carry no GPU name, so a result always has
  // some name to group and link under unless both are empty.
  return gpu.empty() ? Str(record, "renderer") : gpu;
}
std::string LevelKey(std::string_view level) {
  // Unknown or empty level names fall back to "low", so an address always carries a level key
  // taken from kLevels or that default.
  for (const LevelName& l : kLevels)
    if (l.record == level) return std::string(l.key);
  return "low";
}

std::string Figure(std::optional<double> v, int decimals) { return v ? Fixed(*v, decimals) : std::string(kNone); }
std::string Whole(std::optional<double> v) {
  // Rounded to the nearest whole number before grouping: 12345.6 is shown as 12 346, with a narrow
  // no-break space.
  return v ? Grouped(static_cast<long long>(std::llround(*v))) : std::string(kNone);
}
// "2026-12-01T09:12:44Z" as "2026-12-01 09:12 UTC"; other texts as they are.
std::string ShownTime(const std::string& utc) {
  if (utc.size() == 20 && utc[10] == 'T' && utc[19] == 'Z') return utc.substr(0, 10) + " " + utc.substr(11, 5) + " UTC";
  return utc;
}
std::string Plural(long long n, std::string_view one, std::string_view many) {
  // Only exactly 1 takes the singular form; 0 takes the plural, as in "0 results".
  return Grouped(n) + " " + std::string(n == 1 ? one : many);
}

// ---- page frame -----------------------------------------------------------

std::string Document(const Site& site, const std::string& title, const std::string& description,
                     const std::string& path, const std::string& main) {
  // The page title is cut to 120 code points, then the site name is appended in full.
  const std::string fullTitle = Escape(title, 120) + " \xC2\xB7 " + Escape(site.name);
  std::string h;
  h.reserve(main.size() + 2048);
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<meta name=\"color-scheme\" content=\"light dark\">\n";
  // The policy forbids inline styles and scripts, so every page relies on the stylesheet at
  // kStylesheetPath (style-src 'self').
  h += "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(kPolicy) + "\">\n";
  h += "<title>" + fullTitle + "</title>\n";
  h += "<meta name=\"description\" content=\"" + Escape(description, kTextChars) + "\">\n";
  h += "<meta property=\"og:site_name\" content=\"" + Escape(site.name) + "\">\n";
  h += "<meta property=\"og:title\" content=\"" + Escape(title, 120) + "\">\n";
  h += "<meta property=\"og:description\" content=\"" + Escape(description, kTextChars) + "\">\n";
  h += "<meta property=\"og:type\" content=\"website\">\n";
  // og:url is written only when a public base address is configured, since an absolute address
  // cannot be formed from the path alone.
  if (!site.baseUrl.empty())
    h += "<meta property=\"og:url\" content=\"" + Escape(site.baseUrl + path, kTextChars) + "\">\n";
  h += "<link rel=\"icon\" href=\"data:,\">\n";
  h += "<link rel=\"stylesheet\" href=\"" + std::string(kStylesheetPath) + "\">\n</head>\n<body>\n";
  h += "<a class=\"skip\" href=\"#main\">Skip to content</a>\n";
  h += "<header class=\"site\"><nav aria-label=\"Site\"><a class=\"brand\" href=\"/\">" + Escape(site.name) +
       "</a></nav></header>\n";
  h += "<main id=\"main\" tabindex=\"-1\">\n";
  // main is inserted as it stands; every builder escapes outside text before it gets here.
  h += main;
  h += "</main>\n";
  h += "<footer class=\"site\"><p>Results shared with lumbrix2-server. Scores are frames per second; "
       "higher is faster.</p></footer>\n</body>\n</html>\n";
  return h;
}

// A table that scrolls inside its own box on narrow screens; focusable so
// the keyboard can scroll it too.
std::string TableBox(const std::string& id, const std::string& caption, const std::string& head,
                     const std::string& body, const std::string& cls = "") {
  // id, caption and head go in unescaped; callers pass fixed ids and captions they have already
  // escaped.
  std::string h = "<div class=\"table-box\" role=\"region\" aria-labelledby=\"" + id + "\" tabindex=\"0\">\n<table" +
                  (cls.empty() ? "" : " class=\"" + cls + "\"") + ">\n<caption id=\"" + id + "\">" + caption +
                  "</caption>\n<thead><tr>" + head + "</tr></thead>\n<tbody>\n";
  h.reserve(h.size() + body.size() + 32);
  h += body;
  h += "</tbody>\n</table>\n</div>\n";
  return h;
}
std::string Th(const std::string& text, bool num = false) {
  return std::string("<th scope=\"col\"") + (num ? " class=\"num\"" : "") + ">" + text + "</th>";
}
std::string Td(const std::string& html, bool num = false) {
  return std::string("<td") + (num ? " class=\"num\"" : "") + ">" + html + "</td>";
}

std::string ResultLink(const std::string& id) { return "/r/" + UrlComponent(id); }
// The GPU name is cut to 120 bytes on a whole UTF-8 sequence before encoding, so the segment is at
// most 360 characters, with up to three per byte.
std::string GpuLink(const std::string& gpu) { return "/gpu/" + UrlComponent(CutUtf8(gpu, kGpuAddressBytes)); }
std::string CompareLink(const std::string& a, const std::string& b) {
  // The ampersand makes this unsafe as raw HTML, so every caller puts it through Escape before
  // using it in an href.
  return "/compare?a=" + UrlComponent(a) + "&b=" + UrlComponent(b);
}

struct FlagWords {
  std::string_view name, title, tooltip;
};
// The order here is the order in which badges appear in a row, whatever order the record lists its
// flags in.
constexpr FlagWords kFlagWords[] = {
    {"software-renderer", "Software renderer", "Drawn by the processor: the score measures the CPU, not a graphics card"},
    {"frame-rate-cap", "Frame-rate cap", "Capped by vertical sync: the score shows the cap, not the card's speed"},
    {"unsteady-machine", "Unsteady machine", "The machine was busy or throttled while it ran"},
};

bool HasFlag(const ListedResult& r, std::string_view name) {
  return std::find(r.flags.begin(), r.flags.end(), name) != r.flags.end();
}

// Rows of results: the leaderboard, a GPU's best.
// A GPU's own list names the level in place of the GPU.
std::string ResultTable(const std::string& id, const std::string& caption, std::span<const ResultRow> rows,
                        bool withGpu) {
  // The score beside the rank: on a phone both show before the table scrolls.
  std::string head = Th("Rank", true) + Th("Score (FPS)", true);
  head += withGpu ? Th("GPU") : Th("Level");
  head += Th("Driver") + Th("Renderer") + Th("OS") + Th("Flags") + Th("Date");
  // Written in place, row by row: a page of rows is the busiest answer.
  std::string body;
  // An estimate of each row's size, so that most pages are built with a single allocation.
  body.reserve(rows.size() * 640);
  for (const ResultRow& row : rows) {
    const ListedResult& r = row.record;
    body += "<tr><td class=\"num\">";
    body += Grouped(row.position);
    body += "</td><td class=\"num score\"><a href=\"";
    body += ResultLink(row.id);
    body += "\">";
    body += Figure(r.scoreFps, 1);
    if (r.failed) body += " <span class=\"failed\">(failed)</span>";
    // ListedResult keeps both ends of the interval or neither, so a half interval is never shown.
    if (r.ci95LowFps && r.ci95HighFps) {
      body += "<span class=\"ci\">95 % interval ";
      body += Fixed(*r.ci95LowFps, 1);
      body += "\xE2\x80\x93";
      body += Fixed(*r.ci95HighFps, 1);
      body += "</span>";
    }
    body += "</a></td><td>";
    if (withGpu) {
      body += "<a href=\"";
      body += GpuLink(r.gpu);
      body += "\">";
      AppendEscaped(body, r.gpu, kCellChars);
      body += "</a>";
    } else {
      // A GPU's own table replaces the GPU column with the level, since every row would name the
      // same GPU.
      AppendEscaped(body, r.level, 16);
    }
    body += "</td><td>";
    if (r.driver.empty()) body += kNone;
    else AppendEscaped(body, r.driver, kCellChars);
    body += "</td><td>";
    AppendEscaped(body, r.renderer, kCellChars);
    if (HasFlag(r, "software-renderer")) body += " <span class=\"badge soft\">software</span>";
    body += "</td><td>";
    if (r.os.empty()) body += kNone;
    else AppendEscaped(body, r.os, kCellChars);
    body += "</td><td>";
    // Badges in lists use the service's own words per flag name: a record's
    // own texts are shown in full on its page, and lists stay small.
    for (const FlagWords& w : kFlagWords)
      if (HasFlag(r, w.name)) {
        body += "<span class=\"badge\" title=\"";
        body += w.tooltip;
        body += "\">";
        body += w.title;
        body += "</span> ";
      }
    body += "</td><td><time datetime=\"";
    // The full time, up to 32 code points, goes into the machine-readable attribute; the visible
    // text is its first 10 characters, the date part of an ISO time. A shorter string is shown
    // whole.
    AppendEscaped(body, r.timeUtc, 32);
    body += "\">";
    AppendEscaped(body, std::string_view(r.timeUtc).substr(0, 10));
    body += "</time></td></tr>\n";
  }
  return TableBox(id, caption, head, body, "results");
}

// ---- the load curve -------------------------------------------------------

std::optional<PowerFit> FitOf(const Json& record) {
  const Json& curve = Member(record, "loadCurve");
  const auto scale = Num(curve, "scale"), k = Num(curve, "exponent");
  // A fit needs both its scale and its exponent; with either one missing, no curve is drawn.
  if (!scale || !k) return std::nullopt;
  return PowerFit{*scale, *k};
}

std::string FitText(const Json& record) {
  const Json& curve = Member(record, "loadCurve");
  const auto k = Num(curve, "exponent"), se = Num(curve, "exponentStdErr"), r2 = Num(curve, "r2");
  const auto points = Num(curve, "points");
  // Without an exponent there is no fit to describe. A missing standard error or r² still shows as
  // a dash, and the point count is left out when it is absent.
  if (!k) return "No fit: fewer than two runs with measured frames.";
  return "Fit FPS = scale \xC3\x97 triangles<sup>\xE2\x88\x92k</sup>: k = " + Fixed(*k, 2) + " \xC2\xB1 " +
         Figure(se, 2) + ", r\xC2\xB2 = " + Figure(r2, 3) + (points ? ", " + Whole(points) + " points" : "") + ".";
}

std::vector<ChartPoint> RunPoints(const Json& record, std::string_view yKey, const std::string& prefix) {
  std::vector<ChartPoint> points;
  int n = 0;
  for (const Json& run : Arr(record, "runs")) {
    // n counts every run, skipped ones included, so a point's label carries the same run number as
    // the runs table.
    ++n;
    const auto x = Num(run, "trianglesPerFrame"), y = Num(run, yKey);
    if (!x || !y) continue;
    points.push_back({*x, *y, prefix + "run " + std::to_string(n) + ": " + Grouped(std::llround(*x)) +
                                  " triangles, " + Fixed(*y, 1) + " FPS"});
  }
  return points;
}

constexpr std::string_view kXLabel = "triangles per frame (log)";
constexpr std::string_view kYLabel = "frames per second, FPS (log)";

std::string LoadCurveFigure(const Json& record) {
  std::vector<ChartSeries> series;
  // Only the frame-time series carries the fitted curve; the 1 % low series is plotted as points
  // alone.
  series.push_back({"frame-time FPS", "fps", false, RunPoints(record, "frameTimeFps", ""), FitOf(record)});
  series.push_back({"1 % low", "low1", true, RunPoints(record, "low1PercentFps", "1 % low, "), std::nullopt});
  const std::string chart =
      LogLogChart("curve", "Load curve", "Frame-time FPS and 1 % low of each run against the triangles it drew per frame",
                  std::string(kXLabel), std::string(kYLabel), series);
  return "<figure class=\"chart-box\">\n" + chart + "\n<figcaption>" + FitText(record) +
         " k near 1: the cost follows the geometry; near 0: a fixed cost such as a cap dominates; above 1: each "
         "triangle costs more as the torus grows.</figcaption>\n</figure>\n";
}

// ---- the machine's facts ----------------------------------------------------

struct FactLabel {
  std::string_view key, label, unit;  // unit empty for texts
};
constexpr FactLabel kFacts[] = {
    {"gpuName", "Graphics processor", ""},
    {"gpuCoreClockMhz", "GPU core clock", "MHz"},
    {"gpuShaderClockMhz", "GPU shader clock", "MHz"},
    {"gpuMemoryType", "Video memory type", ""},
    {"gpuMemoryClockMhz", "Video memory clock", "MHz"},
    {"gpuMemoryEffectiveClockMhz", "Video memory effective clock", "MHz"},
    {"gpuMemorySizeMb", "Video memory size", "MB"},
    {"gpuMemoryBusWidthBits", "Video memory bus width", "bit"},
    {"displayDriver", "Display driver", ""},
    {"osDescription", "Operating system", ""},
    {"os64Bit", "64-bit system", ""},
    {"processorName", "Processor", ""},
    {"processorCoreSpeedMhz", "Processor clock", "MHz"},
    {"processorCoreVoltage", "Processor core voltage", ""},
    {"processorUncoreClockMhz", "Uncore clock", "MHz"},
    {"busClockMhz", "Bus clock", "MHz"},
    {"systemKind", "System kind", ""},
    {"boardVendor", "Mainboard maker", ""},
    {"boardModel", "Mainboard model", ""},
    {"biosVersion", "BIOS version", ""},
    {"chipset", "Chipset", ""},
    {"memoryType", "Memory type", ""},
    {"memoryClockMhz", "Memory clock", "MHz"},
    {"memoryRatio", "Bus to memory ratio", ""},
    {"memoryTimings", "Memory timings", ""},
    {"memoryChannels", "Memory channels", ""},
    {"memorySizeMb", "Memory size", "MB"},
    {"memoryModuleRating", "Memory module rating", ""},
};

std::string FactRow(std::string_view label, const std::string& valueHtml, bool num) {
  return "<tr><th scope=\"row\">" + std::string(label) + "</th>" + Td(valueHtml, num) + "</tr>\n";
}

std::string FactsTable(const Json& record) {
  const Json& machine = Member(record, "machine");
  std::string body;
  const std::string missing = "<span class=\"muted\">not found</span>";
  for (const FactLabel& f : kFacts) {
    const Json& v = Member(machine, f.key);
    // Each fact is tried as a boolean, then a non-empty string, then a number; anything else, an
    // empty string included, shows as "not found". Numbers are rounded to whole units.
    if (v.is_boolean()) body += FactRow(f.label, v.get<bool>() ? "yes" : "no", false);
    else if (v.is_string() && !v.get<std::string>().empty()) body += FactRow(f.label, Escape(v.get<std::string>(), kTextChars), false);
    else if (v.is_number()) body += FactRow(f.label, Whole(Num(machine, f.key)) + " " + std::string(f.unit), true);
    else body += FactRow(f.label, missing, false);
  }
  const Json& canvas = Member(record, "canvas");
  body += FactRow("OpenGL renderer", Escape(Str(record, "renderer"), kTextChars), false);
  body += FactRow("OpenGL version", Escape(Str(record, "glVersion"), kTextChars), false);
  body += FactRow("Canvas", Whole(Num(canvas, "widthPx")) + " \xC3\x97 " + Whole(Num(canvas, "heightPx")) + " px, " +
                                Escape(Str(canvas, "kind"), 16),
                  true);
  body += FactRow("Process priority", Escape(Str(record, "priority"), kCellChars), false);
  body += FactRow("Program version", Escape(Str(record, "programVersion"), kCellChars), false);
  body += FactRow("Finished (UTC)", Escape(Str(record, "timeUtc"), 32), false);
  // The machine hash is shown by its first 12 bytes only.
  body += FactRow("Machine", "<code>" + Escape(Str(record, "machineHash").substr(0, 12)) + "</code>", false);
  return TableBox("facts", "The machine", Th("Fact") + Th("Value"), body, "facts");
}

// ---- runs -------------------------------------------------------------------

std::string LowCell(const Json& run, std::string_view fpsKey, std::string_view framesKey) {
  const auto fps = Num(run, fpsKey), frames = Num(run, framesKey);
  // A low without an FPS figure is a dash. A frame count, when present, is added as "(3 frames)"
  // or "(1 frame)".
  if (!fps) return std::string(kNone);
  std::string h = Fixed(*fps, 1);
  if (frames) {
    const long long n = std::llround(*frames);
    h += " <span class=\"frames\">(" + Plural(n, "frame", "frames") + ")</span>";
  }
  return h;
}

std::string RunsTable(const Json& record) {
  const std::string head = Th("Run", true) + Th("Complexity", true) + Th("Polygons", true) +
                           Th("Triangles per frame", true) + Th("Run-line FPS", true) + Th("Frame-time FPS", true) +
                           Th("1 % low (FPS)", true) + Th("0.1 % low (FPS)", true) + Th("Longest frame (ms)", true);
  std::string body;
  int n = 0;
  for (const Json& run : Arr(record, "runs")) {
    body += "<tr>" + Td(std::to_string(++n), true) + Td(Whole(Num(run, "complexity")), true) +
            Td(Whole(Num(run, "polygons")), true) + Td(Whole(Num(run, "trianglesPerFrame")), true) +
            Td(Figure(Num(run, "runLineFps"), 1), true) + Td(Figure(Num(run, "frameTimeFps"), 1), true) +
            Td(LowCell(run, "low1PercentFps", "low1PercentFrames"), true) +
            Td(LowCell(run, "low01PercentFps", "low01PercentFrames"), true) +
            Td(Figure(Num(run, "longestFrameMs"), 1), true) + "</tr>\n";
  }
  // With no runs, the body is replaced by one cell spanning all nine header columns.
  if (n == 0) body = "<tr><td colspan=\"9\">No run finished.</td></tr>\n";
  return TableBox("runs", "Runs", head, body, "runs");
}

std::string RepeatSection(const Json& record) {
  const Json& repeat = Member(record, "repeat");
  // Results without a repeat object get no section at all, rather than an empty one.
  if (!repeat.is_object()) return {};
  std::string body;
  body += FactRow("Levels run", Whole(Num(repeat, "count")), true);
  body += FactRow("Levels in the mean", Grouped(static_cast<long long>(Arr(repeat, "includedHistoryIds").size())), true);
  body += FactRow("Mean score", Figure(Num(repeat, "meanScoreFps"), 2) + " FPS", true);
  body += FactRow("Standard deviation", Figure(Num(repeat, "standardDeviationFps"), 2) + " FPS", true);
  body += FactRow("95 % interval of the mean", Figure(Num(repeat, "ci95LowFps"), 2) + "\xE2\x80\x93" +
                                                   Figure(Num(repeat, "ci95HighFps"), 2) + " FPS",
                  true);
  const auto rel = Num(repeat, "relativeHalfWidth");
  // Shown as a percentage of the mean: a relative half-width of 0.034 reads 3.4 %.
  body += FactRow("Half-width \xC3\xB7 mean", rel ? Fixed(*rel * 100, 1) + " %" : std::string(kNone), true);
  return "<section aria-labelledby=\"repeat-h\">\n<h2 id=\"repeat-h\">Repeated level</h2>\n" +
         TableBox("repeat", "The set of repeated levels", Th("Figure") + Th("Value", true), body, "facts") +
         "</section>\n";
}

std::string Describe(const ListedResult& r) {
  // Returns raw record text; every caller escapes it, or passes it to Document, which escapes the
  // description.
  return r.gpu + ": " + Figure(r.scoreFps, 1) + " FPS on the " + r.level + " level, " + std::to_string(r.runs) + " runs";
}

// ---- compare ---------------------------------------------------------------

std::string Delta(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || *a == 0) return std::string(kNone);
  // Change of b against a in percent: a 50, b 45 gives -10, shown with a minus sign as 10.0 %. An
  // a of 0 or a missing value gives a dash rather than a division.
  const double d = (*b - *a) / *a * 100;
  const std::string text = Fixed(std::fabs(d), 1);
  // A change that rounds to 0.0 gets no sign, so tiny differences do not read as gains or losses.
  if (text == "0.0") return "0.0 %";
  return (d > 0 ? "+" : "\xE2\x88\x92") + text + " %";
}

const Json* RunAt(const Json& record, double complexity) {
  for (const Json& run : Arr(record, "runs"))
    if (Num(run, "complexity") == complexity) return &run;
  return nullptr;
}

}  // namespace

ListedResult::ListedResult(const Json& record)
    : scoreFps(Num(record, "scoreFps")),
      failed(Member(record, "failed") == true),
      level(Str(record, "level")),
      gpu(GpuOf(record)),
      driver(Str(Member(record, "machine"), "displayDriver")),
      renderer(Str(record, "renderer")),
      os(Str(Member(record, "machine"), "osDescription")),
      timeUtc(Str(record, "timeUtc")),
      runs(Arr(record, "runs").size()) {
  for (const Json& f : Arr(record, "flags")) flags.push_back(Str(f, "name"));
  const Json& repeat = Member(record, "repeat");
  ci95LowFps = Num(repeat, "ci95LowFps");
  ci95HighFps = Num(repeat, "ci95HighFps");
  // Either end missing drops both, so the table shows an interval only when it is complete.
  if (!ci95LowFps || !ci95HighFps) ci95LowFps.reset(), ci95HighFps.reset();
}

std::string_view ContentSecurityPolicy() { return kHeaderPolicy; }
std::string_view SiteCss() { return SiteCssText(); }

std::vector<HttpHeader> PageHeaders() {
  // no-cache lets browsers keep a page but check it with the server before each reuse.
  return {{"Content-Type", "text/html; charset=utf-8"},
          {"Content-Security-Policy", kHeaderPolicy},
          {"X-Content-Type-Options", "nosniff"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-cache"}};
}

std::vector<HttpHeader> StylesheetHeaders() {
  return {{"Content-Type", "text/css; charset=utf-8"},
          {"X-Content-Type-Options", "nosniff"},
          {"Cache-Control", "public, max-age=3600"}};
}

std::string LeaderboardAddress(const LeaderboardFilter& f, std::string_view after) {
  // The level key always comes first. The other filters follow only when non-empty, each cut to
  // kMaxFilterBytes and percent-encoded: GPU "Card 1" on the key "low" gives
  // "/?level=low&gpu=Card%201".
  std::string a = "/?level=" + LevelKey(f.level);
  // Filter texts as the page shows them: cut like the query.
  const std::pair<std::string_view, const std::string*> params[] = {
      {"gpu", &f.gpu}, {"vendor", &f.vendor}, {"driver", &f.driver}, {"renderer", &f.renderer}, {"os", &f.os}};
  for (const auto& [name, value] : params)
    if (!value->empty()) a += "&" + std::string(name) + "=" + UrlComponent(CutUtf8(*value, kMaxFilterBytes));
  if (f.hideFlagged) a += "&hideflagged=1";
  // after is the paging position taken from the previous page; it is encoded like any other value.
  if (!after.empty()) a += "&after=" + UrlComponent(after);
  return a;
}

std::string LeaderboardPage(const Site& site, const Leaderboard& board) {
  const LeaderboardFilter& f = board.filter;
  std::string m = "<h1>Leaderboard</h1>\n<nav class=\"tabs\" aria-label=\"Level\"><ul>";
  for (const LevelName& l : kLevels) {
    // Each tab copies the current filter and changes only the level, so switching levels keeps the
    // other filters and starts on the first page.
    LeaderboardFilter tab = f;
    tab.level = std::string(l.record);
    m += "<li><a href=\"" + Escape(LeaderboardAddress(tab)) + "\"" +
         (l.record == f.level ? " aria-current=\"page\"" : "") + ">" + std::string(l.record) + "</a></li>";
  }
  m += "</ul></nav>\n";

  const auto field = [](const std::string& name, const std::string& label, const std::string& value) {
    return "<div class=\"field\"><label for=\"f-" + name + "\">" + label + "</label><input type=\"search\" id=\"f-" +
           name + "\" name=\"" + name + "\" value=\"" + Escape(CutUtf8(value, kMaxFilterBytes)) + "\" maxlength=\"" +
           std::to_string(kMaxFilterBytes) + "\"></div>\n";
  };
  m += "<form class=\"filters\" method=\"get\" action=\"/\" role=\"search\" aria-label=\"Filter the results\">\n";
  m += "<input type=\"hidden\" name=\"level\" value=\"" + LevelKey(f.level) + "\">\n";
  m += field("gpu", "GPU", f.gpu);
  m += "<div class=\"field\"><label for=\"f-vendor\">Vendor</label><select id=\"f-vendor\" name=\"vendor\">"
       "<option value=\"\">Any</option>";
  // The vendor list is fixed by kVendors; an unknown vendor in the filter simply leaves "Any"
  // selected.
  for (std::string_view v : kVendors)
    m += "<option" + std::string(f.vendor == v ? " selected" : "") + ">" + std::string(v) + "</option>";
  m += "</select></div>\n";
  m += field("driver", "Driver", f.driver);
  m += field("renderer", "Renderer", f.renderer);
  m += field("os", "OS", f.os);
  m += "<div class=\"field check\"><input type=\"checkbox\" id=\"f-hideflagged\" name=\"hideflagged\" value=\"1\"" +
       std::string(f.hideFlagged ? " checked" : "") + "><label for=\"f-hideflagged\">Hide flagged results</label></div>\n";
  m += "<div class=\"actions\"><button type=\"submit\">Filter</button>";
  if (f.Any()) {
    // Clearing keeps the level, so the link returns to the unfiltered board of the same tab.
    LeaderboardFilter cleared;
    cleared.level = f.level;
    m += " <a href=\"" + Escape(LeaderboardAddress(cleared)) + "\">Clear filters</a>";
  }
  m += "</div>\n</form>\n";

  std::string description;
  if (board.rows.empty()) {
    // An empty page that is filtered, or that is not the first, means nothing matched. Only an
    // empty, unfiltered first page means the level has no results yet.
    if (f.Any() || !board.firstPage) {
      m += "<section class=\"empty\"><h2>No results match</h2><p>No " + Escape(f.level) +
           " result matches these filters.</p></section>\n";
      description = "No " + f.level + " result matches these filters.";
    } else {
      // Without a configured public address, the instructions name the default listening address.
      const std::string server = site.baseUrl.empty() ? "http://127.0.0.1:8080" : site.baseUrl;
      m += "<section class=\"empty\"><h2>No results yet: how to submit one</h2>\n"
           "<p>Run a level and share it from the command line:</p>\n<pre><code>lumbrix2-cli bench --level " +
           LevelKey(f.level) + " --submit --server " + Escape(server) +
           " --yes</code></pre>\n<p>or in the program's window: run a level, then File, Share result\xE2\x80\xA6</p></section>\n";
      description = "No " + f.level + " results yet.";
    }
  } else {
    std::string caption = Escape(f.level) + " results, fastest first";
    if (f.Any()) caption += ", filtered";
    if (board.total) caption += " (" + Plural(*board.total, "result", "results") + ")";
    // Rows beyond kMaxRowsPerPage are not drawn even if the view holds more.
    const auto shown = std::min<std::size_t>(board.rows.size(), kMaxRowsPerPage);
    m += ResultTable("board", caption, std::span(board.rows).first(shown), true);
    const ResultRow& top = board.rows.front();
    description = (board.total ? Plural(*board.total, "result", "results") + " on the " : std::string("The ")) +
                  f.level + " level" + (f.Any() ? " (filtered)" : "") + ". " +
                  (board.firstPage ? "Fastest: " + Describe(top.record) + "." : "");
  }
  // The pager appears only when there is somewhere to go: back to the first page, or on to a next
  // one.
  if (!board.firstPage || board.nextAfter) {
    m += "<nav class=\"pager\" aria-label=\"Pages\">";
    if (!board.firstPage) m += "<a href=\"" + Escape(LeaderboardAddress(f)) + "\">First page</a> ";
    if (board.nextAfter)
      m += "<a href=\"" + Escape(LeaderboardAddress(f, *board.nextAfter)) + "\" rel=\"next\">Next page</a>";
    m += "</nav>\n";
  }
  return Document(site, f.level + " leaderboard", description, LeaderboardAddress(f), m);
}

std::string ResultPage(const Site& site, const ResultView& view) {
  const Json& r = view.record;
  const std::string gpu = GpuOf(r);
  const std::string score = Figure(Num(r, "scoreFps"), 1);
  std::string m = "<h1><span class=\"big num\">" + score + " FPS</span> <span class=\"sub\">" +
                  Escape(Str(r, "level"), 16) + " level</span></h1>\n";
  m += "<p class=\"lead\"><a href=\"" + GpuLink(gpu) + "\">" + Escape(gpu, kTextChars) + "</a> \xC2\xB7 " +
       Escape(Str(Member(r, "machine"), "displayDriver"), kTextChars) + " \xC2\xB7 <time datetime=\"" +
       Escape(Str(r, "timeUtc"), 32) + "\">" + Escape(ShownTime(Str(r, "timeUtc"))) + "</time></p>\n";
  if (Member(r, "failed") == true)
    m += "<p class=\"warn\">Failed: a run fell below the frame floor and ended the level, so later runs are "
         "missing.</p>\n";
  const Json& repeat = Member(r, "repeat");
  // The interval sentence needs both ends; the level count inside it may still show as a dash.
  if (const auto lo = Num(repeat, "ci95LowFps"), hi = Num(repeat, "ci95HighFps"); lo && hi)
    m += "<p>95 % interval of the mean over " + Whole(Num(repeat, "count")) + " levels: " + Fixed(*lo, 1) +
         "\xE2\x80\x93" + Fixed(*hi, 1) + " FPS.</p>\n";
  if (view.rank) {
    const RankInfo& k = *view.rank;
    m += "<section aria-labelledby=\"rank-h\"><h2 id=\"rank-h\">Rank</h2><p>" + Escape(k.text, kTextChars) +
         "</p></section>\n";
  }

  m += "<section aria-labelledby=\"flags-h\"><h2 id=\"flags-h\">Flags</h2>\n";
  const Json& flags = Arr(r, "flags");
  if (flags.empty()) {
    m += "<p>No flags: nothing suggests the score measures something other than the graphics card.</p>\n";
  } else {
    m += "<ul class=\"flags\">";
    for (const Json& f : flags)
      m += "<li><span class=\"badge\">" + Escape(Str(f, "title"), kCellChars) + "</span> " +
           Escape(Str(f, "text"), kTextChars) + "</li>";
    m += "</ul>\n";
  }
  m += "</section>\n";

  m += "<section aria-labelledby=\"runs-h\"><h2 id=\"runs-h\">Runs</h2>\n<p>Run-line FPS: the frames counted in a run "
       "divided by its seven nominal seconds, as the score weighs them. Frame-time FPS: frames divided by their "
       "measured times. The lows in brackets say how many frames they rest on.</p>\n" +
       RunsTable(r) + "</section>\n";
  m += "<section aria-labelledby=\"curve-h\"><h2 id=\"curve-h\">Load curve</h2>\n" + LoadCurveFigure(r) + "</section>\n";
  m += RepeatSection(r);
  m += "<section aria-labelledby=\"facts-h\"><h2 id=\"facts-h\">Facts</h2>\n" + FactsTable(r) + "</section>\n";

  m += "<section aria-labelledby=\"cmp-h\"><h2 id=\"cmp-h\">Compare with\xE2\x80\xA6</h2><ul class=\"links\">";
  bool any = false;
  // A link to itself is left out. When neither comparison link remains, the note below is shown
  // instead.
  if (view.compare.bestOfGpuId && *view.compare.bestOfGpuId != view.id) {
    m += "<li><a href=\"" + Escape(CompareLink(view.id, *view.compare.bestOfGpuId)) + "\">the best result of the same GPU</a></li>";
    any = true;
  }
  if (view.compare.levelMedianId && *view.compare.levelMedianId != view.id) {
    m += "<li><a href=\"" + Escape(CompareLink(view.id, *view.compare.levelMedianId)) + "\">the median result of the " +
         Escape(Str(r, "level"), 16) + " level</a></li>";
    any = true;
  }
  // The link to all of this GPU's results is always offered, even when no comparison link is.
  m += "<li><a href=\"" + GpuLink(gpu) + "\">every result of this GPU</a></li>";
  m += "</ul>\n";
  if (!any) m += "<p class=\"muted\">This is the best result of its GPU.</p>\n";
  m += "</section>\n";

  std::string description = Describe(r) + ".";
  if (view.rank && !view.rank->text.empty()) description += " " + view.rank->text + ".";
  return Document(site, score + " FPS \xC2\xB7 " + Str(r, "level") + " \xC2\xB7 " + gpu, description,
                  ResultLink(view.id), m);
}

std::string GpuPage(const Site& site, const GpuView& view) {
  std::string m = "<h1>" + Escape(view.gpu, kTextChars) + "</h1>\n<p class=\"lead\">" +
                  Plural(view.count, "result", "results") + " shared.</p>\n";
  for (const LevelHistogram& level : view.histograms) {
    LevelHistogram h = level;
    // The view's own bins are left untouched; only the copy drawn here is cut to
    // kMaxHistogramBins.
    if (h.bins.size() > static_cast<std::size_t>(kMaxHistogramBins)) h.bins.resize(kMaxHistogramBins);
    const std::string key = LevelKey(h.level);
    m += "<section aria-labelledby=\"h-" + key + "\"><h2 id=\"h-" + key + "\">" + Escape(h.level, 16) +
         " scores</h2>\n<figure class=\"chart-box\">" +
         Histogram("hist-" + key, h.level + " scores of this GPU", h.bins) +
         "<figcaption>How many results fall in each score range.</figcaption></figure>\n</section>\n";
  }
  if (!view.drivers.empty()) {
    std::string body;
    const std::size_t shown = std::min(view.drivers.size(), static_cast<std::size_t>(kMaxDriverRows));
    for (std::size_t i = 0; i < shown; ++i) {
      const DriverMedian& d = view.drivers[i];
      body += "<tr>" + Td(Escape(d.level, 16)) + Td(Escape(d.driver, kCellChars)) + Td(Fixed(d.medianFps, 1), true) +
              Td(Grouped(d.count), true) + "</tr>\n";
    }
    // Drivers beyond kMaxDriverRows are summed into one closing row, such as "and 3 others with
    // fewer results".
    if (shown < view.drivers.size())
      body += "<tr><td colspan=\"4\">and " + Plural(static_cast<long long>(view.drivers.size() - shown), "other", "others") +
              " with fewer results</td></tr>\n";
    m += "<section aria-labelledby=\"drv-h\"><h2 id=\"drv-h\">By driver version</h2>\n" +
         TableBox("drivers", "Median score per driver version",
                  Th("Level") + Th("Driver") + Th("Median score (FPS)", true) + Th("Results", true), body) +
         "</section>\n";
  }
  m += "<section aria-labelledby=\"best-h\"><h2 id=\"best-h\">Best results</h2>\n";
  m += view.best.empty() ? std::string("<p>No results yet.</p>\n")
                         : ResultTable("best", "Best results of this GPU",
                                       std::span(view.best).first(std::min<std::size_t>(view.best.size(), kMaxGpuBestRows)),
                                       false);
  m += "</section>\n";
  std::string description = view.gpu + ": " + Plural(view.count, "result", "results");
  if (!view.best.empty()) description += "; best " + Figure(view.best.front().record.scoreFps, 1) + " FPS";
  return Document(site, view.gpu, description + ".", GpuLink(view.gpu), m);
}

void AddDistribution(GpuView& view, const std::vector<GpuScoreRow>& scores) {
  // The count covers every row passed in, including other levels and scores skipped below as
  // negative or not finite.
  view.count = static_cast<long long>(scores.size());
  for (const LevelName& level : kLevels) {
    std::vector<double> all;
    std::map<std::string, std::vector<double>> byDriver;
    for (const GpuScoreRow& s : scores)
      if (s.level == level.record && std::isfinite(s.scoreFps) && s.scoreFps >= 0)
        all.push_back(s.scoreFps), byDriver[s.driver].push_back(s.scoreFps);
    if (all.empty()) continue;
    const double top = *std::max_element(all.begin(), all.end());
    // Ten bins or fewer, of a width that reads well: 1, 2 or 5 times a power of ten.
    double width = std::pow(10.0, std::floor(std::log10(std::max(top, 1.0) / 10)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
      if (top / (width * step) <= 10) {
        width *= step;
        break;
      }
    LevelHistogram h{std::string(level.record), {}};
    const auto bins = static_cast<std::size_t>(std::floor(top / width)) + 1;
    for (std::size_t i = 0; i < bins; ++i) h.bins.push_back({width * i, width * (i + 1), 0});
    // min keeps a value that floating-point division puts just past the last bin inside it; 347/50
    // = 6.94 lands in bin 6.
    for (const double v : all) ++h.bins[std::min(bins - 1, static_cast<std::size_t>(v / width))].count;
    view.histograms.push_back(std::move(h));
    // std::map orders the drivers by name, so driver rows come level by level and then
    // alphabetically.
    for (auto& [driver, values] : byDriver) {
      std::sort(values.begin(), values.end());
      const std::size_t n = values.size();
      view.drivers.push_back({std::string(level.record), driver,
                              n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2,
                              static_cast<long long>(n)});
    }
  }
}

std::string ComparePage(const Site& site, const CompareView& view) {
  const Json &a = view.a, &b = view.b;
  const std::string nameA = "A: " + GpuOf(a), nameB = "B: " + GpuOf(b);
  std::string m = "<h1>Compare two results</h1>\n<ul class=\"links\"><li>A: <a href=\"" + ResultLink(view.idA) + "\">" +
                  Escape(Describe(a), kTextChars) + "</a></li><li>B: <a href=\"" + ResultLink(view.idB) + "\">" +
                  Escape(Describe(b), kTextChars) + "</a></li></ul>\n";
  // The comparison still goes ahead across levels; the warning is the only difference.
  if (Str(a, "level") != Str(b, "level"))
    m += "<p class=\"warn\">The two results come from different levels.</p>\n";
  std::string body;
  const auto text = [&](std::string_view label, const std::string& va, const std::string& vb) {
    body += "<tr><th scope=\"row\">" + std::string(label) + "</th>" + Td(Escape(va, kCellChars)) +
            Td(Escape(vb, kCellChars)) + Td("") + "</tr>\n";
  };
  const auto number = [&](const std::string& label, std::optional<double> va, std::optional<double> vb, int decimals) {
    body += "<tr><th scope=\"row\">" + label + "</th>" + Td(Figure(va, decimals), true) + Td(Figure(vb, decimals), true) +
            Td(Delta(va, vb), true) + "</tr>\n";
  };
  const Json &ma = Member(a, "machine"), &mb = Member(b, "machine");
  text("Level", Str(a, "level"), Str(b, "level"));
  number("Score (FPS)", Num(a, "scoreFps"), Num(b, "scoreFps"), 1);
  text("GPU", GpuOf(a), GpuOf(b));
  text("Driver", Str(ma, "displayDriver"), Str(mb, "displayDriver"));
  text("Renderer", Str(a, "renderer"), Str(b, "renderer"));
  text("OS", Str(ma, "osDescription"), Str(mb, "osDescription"));
  number("Load exponent k", Num(Member(a, "loadCurve"), "exponent"), Num(Member(b, "loadCurve"), "exponent"), 2);
  m += "<section aria-labelledby=\"side-h\"><h2 id=\"side-h\">Side by side</h2>\n" +
       TableBox("side", "A and B; \xCE\x94 % is B against A",
                Th("Figure") + Th("A") + Th("B") + Th("\xCE\x94 %", true), body, "compare");
  // Runs side by side by complexity, in A's order and then B's others.
  std::vector<double> complexities;
  // Complexities are collected in A's run order, then any that only B has, with duplicates
  // dropped, so each table row is one complexity.
  for (const Json* rec : {&a, &b})
    for (const Json& run : Arr(*rec, "runs"))
      if (const auto c = Num(run, "complexity"); c && std::find(complexities.begin(), complexities.end(), *c) == complexities.end())
        complexities.push_back(*c);
  std::string runs;
  // A run missing from one side is read from this null value, so its cells show dashes instead of
  // failing.
  const Json none;
  for (const double c : complexities) {
    const Json* ra = RunAt(a, c);
    const Json* rb = RunAt(b, c);
    runs += "<tr>" + Td(Whole(c), true);
    for (const auto& [key, decimals] : {std::pair{"frameTimeFps", 1}, {"low1PercentFps", 1}, {"longestFrameMs", 1}}) {
      const auto va = Num(ra ? *ra : none, key), vb = Num(rb ? *rb : none, key);
      runs += Td(Figure(va, decimals), true) + Td(Figure(vb, decimals), true) + Td(Delta(va, vb), true);
    }
    runs += "</tr>\n";
  }
  m += TableBox("side-runs", "Runs by complexity; \xCE\x94 % is B against A",
                Th("Complexity", true) + Th("A frame-time FPS", true) + Th("B frame-time FPS", true) +
                    Th("\xCE\x94 %", true) + Th("A 1 % low (FPS)", true) + Th("B 1 % low (FPS)", true) +
                    Th("\xCE\x94 %", true) + Th("A longest frame (ms)", true) + Th("B longest frame (ms)", true) +
                    Th("\xCE\x94 %", true),
                runs) +
       "</section>\n";
  std::vector<ChartSeries> series;
  series.push_back({"A frame-time FPS", "a-fps", false, RunPoints(a, "frameTimeFps", "A, "), FitOf(a)});
  series.push_back({"B frame-time FPS", "b-fps", true, RunPoints(b, "frameTimeFps", "B, "), FitOf(b)});
  m += "<section aria-labelledby=\"curve-h\"><h2 id=\"curve-h\">Load curves</h2>\n<figure class=\"chart-box\">" +
       LogLogChart("curve", "Load curves of A and B", "Frame-time FPS of each run of A and of B against the triangles drawn per frame",
                   std::string(kXLabel), std::string(kYLabel), series) +
       "<figcaption>A: " + FitText(a) + "<br>B: " + FitText(b) + "</figcaption></figure>\n</section>\n";
  const std::string title = "A: " + GpuOf(a) + " \xC2\xB7 B: " + GpuOf(b);
  return Document(site, title,
                  "A: " + Describe(a) + ". B: " + Describe(b) + ". Score \xCE\x94 " +
                      Delta(Num(a, "scoreFps"), Num(b, "scoreFps")) + ".",
                  "/compare?a=" + UrlComponent(view.idA) + "&b=" + UrlComponent(view.idB), m);
}

// The key is escaped and cut to 120 code points, so a long or hostile address cannot swell or
// break the page.
std::string NotFoundPage(const Site& site, Missing what, std::string_view key) {
  std::string sentence;
  switch (what) {
    case Missing::Result:
      sentence = "There is no result with the id \xE2\x80\x9C" + Escape(key, 120) +
                 "\xE2\x80\x9D. It may have been deleted by the one who shared it.";
      break;
    case Missing::Gpu:
      sentence = "No result has been shared for the GPU \xE2\x80\x9C" + Escape(key, 120) + "\xE2\x80\x9D yet.";
      break;
    case Missing::Page:
      sentence = "There is no page at \xE2\x80\x9C" + Escape(key, 120) + "\xE2\x80\x9D.";
      break;
  }
  const std::string m = "<h1>Not found</h1>\n<p>" + sentence + "</p>\n<p><a href=\"/\">See the leaderboard</a></p>\n";
  // og:url points at the site root, since a missing page has no address of its own to share.
  return Document(site, "Not found", "Not found.", "/", m);
}

}  // namespace lumbrix::server::pages
