#include "cli/bench_results.h"

#include <QDateTime>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/cp1252.h"
#include "base/program_texts.h"
#include "platform/priority.h"
#include "results/load_curve_plot.h"
#include "results/result_json.h"
#include "platform/break_signals.h"
#include "sysinfo/embedded_tool.h"
#include "sysinfo/machine_facts.h"
#include "sysinfo/report_normaliser.h"
#include "sysinfo/system_facts.h"
#include "sysinfo/tool_launcher.h"

namespace lumbrix {

std::vector<MachineFact> ReadMachineFacts() {
  // A break signal ends the tool at once; the level then breaks as it starts.
  const ToolReport tool = RunTool(EmbeddedToolData(), &BreakSignals::Flag());
  if (!tool.problem.empty()) std::fprintf(stderr, "lumbrix2-cli bench: the system summary: %s\n", tool.problem.c_str());
  const TextLines siv = NormaliseReport(tool.lines);
  const LinuxSystemFacts system;
  const MachineFactTexts texts = LookUpMachineFacts(siv, system);
  for (const std::string& error : texts.errors)
    std::fprintf(stderr, "lumbrix2-cli bench: the system summary: %s\n", error.c_str());
  return MachineFactValues(texts);
}

void CompleteRecord(ResultRecord& r, const std::vector<MachineFact>& machine) {
  r.timeUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  r.machine = machine;
  // The window keeps its menu's word; a command has no menu, only its nice value.
  r.priority = "nice " + std::to_string(CurrentNiceValue());
  r.programVersion = Cp1252ToUtf8(kVersionText);
  r.machineHash = ThisMachineHash();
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

std::optional<std::int64_t> StoreInHistory(const ResultRecord& record, const char* command) {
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

void StoreRepeatInHistory(std::int64_t id, const RepeatRecord& repeat, const char* command) {
  std::string message;
  if (auto history = OpenHistory(message)) {
    HistoryError error;
    if (history->StoreRepeat(id, repeat, error)) return;
    message = error.message;
  }
  std::fprintf(stderr, "%s: %s The repeat summary is not in the history.\n", command, message.c_str());
}

bool WriteLoadCurve(const std::string& file, const ResultRecord& record, const char* command) {
  std::string error;
  if (SaveLoadCurve(file, LoadCurveChartOf(record), &error)) return true;
  std::fprintf(stderr, "%s: the load curve: %s\n", command, error.c_str());
  return false;
}

}  // namespace lumbrix
