// lumbrix2-cli: the headless companion of the window program. The command
// word picks an entry of one table; each command parses its own options.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <memory>
#include <vector>

#include "base/output_target.h"
#include "base/temp_files.h"
#include "bench/result_lines.h"
#include "platform/break_signals.h"
#include "platform/gpu_devices.h"
#include "platform/settings_file.h"
#include "cli/bench_command.h"
#include "cli/command_line.h"
#include "cli/devices_command.h"
#include "cli/history_command.h"
#include "cli/submit_command.h"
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
    {"devices", "list the GPUs that can render and which one is the default", RunDevicesCommand},
    {"history", "list the kept results, or show one whole", RunHistoryCommand},
    {"compare", "show two kept results side by side", RunCompareCommand},
    {"submit", "share a kept result with a results server", RunSubmitCommand},
    {"unshare", "delete a shared result from its results server", RunUnshareCommand},
};

const Command* FindCommand(const QString& word) {
  for (const Command& command : kCommands)
    if (word == QLatin1String(command.word)) return &command;
  return nullptr;
}

QString ProgramHelp() {
  QString text = QStringLiteral(
      "Usage: lumbrix2-cli COMMAND [options]\n"
      "The headless companion of lumbrix2: runs a benchmark level without a window, prints the system summary and "
      "the kept results.\n\n"
      "Commands:\n");
  for (const Command& command : kCommands)
    text += QStringLiteral("  %1  %2\n").arg(QLatin1String(command.word), -10).arg(QLatin1String(command.summary));
  text += QStringLiteral(
      "\nOptions:\n"
      "  --gpu GPU      Renders on this GPU: a number, bus address or render node that\n"
      "                 'lumbrix2-cli devices' lists, or default (else key GPU of the\n"
      "                 settings file's section Main chooses).\n"
      "  -h, --help     Displays this help.\n"
      "  -v, --version  Displays the version.\n\n"
      "'lumbrix2-cli help COMMAND' or 'lumbrix2-cli COMMAND --help' shows a command's options.\n");
  text += QStringLiteral("\n\"(*)\" after a score, \"(failed)\" in history and compare: ") +
          QString::fromLatin1(kFailedLevelNote) + QLatin1Char('\n');
  return text;
}

int ProgramUsageError(const QString& message) {
  PrintText(stderr, QStringLiteral("lumbrix2-cli: %1\nusage: lumbrix2-cli COMMAND [options]\n"
                                   "Try 'lumbrix2-cli --help' for the commands.\n")
                        .arg(message));
  return kUsageExit;
}

// argv: the command line as started, for a restart with the chosen GPU's switches.
int Dispatch(const QStringList& arguments, char** argv) {
  QCommandLineParser parser;
  // Everything after the command word belongs to the command.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
  const QCommandLineOption gpu(QStringLiteral("gpu"), QString(), QStringLiteral("GPU"));
  parser.addOptions({help, version, gpu});
  const bool parsed = parser.parse(arguments);
  QStringList rest = parser.positionalArguments();
  // Before any GL driver is asked: the chosen GPU's switches, perhaps by a restart.
  if (parsed && !parser.isSet(help) && !parser.isSet(version) && !rest.isEmpty() && rest.first() != QLatin1String("help")) {
    std::optional<std::string> choice;
    if (parser.isSet(gpu)) choice = parser.value(gpu).toStdString();
    if (const std::optional<int> end =
            ChooseGpuAtStart("lumbrix2-cli", choice, SettingsFilePath(), argv, "lumbrix2-cli devices lists them"))
      return *end;
  }
  // Caught before the private folder exists and held to the end: bench and
  // sysinfo break off at once; any other command ends first. A reader that
  // went away (the output piped into head) is one too: nobody reads the rest.
  const BreakSignals breakSignals({SIGINT, SIGTERM, SIGHUP, SIGPIPE});
  PrepareTempFolder();
  if (!parsed) return ProgramUsageError(parser.errorText());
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
  // A command that failed says so by its own status; one that went on to its
  // end after a signal ends as the signal asked.
  const int status = command->run(rest);
  return status == 0 ? BreakSignals::ExitStatus(0) : status;
}

}  // namespace
}  // namespace lumbrix

namespace {

// bench --plot draws with Qt's painter, which needs a GUI application; the
// off-screen platform serves it without a display.
bool DrawsPicture(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "bench") != 0) return false;
  for (int i = 2; i < argc; ++i)
    if (std::strncmp(argv[i], "--plot", 6) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away shows as a failed write, so the command still ends
  // through its own path and leaves no private folder behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<char*> started(argv, argv + argc + 1);  // Qt may take arguments out of argv
  std::vector<char*> guiArgv(argv, argv + argc);
  char platform[] = "-platform", offscreen[] = "offscreen";
  int guiArgc = 0;
  std::unique_ptr<QCoreApplication> application;
  if (DrawsPicture(argc, argv)) {
    guiArgv.insert(guiArgv.begin() + 1, {platform, offscreen});
    guiArgc = static_cast<int>(guiArgv.size());
    guiArgv.push_back(nullptr);
    application = std::make_unique<QGuiApplication>(guiArgc, guiArgv.data());
  } else {
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  QCoreApplication::setApplicationName(QStringLiteral("lumbrix2-cli"));
  QCoreApplication::setApplicationVersion(lumbrix::ProgramVersion());
  return lumbrix::FinishStandardOutput("lumbrix2-cli", lumbrix::Dispatch(QCoreApplication::arguments(), started.data()));
}
