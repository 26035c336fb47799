#include "cli/history_command.h"

#include "bench/result_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/levels.h"
#include "bench/result_lines.h"
#include "cli/bench_results.h"
#include "cli/command_line.h"
#include "results/result_keeper.h"

namespace lumbrix {

namespace {

void PrintJson(const QJsonDocument& doc) { std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout); }

std::string Pad(std::string text, std::size_t width) {
  // Widths count characters, not bytes: the facts are UTF-8.
  std::size_t chars = 0;
  for (unsigned char ch : text) chars += (ch & 0xC0) != 0x80;
  text.append(chars < width ? width - chars : 1, ' ');
  return text;
}

std::string FlagTitles(const LevelRecord& r) {
  std::string out;
  for (const ResultFlag& f : r.flags) out += (out.empty() ? "" : ", ") + f.title;
  return out.empty() ? "none" : out;
}

std::string Exponent(const LevelRecord& r) { return r.exponent ? FormatNumber(*r.exponent, 2) : "-"; }

std::optional<std::int64_t> ParseId(const QString& text) {
  bool ok = false;
  const qlonglong id = text.toLongLong(&ok);
  if (!ok || id <= 0 || text.trimmed() != text) return std::nullopt;
  return id;
}

// Loads each id; on a failure prints why and gives nothing.
std::optional<std::vector<LevelRecord>> LoadAll(std::initializer_list<std::int64_t> ids, const char* command) {
  std::string message;
  auto history = ResultKeeper().OpenForReading(message);
  if (!history) {
    std::fprintf(stderr, "%s: %s\n", command, message.c_str());
    return std::nullopt;
  }
  std::vector<LevelRecord> records;
  for (std::int64_t id : ids) {
    HistoryError error;
    auto record = history->Load(id, error);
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

const CommandUsage kHistoryUsage{
    QStringLiteral("history"), QStringLiteral("[--json] [--limit N] | show ID [--json]"),
    QStringLiteral("Lists the results the window and bench kept in the result history, newest first, or shows one "
                   "result whole: its runs' frame-time statistics, flags, load-curve exponent and the machine's facts.\n"
                   "\"(failed)\" after a score: ") +
        QString::fromLatin1(kFailedLevelNote)};
const CommandUsage kCompareUsage{
    QStringLiteral("compare"), QStringLiteral("ID ID [--json]"),
    QStringLiteral("Shows two results of the history side by side: score, each run's FPS and 1 % low, and the facts "
                   "that differ.")};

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
    // Whole records, so one call shows what each result ran on.
    const std::vector<LevelRecord> records = history->Records(limit, error);
    if (error) {
      std::fprintf(stderr, "lumbrix2-cli history: %s\n", error.message.c_str());
      return 1;
    }
    // Written a record at a time: one document of thousands of records costs
    // far more to assemble than to print.
    QByteArray head = QJsonDocument(QJsonObject{{"file", QString::fromStdString(history->File().string())}})
                          .toJson(QJsonDocument::Compact);
    head.chop(1);  // the closing brace
    std::fputs(head.constData(), stdout);
    std::fputs(",\n\"results\": [", stdout);
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i > 0) std::fputs(",", stdout);
      std::fputs("\n", stdout);
      const QByteArray one = QJsonDocument(RecordJson(records[i])).toJson(QJsonDocument::Indented);
      std::fwrite(one.constData(), 1, static_cast<std::size_t>(one.size()) - 1, stdout);  // without its newline
    }
    std::fputs("\n]}\n", stdout);
    return 0;
  }
  const std::vector<HistoryEntry> entries = history->List(limit, error);
  if (error) {
    std::fprintf(stderr, "lumbrix2-cli history: %s\n", error.message.c_str());
    return 1;
  }
  std::printf("%s%s%s%sRenderer\n", Pad("ID", 6).c_str(), Pad("Time", 22).c_str(), Pad("Level", 7).c_str(),
              Pad("Score", 14).c_str());
  for (const HistoryEntry& e : entries)
    std::printf("%s%s%s%s%s\n", Pad(std::to_string(e.id), 6).c_str(), Pad(e.time, 22).c_str(), Pad(e.level, 7).c_str(),
                Pad(e.scoreText + (e.failed ? " (failed)" : ""), 14).c_str(), e.renderer.c_str());
  return 0;
}

int ShowHistoryEntry(std::int64_t id, bool json) {
  const auto records = LoadAll({id}, "lumbrix2-cli history");
  if (!records) return 1;
  const LevelRecord& r = records->front();
  if (json) {
    PrintJson(QJsonDocument(RecordJson(r)));
    return 0;
  }
  std::printf("Result %lld: %s, score %s FPS/sec.%s\n", static_cast<long long>(r.id), r.level.c_str(),
              r.scoreText.c_str(), r.failed ? " (failed)" : "");
  std::printf("Time: %s\nRenderer: %s\nOpenGL: %s\nCanvas: %s %dx%d\nProgram: %s\n", r.time.c_str(),
              r.renderer.c_str(), r.glVersion.c_str(), r.canvasKind.c_str(), r.canvasWidth, r.canvasHeight,
              r.programVersion.c_str());
  if (!r.priority.empty()) std::printf("Priority: %s\n", r.priority.c_str());
  for (const ResultFlag& f : r.flags) std::printf("Flag: %s: %s\n", f.title.c_str(), f.text.c_str());
  std::printf("Load-curve exponent: %s\n", Exponent(r).c_str());
  std::printf("%s%s%s%s%s%s%s\n", Pad("Polygons", 10).c_str(), Pad("FPS", 9).c_str(), Pad("Mean FPS", 10).c_str(),
              Pad("1 % low", 9).c_str(), Pad("0.1 % low", 11).c_str(), Pad("Longest ms", 12).c_str(), "CV");
  for (const RunRecord& run : r.runs)
    std::printf("%s%s%s%s%s%s%s\n", Pad(std::to_string(Polygons(run.complexity)), 10).c_str(),
                Pad(FormatNumber(run.fps, 1), 9).c_str(), Pad(FormatNumber(run.stats.meanFps, 2), 10).c_str(),
                Pad(FormatNumber(run.stats.low1Fps, 2), 9).c_str(), Pad(FormatNumber(run.stats.low01Fps, 2), 11).c_str(),
                Pad(FormatNumber(run.stats.longestFrameMs, 2), 12).c_str(), FormatNumber(run.stats.frameTimeCv, 3).c_str());
  for (const Fact& f : r.facts) std::printf("%s: %s\n", f.name.c_str(), f.value.c_str());
  return 0;
}

int CompareHistoryEntries(std::int64_t first, std::int64_t second, bool json) {
  const auto records = LoadAll({first, second}, "lumbrix2-cli compare");
  if (!records) return 1;
  const LevelRecord& a = (*records)[0];
  const LevelRecord& b = (*records)[1];

  // Runs pair up by polygon count; a run only one side reached stays unpaired.
  std::vector<int> complexities;
  for (const auto* r : {&a, &b})
    for (const RunRecord& run : r->runs)
      if (std::find(complexities.begin(), complexities.end(), run.complexity) == complexities.end())
        complexities.push_back(run.complexity);
  std::sort(complexities.begin(), complexities.end());
  const auto find = [](const LevelRecord& r, int complexity) -> const RunRecord* {
    for (const RunRecord& run : r.runs)
      if (run.complexity == complexity) return &run;
    return nullptr;
  };
  struct Differing {
    std::string name, first, second;
  };
  std::vector<Differing> differing;
  const auto value = [](const LevelRecord& r, const std::string& name) -> std::optional<std::string> {
    for (const Fact& f : r.facts)
      if (f.name == name) return f.value;
    return std::nullopt;
  };
  std::vector<std::string> names;
  for (const auto* r : {&a, &b})
    for (const Fact& f : r->facts)
      if (std::find(names.begin(), names.end(), f.name) == names.end()) names.push_back(f.name);
  for (const std::string& name : names) {
    const auto x = value(a, name), y = value(b, name);
    if (x != y) differing.push_back({name, x.value_or("-"), y.value_or("-")});
  }
  const std::pair<const char*, std::string (*)(const LevelRecord&)> properties[] = {
      {"renderer", [](const LevelRecord& r) { return r.renderer; }},
      {"gl_version", [](const LevelRecord& r) { return r.glVersion; }},
      {"canvas", [](const LevelRecord& r) { return r.canvasKind + " " + std::to_string(r.canvasWidth) + "x" +
                                                   std::to_string(r.canvasHeight); }},
      {"priority", [](const LevelRecord& r) { return r.priority; }},
      {"program_version", [](const LevelRecord& r) { return r.programVersion; }},
      {"machine", [](const LevelRecord& r) { return r.machine; }},
  };
  for (const auto& [name, get] : properties)
    if (get(a) != get(b)) differing.push_back({name, get(a), get(b)});

  if (json) {
    QJsonArray runs;
    for (int c : complexities) {
      QJsonObject row{{"complexity", c}, {"polygons", static_cast<qint64>(Polygons(c))}};
      const RunRecord* x = find(a, c);
      const RunRecord* y = find(b, c);
      row.insert("first", x ? QJsonValue(RunStatsJson(*x)) : QJsonValue());
      row.insert("second", y ? QJsonValue(RunStatsJson(*y)) : QJsonValue());
      runs.append(row);
    }
    QJsonArray diffs;
    for (const Differing& d : differing)
      diffs.append(QJsonObject{{"name", QString::fromStdString(d.name)}, {"first", QString::fromStdString(d.first)},
                               {"second", QString::fromStdString(d.second)}});
    const auto side = [](const LevelRecord& r) {
      QJsonObject o = RecordJson(r);
      o.remove("runs");
      o.remove("facts");
      return o;
    };
    PrintJson(QJsonDocument(QJsonObject{{"first", side(a)}, {"second", side(b)}, {"runs", runs},
                                        {"differing_facts", diffs}}));
    return 0;
  }

  constexpr std::size_t kName = 18, kSide = 36;
  const auto row = [&](const std::string& name, const std::string& x, const std::string& y) {
    std::printf("%s%s%s\n", Pad(name, kName).c_str(), Pad(x, kSide).c_str(), y.c_str());
  };
  row("", "#" + std::to_string(a.id), "#" + std::to_string(b.id));
  row("Time", a.time, b.time);
  row("Level", a.level, b.level);
  row("Score", a.scoreText + (a.failed ? " (failed)" : ""), b.scoreText + (b.failed ? " (failed)" : ""));
  row("Exponent", Exponent(a), Exponent(b));
  row("Flags", FlagTitles(a), FlagTitles(b));
  std::printf("Runs (FPS / 1 %% low)\n");
  for (int c : complexities) {
    const auto cell = [&](const LevelRecord& r) {
      const RunRecord* run = find(r, c);
      return run ? FormatNumber(run->fps, 1) + " / " + FormatNumber(run->stats.low1Fps, 1) : std::string("-");
    };
    row("  " + std::to_string(Polygons(c)), cell(a), cell(b));
  }
  if (differing.empty()) {
    std::printf("Facts: the same\n");
  } else {
    std::printf("Differing facts\n");
    for (const Differing& d : differing) row("  " + d.name, d.first, d.second);
  }
  return 0;
}

int RunHistoryCommand(const QStringList& args) {
  QCommandLineParser parser;
  const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Prints JSON, with flags and facts."));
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
    if (words.size() != 2) return UsageError(kHistoryUsage, QStringLiteral("show takes one result id"));
    if (parser.isSet(limitOption)) return UsageError(kHistoryUsage, QStringLiteral("show takes no --limit"));
    const auto id = ParseId(words[1]);
    if (!id) return UsageError(kHistoryUsage, QStringLiteral("'%1' is no result id").arg(words[1]));
    return ShowHistoryEntry(*id, json);
  }
  int limit = kDefaultHistoryLimit;
  if (parser.isSet(limitOption)) {
    const auto n = ParseId(parser.value(limitOption));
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
