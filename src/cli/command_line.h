#pragma once
// What every lumbrix2-cli command shares: its parser's help and usage errors.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace lumbrix {

// A command's entry point. args[0] is the command word, the rest its arguments;
// returns the process exit code.
using CommandFunction = int (*)(const QStringList& args);

inline constexpr int kUsageExit = 2;

// How a command presents itself in its help and its usage errors.
struct CommandUsage {
  QString command;      // "bench"
  QString synopsis;     // "--level low|med|high [options]"
  QString description;  // the paragraph under the usage line of --help
};

// Adds --help and parses args. Returns the exit code when the command ends here:
// 0 after printing its help to stdout, kUsageExit after a usage error on stderr.
// Positional arguments are left to the command.
std::optional<int> ParseCommandLine(QCommandLineParser& parser, const QStringList& args, const CommandUsage& usage);

// Prints "lumbrix2-cli COMMAND: MESSAGE", the usage line and where help is; returns kUsageExit.
int UsageError(const CommandUsage& usage, const QString& message);

// The program's version, as the window's status bar shows it without its "v".
QString ProgramVersion();

// Writes a text to a C stream as UTF-8.
void PrintText(std::FILE* stream, const QString& text);

}  // namespace lumbrix
