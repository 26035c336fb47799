/*
 * Gets the lines of a system-information report, either by running the embedded tool or by reading
 * a saved report file, and passes them through NormaliseReport. With --normalised it prints those
 * lines. Otherwise it looks up the machine facts a result keeps and composes the summary labels,
 * printing both as name=value lines or, with --json, as one JSON object. The exit code is 1 when
 * the report cannot be read or the os label fails, the break-signal status when interrupted, and 0
 * otherwise; a failed os label still lets every other value print.
 */
#include "cli/sysinfo_command.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/outside_file.h"
#include "base/text.h"
#include "cli/command_line.h"
#include "platform/break_signals.h"
#include "qtsupport/qt_text.h"
#include "sysinfo/embedded_tool.h"
#include "results/result_json.h"
#include "sysinfo/machine_facts.h"
#include "sysinfo/report_normaliser.h"
#include "sysinfo/summary.h"
#include "sysinfo/system_facts.h"
#include "sysinfo/tool_launcher.h"

namespace lumbrix {
namespace {

// Written with fwrite and an explicit length, so a value holding '%' or a NUL byte goes out
// unchanged.
void Print(const std::string& name, const std::string& value) {
  std::string line = name + "=" + value + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Names and values in the order the text output shows them.
using Facts = std::vector<std::pair<std::string, std::string>>;

// QJsonObject keeps one value per name, so a repeated name keeps only its last value, and keys
// come out in the object's own order rather than the vector's.
QJsonObject ToJson(const Facts& facts) {
  QJsonObject object;
  for (const auto& [name, value] : facts) object.insert(QString::fromStdString(name), ToQString(value));
  return object;
}

void PrintJson(const QJsonObject& object) { PrintText(stdout, QString::fromUtf8(QJsonDocument(object).toJson())); }

const CommandUsage kUsage{
    QStringLiteral("sysinfo"), QStringLiteral("[options]"),
    QStringLiteral("Prints the facts of the machine a result keeps and the system summary the window shows, from a "
                   "fresh run of the system-information tool or from a saved report.")};

}  // namespace

int RunSysinfoCommand(const QStringList& args) {
  QCommandLineParser parser;
  const QCommandLineOption reportOption(QStringLiteral("report"),
                                        QStringLiteral("Reads a saved report of the tool instead of running it."),
                                        QStringLiteral("file"));
  const QCommandLineOption normalisedOption(QStringLiteral("normalised"),
                                            QStringLiteral("Prints the normalised report instead of the lookups."));
  const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Prints the same as JSON."));
  parser.addOptions({reportOption, normalisedOption, jsonOption});
  if (const std::optional<int> exit = ParseCommandLine(parser, args, kUsage)) return *exit;
  if (!parser.positionalArguments().isEmpty())
    return UsageError(kUsage, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
  const bool normalised = parser.isSet(normalisedOption);
  const bool json = parser.isSet(jsonOption);
  // The encoded bytes live in reportPath for the whole command, which keeps reportFile's pointer
  // valid; reportFile stays null without --report, which chooses the tool run below.
  const QByteArray reportPath = QFile::encodeName(parser.value(reportOption));
  const char* reportFile = parser.isSet(reportOption) ? reportPath.constData() : nullptr;

  TextLines raw;
  if (reportFile) {
    const OutsideFile read = ReadOutsideFile(reportFile, kMaxReportBytes);
    if (!read.ok) {
      std::fprintf(stderr, "sysinfo: cannot read %s\n", EscapedForMessage(read.error, 2 * kMessageValueChars).c_str());
      return 1;
    }
    // A truncated read still goes on with the bytes that were read; the shift turns the byte limit
    // into whole MiB for the message.
    if (read.truncated)
      std::fprintf(stderr, "sysinfo: %s: only the first %zu MiB are read\n", EscapedForMessage(reportFile).c_str(),
                   kMaxReportBytes >> 20);
    raw = SplitLines(read.bytes);
  } else {
    // Ctrl+C, a termination or a hang-up ends the tool (its files removed) and the command.
    const ToolReport tool = RunTool(EmbeddedToolData(), &BreakSignals::Flag());
    // Checked before the tool's output is used, so an interrupted run prints nothing on stdout and
    // exits with the status BreakSignals chooses.
    if (BreakSignals::Received()) {
      std::fprintf(stderr, "sysinfo: interrupted\n");
      return BreakSignals::ExitStatus(1);
    }
    // A tool problem is only a warning: whatever lines the tool produced are still normalised and
    // printed.
    if (!tool.problem.empty()) std::fprintf(stderr, "sysinfo: %s\n", tool.problem.c_str());
    raw = tool.lines;
  }
  const TextLines siv = NormaliseReport(raw);

  if (normalised) {
    if (json) {
      QJsonArray lines;
      for (const std::string& line : siv) lines.append(ToQString(line));
      PrintJson(QJsonObject{{QStringLiteral("normalised_report"), lines}});
      return 0;
    }
    for (const std::string& line : siv) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    }
    return 0;
  }

  LinuxSystemFacts facts;
  const MachineFactTexts machine = LookUpMachineFacts(siv, facts);
  // The os row fails as the os label does: said once, with the label.
  const std::span<const MachineFactRow> table = MachineFactTable();
  Facts lookups;
  // Names and texts are paired by position: row i of the table takes machine.texts[i].
  for (std::size_t i = 0; i < table.size(); ++i) lookups.emplace_back(std::string(table[i].key), machine.texts[i]);

  SummaryLabels labels;
  // Set before composing so that, when ComposeSummaryLabels throws, the os row prints 36 asterisks
  // instead of a composed label.
  labels.os = std::string(36, '*');
  int status = 0;
  try {
    ComposeSummaryLabels(siv, facts, labels);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sysinfo: os: %s\n", e.what());
    status = 1;
  }
  const Facts summary = {
      {"cpu", labels.cpu}, {"memory", labels.memory}, {"drv", labels.drv}, {"mboard", labels.mboard}, {"os", labels.os},
  };
  // JSON takes the machine values through MachineToJson rather than the lookup texts, and skips
  // the name=value output.
  if (json) {
    PrintJson(QJsonObject{{QStringLiteral("machine"), MachineToJson(MachineFactValues(machine))},
                          {QStringLiteral("summary"), ToJson(summary)}});
    return status;
  }
  // Text output prints every lookup row first, then the five summary rows.
  for (const auto& list : {lookups, summary})
    for (const auto& [name, value] : list) Print(name, value);
  return status;
}

}  // namespace lumbrix
