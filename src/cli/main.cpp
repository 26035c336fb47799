// lumbrix2-cli: the headless companion of the window program. The command
// word picks an entry of one table; each command parses its own options.
#include <QCoreApplication>
#include <QStringList>

#include <iterator>

#include "base/temp_files.h"
#include "cli/bench_command.h"
#include "cli/command_line.h"
#include "cli/sysinfo_command.h"

namespace lumbrix {
namespace {

struct Command {
  const char* word;
  const char* summary;  // one line of the program's --help
  CommandFunction run;
};

constexpr Command kCommands[] = {
    {"bench", "run one level on the headless canvas and print its result", RunBenchCommand},
    {"sysinfo", "print the system summary and every lookup behind it", RunSysinfoCommand},
};

const Command* FindCommand(const QString& word) {
  for (const Command& command : kCommands)
    if (word == QLatin1String(command.word)) return &command;
  return nullptr;
}

QString ProgramHelp() {
  QString text = QStringLiteral(
      "Usage: lumbrix2-cli COMMAND [options]\n"
      "The headless companion of lumbrix2: runs a benchmark level without a window and prints the system summary.\n\n"
      "Commands:\n");
  for (const Command& command : kCommands)
    text += QStringLiteral("  %1  %2\n").arg(QLatin1String(command.word), -10).arg(QLatin1String(command.summary));
  text += QStringLiteral(
      "\nOptions:\n"
      "  -h, --help     Displays this help.\n"
      "  -v, --version  Displays the version.\n\n"
      "'lumbrix2-cli help COMMAND' or 'lumbrix2-cli COMMAND --help' shows a command's options.\n");
  return text;
}

int ProgramUsageError(const QString& message) {
  PrintText(stderr, QStringLiteral("lumbrix2-cli: %1\nusage: lumbrix2-cli COMMAND [options]\n"
                                   "Try 'lumbrix2-cli --help' for the commands.\n")
                        .arg(message));
  return kUsageExit;
}

int Dispatch(const QStringList& arguments) {
  QCommandLineParser parser;
  // Everything after the command word belongs to the command.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
  parser.addOptions({help, version});
  if (!parser.parse(arguments)) return ProgramUsageError(parser.errorText());
  QStringList rest = parser.positionalArguments();
  if (parser.isSet(version)) {
    PrintText(stdout, QStringLiteral("lumbrix2-cli %1\n").arg(ProgramVersion()));
    return 0;
  }
  if (parser.isSet(help) || rest.value(0) == QLatin1String("help")) {
    const QStringList words = parser.isSet(help) ? rest : rest.mid(1);  // --help bench, help bench
    if (words.size() > 1) return ProgramUsageError(QStringLiteral("help takes one command"));
    if (words.size() == 1) {
      const Command* command = FindCommand(words[0]);
      if (!command) return ProgramUsageError(QStringLiteral("unknown command '%1'").arg(words[0]));
      return command->run({words[0], QStringLiteral("--help")});
    }
    PrintText(stdout, ProgramHelp());
    return 0;
  }
  if (rest.isEmpty()) return ProgramUsageError(QStringLiteral("no command given"));
  const Command* command = FindCommand(rest.first());
  if (!command) return ProgramUsageError(QStringLiteral("unknown command '%1'").arg(rest.first()));
  return command->run(rest);
}

}  // namespace
}  // namespace lumbrix

int main(int argc, char** argv) {
  lumbrix::PrepareTempFolder();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("lumbrix2-cli"));
  QCoreApplication::setApplicationVersion(lumbrix::ProgramVersion());
  return lumbrix::Dispatch(QCoreApplication::arguments());
}
