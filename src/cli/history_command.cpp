/*
 * Implements the history and compare commands over the result history that ResultKeeper opens.
 * history lists results as a table or streams whole records as a JSON array. history show prints
 * one record's runs, flags, repeat summary and machine facts, and compare sets two records side by
 * side with percentage changes. Every table goes through PrintTable, which sizes columns by UTF-8
 * character count. Ids and --limit pass ParseId before any history is opened; argument faults end
 * with kUsageExit, read failures with 1.
 */
#include "cli/history_command.h"

#include "bench/result_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "bench/levels.h"
#include "cli/bench_results.h"
#include "cli/command_line.h"
#include "results/result_keeper.h"
#include "results/result_json.h"

namespace lumbrix {

namespace {

void PrintJson(const QJsonDocument& doc) { std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout); }

// Characters, not bytes: labels and facts are UTF-8.
std::size_t Width(const std::string& text) {
  std::size_t chars = 0;
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), e.g. "Δ %" is 4 bytes but 3
  // characters.
  for (unsigned char ch : text) chars += (ch & 0xC0) != 0x80;
  return chars;
}

// A table under its heading: a header row, columns two spaces apart, numbers right-aligned.
struct Column {
  std::string title;
  bool right = false;
};
void PrintTable(const std::string& heading, const std::vector<Column>& columns,
                const std::vector<std::vector<std::string>>& rows) {
  // Widths start at the titles and grow to the widest cell; cells beyond the column count are
  // ignored.
  std::vector<std::size_t> widths;
  for (const Column& c : columns) widths.push_back(Width(c.title));
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string& cell = i < cells.size() ? cells[i] : std::string();
      // Every cell passed to line was measured above, so widths[i] is never smaller than the cell.
      const std::string pad(widths[i] - Width(cell), ' ');
      const bool last = i + 1 == columns.size();
      // The last left-aligned column is not padded, and the loop below strips any trailing spaces
      // an empty last cell leaves.
      out += columns[i].right ? pad + cell : cell + (last ? "" : pad);
      if (!last) out += "  ";
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    std::printf("%s\n", out.c_str());
  };
  // An empty heading prints no line; the plain history list uses this.
  if (!heading.empty()) std::printf("%s\n", heading.c_str());
  std::vector<std::string> titles;
  for (const Column& c : columns) titles.push_back(c.title);
  line(titles);
  for (const auto& row : rows) line(row);
}

std::string Fixed(double value, int decimals) { return FormatFixed(value, decimals); }
std::string Score(const ResultRecord& r) { return ScoreFpsText(r) + (r.failed ? " (failed)" : ""); }

// Flag titles joined with ", ", or "none" for a record without flags.
std::string FlagTitles(const ResultRecord& r) {
  std::string out;
  for (const ResultFlag& f : r.flags) out += (out.empty() ? "" : ", ") + f.title;
  return out.empty() ? "none" : out;
}

std::string LoadCurveText(const ResultRecord& r) {
  if (!r.loadCurve) return "-";
  const LoadFit& f = *r.loadCurve;
  // The fit's exponent and its standard error get two decimals and r² gets three; a record without
  // a fit shows "-".
  return "k " + Fixed(f.exponent, 2) + " ± " + Fixed(f.exponentStdErr, 2) + ", r² " + Fixed(f.r2, 3);
}

std::string CanvasText(const ResultRecord& r) {
  std::string text = r.canvas.kind + " " + std::to_string(r.canvas.widthPx) + "x" + std::to_string(r.canvas.heightPx);
  // Only whether the note is empty is used; its own text is replaced by the reference size.
  const std::string note = CanvasSizeNote(r.canvas);
  return note.empty() ? text : text + " (not the reference " + std::to_string(kReferenceCanvasWidth) + "x" +
                                   std::to_string(kReferenceCanvasHeight) + ")";
}

// "+4.3" from a to b; "-" where a is zero.
std::string DeltaPercent(double a, double b) {
  if (a == 0) return "-";
  // E.g. a 50 and b 52.15 give 4.3, shown as "+4.3"; a fall keeps its own minus sign, and zero
  // change gets no sign.
  const double d = 100 * (b - a) / a;
  return (d > 0 ? "+" : "") + Fixed(d, 1);
}

// The frame-time figures of a run, or "-" where its frames were not timed.
std::string Timed(const RunResult& run, double value, int decimals) {
  // Runs with zero timed frames show "-" rather than a statistic computed from nothing.
  return run.stats.frames > 0 ? Fixed(value, decimals) : std::string("-");
}
std::string LowText(const RunResult& run, double fps, int frames) {
  // E.g. "58.2 (12)": the low's FPS and the number of frames it rests on.
  return run.stats.frames > 0 ? Fixed(fps, 1) + " (" + std::to_string(frames) + ")" : std::string("-");
}

const FactValue* FindFact(const ResultRecord& r, std::string_view key) {
  // A linear search that returns the first fact with the key; the pointer lives as long as the
  // record.
  for (const MachineFact& f : r.machine)
    if (f.key == key) return &f.value;
  return nullptr;
}
std::string FactText(const ResultRecord& r, const MachineFactRow& row) {
  const FactValue* v = FindFact(r, row.key);
  return v ? FactForPeople(row, *v) : "-";
}

std::optional<std::int64_t> ParseId(const QString& text) {
  bool ok = false;
  const qlonglong id = text.toLongLong(&ok);
  // Accepts only positive whole numbers with no surrounding spaces: "5" gives 5, while " 5", "0",
  // "-3" and "x" give nothing.
  if (!ok || id <= 0 || text.trimmed() != text) return std::nullopt;
  return id;
}

// Loads each id; on a failure prints why and gives nothing.
std::optional<std::vector<ResultRecord>> LoadAll(std::initializer_list<std::int64_t> ids, const char* command) {
  // Opens the history once and stops at the first id that fails; the records come back in the
  // order of ids.
  std::string message;
  auto history = ResultKeeper().OpenForReading(message);
  if (!history) {
    std::fprintf(stderr, "%s: %s\n", command, message.c_str());
    return std::nullopt;
  }
  std::vector<ResultRecord> records;
  for (std::int64_t id : ids) {
    HistoryError error;
    auto record = history->Load(id, error);
    // A read error and an id the history lacks are reported apart: the first through error, the
    // second as an empty result.
    if (error) {
      std::fprintf(stderr, "%s: %s\n", command, error.message.c_str());
      return std::nullopt;
    }
    if (!record) {
      std::fprintf(stderr, "%s: no result %lld in %s\n", command, static_cast<long long>(id),
                   history->File().c_str());
      return std::nullopt;
    }
    records.push_back(std::move(*record));
  }
  return records;
}

// The description ends with kFailedLevelNote, so --help explains what "(failed)" after a score
// means.
const CommandUsage kHistoryUsage{
    QStringLiteral("history"), QStringLiteral("[--json] [--limit N] | show ID [--json]"),
    QStringLiteral("Lists the results the window and bench kept in the result history, newest first, or shows one "
                   "result whole: its runs' frame-time statistics, flags, load curve, a repeated series' summary and the "
                   "machine's facts.\n"
                   "\"(failed)\" after a score: ") +
        QString::fromLatin1(kFailedLevelNote)};
const CommandUsage kCompareUsage{
    QStringLiteral("compare"), QStringLiteral("ID ID [--json]"),
    QStringLiteral("Shows two results of the history side by side: score, each run's FPS and 1 % low with the "
                   "change from the first to the second, and the facts that differ.")};

}  // namespace

int ListHistory(bool json, int limit) {
  std::string message;
  auto history = ResultKeeper().OpenForReading(message);
  if (!history) {
    std::fprintf(stderr, "lumbrix2-cli history: %s\n", message.c_str());
    return 1;
  }
  HistoryError error;
  if (json) {
    // Whole records, so one call shows what each result ran on. A bare array,
    // written a record at a time: one document of thousands of records costs
    // far more to assemble than to print. The records are read in pieces, and
    // one piece is written while the next is read: the two take about as
    // long, and each gets a core of its own.
    constexpr int kPiece = 1000;
    // first is taken by value so the lambda can clear it; only the first record of the whole array
    // gets no leading comma.
    const auto write = [](const std::vector<ResultRecord>& records, bool first) {
      std::string out;
      for (const ResultRecord& record : records) {
        out += first ? "\n" : ",\n";
        first = false;
        const std::string one = RecordJsonText(record);
        // Drops the last character of each record's text, its newline, so the comma can follow the
        // record directly.
        out.append(one, 0, one.size() - 1);  // without its newline
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
    };
    std::fputs("[", stdout);
    std::future<void> writing;
    bool none = true;
    // The last record's history id of each piece is passed to the next Records call; it is zero
    // for the first call.
    std::int64_t below = 0;
    for (int left = limit; left > 0;) {
      const int asked = std::min(left, kPiece);
      std::vector<ResultRecord> piece = history->Records(asked, error, {}, {}, below);
      // Waits for the previous write before checking the error or starting another, so pieces
      // reach stdout in order and only one write runs at a time.
      if (writing.valid()) writing.get();
      if (error || piece.empty()) break;
      left -= static_cast<int>(piece.size());
      below = piece.back().historyId.value_or(0);
      // A piece shorter than asked ends the loop without another read. E.g. limit 2500 with 1800
      // results: 1000 are asked and got, then 1000 asked and 800 got, so the loop stops.
      const bool last = static_cast<int>(piece.size()) < asked;
      writing = std::async(std::launch::async, write, std::move(piece), none);
      none = false;
      if (last) break;
    }
    // Reached after every break, so no write is still running when the closing bracket or the
    // error is printed.
    if (writing.valid()) writing.get();
    if (error) {
      // stdout is flushed first, so the part of the array already written comes out before the
      // message.
      std::fflush(stdout);
      std::fprintf(stderr, "lumbrix2-cli history: %s\n", error.message.c_str());
      return 1;
    }
    // An empty history prints "[]"; otherwise the closing bracket stands on its own line after the
    // last record.
    std::fputs(none ? "]\n" : "\n]\n", stdout);
    return 0;
  }
  const std::vector<HistoryEntry> entries = history->List(limit, error);
  if (error) {
    std::fprintf(stderr, "lumbrix2-cli history: %s\n", error.message.c_str());
    return 1;
  }
  std::vector<std::vector<std::string>> rows;
  for (const HistoryEntry& e : entries)
    rows.push_back({std::to_string(e.id), e.timeUtc, e.level, Fixed(e.scoreFps, 1) + (e.failed ? " (failed)" : ""),
                    e.renderer});
  PrintTable("", {{"ID", true}, {"Time (UTC)"}, {"Level"}, {"Score FPS", true}, {"Renderer"}}, rows);
  return 0;
}

int ShowHistoryEntry(std::int64_t id, bool json) {
  const auto records = LoadAll({id}, "lumbrix2-cli history");
  if (!records) return 1;
  const ResultRecord& r = records->front();
  if (json) {
    PrintJson(QJsonDocument(RecordToJson(r)));
    return 0;
  }
  std::printf("Result %lld: %s, score %s FPS/sec.%s\n\n", static_cast<long long>(id), r.level.c_str(),
              ScoreFpsText(r).c_str(), r.failed ? " (failed)" : "");
  std::vector<std::vector<std::string>> about = {
      {"Time (UTC)", r.timeUtc},     {"Renderer", r.renderer},       {"OpenGL version", r.glVersion},
      {"Canvas", CanvasText(r)},     {"Priority", r.priority},       {"Program version", r.programVersion},
      {"Load curve", LoadCurveText(r) + (r.loadCurve ? " (frame-time FPS against triangles per frame)" : "")}};
  for (const ResultFlag& f : r.flags) about.push_back({"Flag", f.title + ": " + f.text});
  PrintTable("Result", {{"Item"}, {"Value"}}, about);

  std::vector<std::vector<std::string>> runs;
  for (const RunResult& run : r.runs)
    runs.push_back({std::to_string(run.complexity), std::to_string(Polygons(run.complexity)),
                    std::to_string(TorusTrianglesPerFrame(run.complexity)), Fixed(RunLineFps(run), 1),
                    Timed(run, run.stats.meanFps, 2), Timed(run, run.stats.medianFrameMs, 2),
                    LowText(run, run.stats.low1Fps, run.stats.low1Frames),
                    LowText(run, run.stats.low01Fps, run.stats.low01Frames), Timed(run, run.stats.longestFrameMs, 2),
                    Timed(run, run.stats.frameTimeCv, 3)});
  std::printf("\n");
  PrintTable("Runs (run-line FPS: frames / 7 s; frame-time FPS: frames / their measured time; "
             "lows with the frames they rest on)",
             {{"Complexity", true},
              {"Polygons", true},
              {"Triangles", true},
              {"Run-line FPS", true},
              {"Frame-time FPS", true},
              {"Median ms", true},
              {"1 % low FPS", true},
              {"0.1 % low FPS", true},
              {"Longest ms", true},
              {"CV", true}},
             runs);
  if (r.repeat) {  // the last level of a repeated series holds its summary
    std::printf("\nRepeat\n");
    for (const std::string& line : RepeatLines(*r.repeat)) std::printf("%s\n", line.c_str());
  }
  std::vector<std::vector<std::string>> facts;
  // Facts follow MachineFactTable's order, with "-" for any the record lacks.
  for (const MachineFactRow& row : MachineFactTable()) facts.push_back({std::string(row.label), FactText(r, row)});
  std::printf("\n");
  PrintTable("Machine", {{"Fact"}, {"Value"}}, facts);
  return 0;
}

int CompareHistoryEntries(std::int64_t first, std::int64_t second, bool json) {
  const auto records = LoadAll({first, second}, "lumbrix2-cli compare");
  if (!records) return 1;
  const ResultRecord& a = (*records)[0];
  const ResultRecord& b = (*records)[1];
  if (json) {
    PrintJson(QJsonDocument(QJsonObject{{"a", RecordToJson(a)}, {"b", RecordToJson(b)}}));
    return 0;
  }
  // Ids are shown as "#12" in the column titles.
  const std::string ida = "#" + std::to_string(first), idb = "#" + std::to_string(second);
  // Only the score gets a change; the other rows leave Δ % empty.
  PrintTable("Result", {{""}, {ida}, {idb}, {"Δ %", true}},
             {{"Score FPS", Score(a), Score(b), DeltaPercent(a.scoreFps, b.scoreFps)},
              {"Time (UTC)", a.timeUtc, b.timeUtc, ""},
              {"Level", a.level, b.level, ""},
              {"Canvas", CanvasText(a), CanvasText(b), ""},
              {"Load curve", LoadCurveText(a), LoadCurveText(b), ""},
              {"Flags", FlagTitles(a), FlagTitles(b), ""}});

  // Runs pair up by complexity; a run only one side reached stays unpaired.
  std::vector<int> complexities;
  // Collects the complexities of both records without repeats, then sorts them. E.g. a ran 1, 2
  // and 3 while b ran 1 and 2: three rows, with b's FPS for 3 shown as "-".
  for (const auto* r : {&a, &b})
    for (const RunResult& run : r->runs)
      if (std::find(complexities.begin(), complexities.end(), run.complexity) == complexities.end())
        complexities.push_back(run.complexity);
  std::sort(complexities.begin(), complexities.end());
  const auto find = [](const ResultRecord& r, int complexity) -> const RunResult* {
    for (const RunResult& run : r.runs)
      if (run.complexity == complexity) return &run;
    return nullptr;
  };
  std::vector<std::vector<std::string>> runs;
  for (int c : complexities) {
    const RunResult* x = find(a, c);
    const RunResult* y = find(b, c);
    const auto fps = [](const RunResult* run) { return run ? Fixed(RunLineFps(*run), 1) : std::string("-"); };
    const auto low = [](const RunResult* run) {
      return run ? LowText(*run, run->stats.low1Fps, run->stats.low1Frames) : std::string("-");
    };
    runs.push_back({std::to_string(c), std::to_string(TorusTrianglesPerFrame(c)), fps(x), fps(y),
                    x && y ? DeltaPercent(RunLineFps(*x), RunLineFps(*y)) : "-", low(x), low(y)});
  }
  std::printf("\n");
  PrintTable("Runs (run-line FPS; 1 % low FPS with the frames it rests on)",
             {{"Complexity", true},
              {"Triangles", true},
              {ida + " FPS", true},
              {idb + " FPS", true},
              {"Δ %", true},
              {ida + " 1 % low", true},
              {idb + " 1 % low", true}},
             runs);

  std::vector<std::vector<std::string>> differing;
  // Compares the printed texts, so values that format the same count as equal and are left out.
  const auto differ = [&](const std::string& label, const std::string& x, const std::string& y) {
    if (x != y) differing.push_back({label, x, y});
  };
  differ("Renderer", a.renderer, b.renderer);
  differ("OpenGL version", a.glVersion, b.glVersion);
  differ("Priority", a.priority, b.priority);
  differ("Program version", a.programVersion, b.programVersion);
  // Only the first 12 characters of each machine hash are compared and shown.
  differ("Machine", a.machineHash.substr(0, 12), b.machineHash.substr(0, 12));
  for (const MachineFactRow& row : MachineFactTable()) differ(std::string(row.label), FactText(a, row), FactText(b, row));
  std::printf("\n");
  if (differing.empty()) std::printf("Facts: the same\n");
  else PrintTable("Facts that differ", {{"Fact"}, {ida}, {idb}}, differing);
  return 0;
}

int RunHistoryCommand(const QStringList& args) {
  QCommandLineParser parser;
  const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Prints whole result records as JSON."));
  const QCommandLineOption limitOption(
      QStringLiteral("limit"), QStringLiteral("Lists at most N results (default %1).").arg(kDefaultHistoryLimit),
      QStringLiteral("N"));
  parser.addOptions({jsonOption, limitOption});
  if (const std::optional<int> exit = ParseCommandLine(parser, args, kHistoryUsage)) return *exit;
  const QStringList words = parser.positionalArguments();
  const bool json = parser.isSet(jsonOption);
  if (!words.isEmpty()) {
    if (words[0] != QLatin1String("show"))
      return UsageError(kHistoryUsage, QStringLiteral("unexpected argument '%1'").arg(words[0]));
    // E.g. "show" alone or "show 1 2" both end here.
    if (words.size() != 2) return UsageError(kHistoryUsage, QStringLiteral("show takes one result id"));
    if (parser.isSet(limitOption)) return UsageError(kHistoryUsage, QStringLiteral("show takes no --limit"));
    const auto id = ParseId(words[1]);
    if (!id) return UsageError(kHistoryUsage, QStringLiteral("'%1' is no result id").arg(words[1]));
    return ShowHistoryEntry(*id, json);
  }
  int limit = kDefaultHistoryLimit;
  if (parser.isSet(limitOption)) {
    const auto n = ParseId(parser.value(limitOption));
    // --limit reuses ParseId, so it must be from 1 to 1000000; the cap keeps the cast to int in
    // range.
    if (!n || *n > 1000000)
      return UsageError(kHistoryUsage, QStringLiteral("--limit takes a count from 1, not '%1'").arg(parser.value(limitOption)));
    limit = static_cast<int>(*n);
  }
  return ListHistory(json, limit);
}

int RunCompareCommand(const QStringList& args) {
  QCommandLineParser parser;
  const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Prints JSON."));
  parser.addOption(jsonOption);
  if (const std::optional<int> exit = ParseCommandLine(parser, args, kCompareUsage)) return *exit;
  const QStringList words = parser.positionalArguments();
  if (words.size() != 2) return UsageError(kCompareUsage, QStringLiteral("compare takes two result ids"));
  const auto first = ParseId(words[0]), second = ParseId(words[1]);
  if (!first || !second)
    return UsageError(kCompareUsage, QStringLiteral("'%1' is no result id").arg(first ? words[1] : words[0]));
  return CompareHistoryEntries(*first, *second, parser.isSet(jsonOption));
}

}  // namespace lumbrix
