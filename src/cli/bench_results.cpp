/*
 * Gathers what a bench level carries beyond its printed lines. Machine facts come from a fresh run
 * of the embedded system-information tool: its normalised report goes through the fact lookup and
 * is then turned into values. The load-curve chart is built from a record and saved to a file.
 * Problems in either are written to stderr rather than stopping the caller.
 */
#include "cli/bench_results.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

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
  // A tool problem is only reported, and the lines the tool did produce still go through the
  // lookup below.
  if (!tool.problem.empty()) std::fprintf(stderr, "lumbrix2-cli bench: the system summary: %s\n", tool.problem.c_str());
  const TextLines siv = NormaliseReport(tool.lines);
  const LinuxSystemFacts system;
  const MachineFactTexts texts = LookUpMachineFacts(siv, system);
  // Lookup errors are only printed, so facts that were found are kept alongside the ones that
  // failed.
  for (const std::string& error : texts.errors)
    std::fprintf(stderr, "lumbrix2-cli bench: the system summary: %s\n", error.c_str());
  return MachineFactValues(texts);
}

bool WriteLoadCurve(const std::string& file, const ResultRecord& record, const char* command) {
  std::string error;
  // A failed save leaves its reason in error, which is printed with the calling command's name.
  if (SaveLoadCurve(file, LoadCurveChartOf(record), &error)) return true;
  std::fprintf(stderr, "%s: the load curve: %s\n", command, error.c_str());
  return false;
}

}  // namespace lumbrix
