/*
 * Shared command-line handling for the lumbrix2-cli commands. ParseCommandLine gives each
 * command's parser a --help option and deals with help and parse errors itself. It returns an exit
 * code only when the command should stop there. UsageError and the help text build their usage
 * line from the same CommandUsage, and all output goes through PrintText as UTF-8.
 */
#include "cli/command_line.h"

#include <cstdio>

#include "base/program_texts.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

namespace {

QString UsageLine(const CommandUsage& usage) {
  // trimmed() drops the trailing space an empty synopsis leaves, e.g. command "devices" with
  // synopsis "" gives "lumbrix2-cli devices".
  return QStringLiteral("lumbrix2-cli %1 %2").arg(usage.command, usage.synopsis).trimmed();
}

}  // namespace

void PrintText(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // fwrite with an explicit byte count, so no character of the text is read as a printf format.
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

int UsageError(const CommandUsage& usage, const QString& message) {
  PrintText(stderr, QStringLiteral("lumbrix2-cli %1: %2\nusage: %3\nTry 'lumbrix2-cli %1 --help' for more.\n")
                        .arg(usage.command, message, UsageLine(usage)));
  return kUsageExit;
}

std::optional<int> ParseCommandLine(QCommandLineParser& parser, const QStringList& args, const CommandUsage& usage) {
  parser.setApplicationDescription(usage.description);
  // ParseAsOptions lets options follow positional words, e.g. "history show 5 --json" still sets
  // --json.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  // Not addHelpOption: its --help-all offers Qt's own options, which no command takes.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
  parser.addOption(help);
  if (!parser.parse(args)) return UsageError(usage, parser.errorText());
  if (parser.isSet(help)) {
    // Qt's own first line names the executable's path and not the command.
    QString text = parser.helpText();
    // Replaces everything before the first newline, keeping that newline and the rest of Qt's
    // help.
    text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: ") + UsageLine(usage));
    PrintText(stdout, text);
    return 0;
  }
  return std::nullopt;
}

QString ProgramVersion() { return ToQString(kVersionNumber); }

}  // namespace lumbrix
