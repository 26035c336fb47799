#include "cli/bench_results.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/levels.h"
#include "base/program_texts.h"
#include "platform/priority.h"
#include "base/cp1252.h"
#include "results/load_curve_plot.h"
#include "results/summary_facts.h"
#include "platform/break_signals.h"
#include "sysinfo/embedded_tool.h"
#include "sysinfo/lookups.h"
#include "sysinfo/os_description.h"
#include "sysinfo/report_normaliser.h"
#include "sysinfo/summary.h"
#include "sysinfo/system_facts.h"
#include "sysinfo/tool_launcher.h"

namespace lumbrix {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

QJsonValue Number(double value, int decimals) { return QJsonValue(std::strtod(FormatNumber(value, decimals).c_str(), nullptr)); }

}  // namespace

std::string FormatNumber(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::vector<Fact> ReadSummaryFacts() {
  // A break signal ends the tool at once; the level then breaks as it starts.
  const ToolReport tool = RunTool(EmbeddedToolData(), &BreakSignals::Flag());
  if (!tool.problem.empty()) std::fprintf(stderr, "lumbrix2-cli bench: the system summary: %s\n", tool.problem.c_str());
  const TextLines siv = NormaliseReport(tool.lines);
  LinuxSystemFacts system;
  SummaryLabels labels;
  LookupTexts l;
  try {
    ComposeSummaryLabels(siv, system, labels);
    l.windowsName = CleanWindowsVersionName(system);
    l.isWow64 = IsWow64(system);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumbrix2-cli bench: the system summary: %s\n", e.what());
  }
  l.processorName = GetProcessorName(siv);
  l.coreSpeed = GetCoreSpeed(siv);
  l.coreVoltage = GetCoreVoltage(siv);
  l.uncoreFrequency = GetUncoreFrequency(siv);
  l.systemKind = GetSystemKind(siv, system);
  l.boardModel = GetBoardModel(siv);
  l.boardVendor = GetBoardVendor(siv);
  l.biosVersion = GetBiosVersion(siv);
  l.fsbClock = GetFsbClock(siv);
  l.chipset = GetChipset(siv);
  l.memoryType = GetMemoryType(siv);
  l.memoryRatio = GetMemoryRatio(siv);
  l.memoryFrequency = GetMemoryFrequency(siv);
  l.memoryTimings = GetMemoryTimings(siv);
  l.memoryChannels = GetMemoryChannels(siv);
  l.memorySize = GetMemorySize(siv);
  l.memoryBandwidth = GetMemoryBandwidth(siv);
  return SummaryFacts(labels, l);
}

void CompleteRecord(LevelRecord& r, const std::vector<Fact>& facts) {
  r.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  r.facts = facts;
  // The window keeps its menu's word; a command has no menu, only its nice value.
  r.priority = "nice " + std::to_string(CurrentNiceValue());
  r.programVersion = Cp1252ToUtf8(kVersionText);
  r.machine = ThisMachineKey();
}

std::unique_ptr<ResultHistory> OpenHistory(std::string& message) {
  const std::filesystem::path file = HistoryPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (file.empty()) {
    message = "No home folder is known to keep the result history in.";
    return nullptr;
  }
  HistoryError error;
  auto history = ResultHistory::Open(file, error);
  if (error) {
    message = error.message;
    return nullptr;
  }
  return history;
}

std::optional<std::int64_t> StoreInHistory(const LevelRecord& record, const char* command) {
  std::string message;
  std::optional<std::int64_t> id;
  if (auto history = OpenHistory(message)) {
    HistoryError error;
    id = history->Store(record, error);
    if (error) message = error.message;
  }
  if (!id) std::fprintf(stderr, "%s: %s This result is not in the history.\n", command, message.c_str());
  return id;
}

bool WriteLoadCurve(const std::string& file, const LevelRecord& record, const char* command) {
  std::string error;
  if (SaveLoadCurve(file, LoadCurveChartOf(record), &error)) return true;
  std::fprintf(stderr, "%s: the load curve: %s\n", command, error.c_str());
  return false;
}

QJsonObject RunStatsJson(const RunRecord& run) {
  const FrameStats& s = run.stats;
  return {{"complexity", run.complexity},
          {"polygons", static_cast<qint64>(Polygons(run.complexity))},
          {"entry", Q(run.entry)},
          {"fps", Number(run.fps, 3)},
          {"frames", s.frames},
          {"mean_fps", Number(s.meanFps, 3)},
          {"median_frame_ms", Number(s.medianFrameMs, 3)},
          {"low1_fps", Number(s.low1Fps, 3)},
          {"low01_fps", Number(s.low01Fps, 3)},
          {"longest_frame_ms", Number(s.longestFrameMs, 3)},
          {"frame_time_cv", Number(s.frameTimeCv, 4)}};
}

QJsonArray FlagsJson(const std::vector<ResultFlag>& flags) {
  QJsonArray out;
  for (const ResultFlag& f : flags) out.append(QJsonObject{{"name", Q(f.name)}, {"title", Q(f.title)}, {"text", Q(f.text)}});
  return out;
}

QJsonObject RecordJson(const LevelRecord& r) {
  QJsonArray runs;
  for (const RunRecord& run : r.runs) runs.append(RunStatsJson(run));
  QJsonObject facts;
  for (const Fact& f : r.facts) facts.insert(Q(f.name), Q(f.value));
  return {{"id", static_cast<qint64>(r.id)},
          {"time", Q(r.time)},
          {"level", Q(r.level)},
          {"score", Q(r.scoreText)},
          {"failed", r.failed},
          {"runs", runs},
          {"flags", FlagsJson(r.flags)},
          {"exponent", r.exponent ? Number(*r.exponent, 3) : QJsonValue()},
          {"renderer", Q(r.renderer)},
          {"gl_version", Q(r.glVersion)},
          {"canvas", QJsonObject{{"kind", Q(r.canvasKind)}, {"width", r.canvasWidth}, {"height", r.canvasHeight}}},
          {"priority", Q(r.priority)},
          {"program_version", Q(r.programVersion)},
          {"machine", Q(r.machine)},
          {"facts", facts}};
}

QJsonObject EntryJson(const HistoryEntry& e) {
  return {{"id", static_cast<qint64>(e.id)}, {"time", Q(e.time)},         {"level", Q(e.level)},
          {"score", Q(e.scoreText)},         {"failed", e.failed},        {"renderer", Q(e.renderer)},
          {"machine", Q(e.machine)}};
}

std::vector<std::string> RepeatSummaryLines(std::span<const double> scores) {
  const RepeatSummary s = SummariseRepeats(scores);
  std::string list;
  for (double score : scores) list += (list.empty() ? "" : ", ") + FormatNumber(score, 1);
  return {"Repeated " + std::to_string(s.n) + " times: " + list,
          "Mean: " + FormatNumber(s.mean, 2) + " FPS/sec., standard deviation " + FormatNumber(s.standardDeviation, 2),
          "95 % confidence interval: " + FormatNumber(s.mean - s.ciHalfWidth, 2) + " to " +
              FormatNumber(s.mean + s.ciHalfWidth, 2) + " (relative standard error " +
              FormatNumber(100 * s.relativeStandardError, 2) + " %)"};
}

QJsonObject RepeatSummaryJson(std::span<const double> scores) {
  const RepeatSummary s = SummariseRepeats(scores);
  QJsonArray list;
  for (double score : scores) list.append(score);
  return {{"n", s.n},
          {"scores", list},
          {"mean", Number(s.mean, 3)},
          {"standard_deviation", Number(s.standardDeviation, 3)},
          {"ci95", QJsonArray{Number(s.mean - s.ciHalfWidth, 3), Number(s.mean + s.ciHalfWidth, 3)}},
          {"relative_standard_error", Number(s.relativeStandardError, 5)}};
}

}  // namespace lumbrix
