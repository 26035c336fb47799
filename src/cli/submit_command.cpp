/*
 * Implements the submit and unshare commands, which share a kept result with a results server and
 * delete it there again. Submit takes an id or the newest entry, checks that a server is chosen
 * and that it may ask or was given --yes, loads the record from the history and hands it to
 * ShareRecord. ShareRecord shows the JSON body, asks, sends and prints the server's report, then
 * notes the share and its deletion key in the history. Unshare finds a noted share, requires
 * exactly one match and a kept deletion key, asks, sends the deletion and then forgets the share.
 * Both confirm by reading one line from standard input.
 */
#include "cli/submit_command.h"

#include <QDateTime>
#include <QJsonDocument>

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "base/text.h"
#include "cli/command_line.h"
#include "online/online_settings.h"
#include "online/share_client.h"
#include "platform/settings_file.h"
#include "results/result_json.h"
#include "results/result_keeper.h"

namespace lumbrix {

namespace {

// The help text takes the token variable's name from the constant, so the two cannot drift apart.
const CommandUsage kUsage{
    QStringLiteral("submit"), QStringLiteral("[ID|last] [--server URL] [--yes]"),
    QStringLiteral("Shares a result of the history (the newest by default) with a results server: shows the record "
                   "exactly as it will be sent and the server it goes to, asks unless --yes, sends it, then prints "
                   "the result's address and its rank. The share is noted in the history with the deletion key the "
                   "server gave, which is never printed. A lab server's token comes from the environment variable "
                   "%1 or key ResultsToken of section Online in the settings file.")
        .arg(QLatin1String(kResultsTokenVariable))};

// The flush makes a question appear before getline waits for input, and keeps printed text ahead
// of later stderr lines.
void Print(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

// Only a yes typed on the terminal goes ahead.
bool Confirmed(std::FILE* out, const char* question) {
  // No newline after the question, so the answer is typed on the same line.
  Print(out, std::string(question) + " [y/N] ");
  std::string answer;
  // End of input or a failed read counts as no; the newline keeps the next message off the
  // question's line.
  if (!std::getline(std::cin, answer)) {
    Print(out, "\n");
    return false;
  }
  // " yes ", "y" and "Yes" go ahead; an empty line, "yeah" or "n" does not.
  const std::string word = UpperCase(Trim(answer));
  return word == "Y" || word == "YES";
}

// The settings path as text, for the messages of ChooseShareTarget and JudgeShareReply.
std::string SettingsFileText() { return SettingsFilePath().string(); }

// Without --yes the user is asked, which needs a terminal.
bool CanAsk(bool yes, const char* command, const char* what) {
  // Confirmed reads std::cin, so without --yes stdin must be a terminal; the refusal comes before
  // any history or network work.
  if (yes || isatty(STDIN_FILENO)) return true;
  std::fprintf(stderr, "%s: nothing is %s without a yes: run it on a terminal to be asked, or give --yes\n", command,
               what);
  return false;
}

const CommandUsage kUnshareUsage{
    QStringLiteral("unshare"), QStringLiteral("[ID|last] [--server URL] [--yes]"),
    QStringLiteral("Deletes a result of the history from the results server it was shared with (by default the one "
                   "shared last), with the deletion key the server gave, which is never printed; asks unless --yes. "
                   "Once the server no longer holds it, the share is forgotten here, so submit can share the result "
                   "again.")};

// A result id or "last" as the one word; nothing after a usage error in *exit.
std::optional<std::optional<std::int64_t>> ResultWord(const QStringList& words, const CommandUsage& usage,
                                                      int* exit) {
  // An outer nullopt means a usage error whose code is in *exit; an empty inner value means
  // "last". No word gives "last", "12" gives 12, while "0", "-3", "abc" and " 12" are errors.
  if (words.size() > 1) {
    *exit = UsageError(usage, QStringLiteral("%1 takes one result id or last").arg(usage.command));
    return std::nullopt;
  }
  const QString which = words.value(0, QStringLiteral("last"));
  if (which == QLatin1String("last")) return std::optional<std::int64_t>();
  bool ok = false;
  const qlonglong n = which.toLongLong(&ok);
  // The trimmed check rejects a word that has spaces around it, even where its number would read.
  if (!ok || n <= 0 || which.trimmed() != which) {
    *exit = UsageError(usage, QStringLiteral("'%1' is no result id").arg(which));
    return std::nullopt;
  }
  return std::optional<std::int64_t>(n);
}

}  // namespace

// --server takes a value shown as URL in the help; --yes is a plain flag.
ShareParserOptions::ShareParserOptions()
    : server(QStringLiteral("server"),
             QStringLiteral("The results server to share with, http://HOST:PORT (else key ResultsServer of the "
                            "settings file's section Online)."),
             QStringLiteral("URL")),
      yes(QStringLiteral("yes"), QStringLiteral("Sends without asking.")) {}

// Without --server, options.server stays unset, and ChooseShareTarget then picks from the loaded
// Online settings.
ShareOptions ShareParserOptions::Read(const QCommandLineParser& parser) const {
  ShareOptions options;
  if (parser.isSet(server)) options.server = parser.value(server).toStdString();
  options.yes = parser.isSet(yes);
  return options;
}

// A missing or bad target is reported before the terminal check, and both come before the history
// is opened.
std::optional<ShareTarget> PrepareShare(const ShareOptions& options, const char* command) {
  const TargetChoice choice = ChooseShareTarget(options.server, LoadOnlineSettings(SettingsFilePath()),
                                                std::getenv(kResultsTokenVariable), SettingsFileText());
  if (!choice.target) {
    std::fprintf(stderr, "%s: %s\n", command, choice.problem.c_str());
    return std::nullopt;
  }
  if (!CanAsk(options.yes, command, "sent")) return std::nullopt;
  return choice.target;
}

int ShareRecord(const ResultRecord& record, const ShareTarget& target, const ShareOptions& options,
                ResultKeeper& keeper, std::FILE* out, const char* command) {
  // The body is the record's indented JSON, and that same text is printed for the user to see.
  const HttpExchange request =
      ShareRequest(target, QJsonDocument(RecordToJson(record)).toJson(QJsonDocument::Indented).toStdString());
  // Only the fact that a token goes along is printed, never the token itself.
  Print(out, "This record goes to " + request.url + (target.token.empty() ? "" : " (with the token)") + ":\n" +
                 request.body);
  if (!options.yes && !Confirmed(out, "Send it?")) {
    std::fprintf(stderr, "%s: not sent\n", command);
    return 1;
  }
  // SendAndWait blocks until the exchange ends; any outcome that is not Shared prints its message
  // and exits 1.
  const ShareOutcome outcome = JudgeShareReply(SendAndWait(request), target, SettingsFileText());
  if (!outcome.Shared()) {
    std::fprintf(stderr, "%s: %s\n", command, outcome.message.c_str());
    return 1;
  }
  std::string report;
  for (const std::string& line : ShareReportLines(outcome)) report += line + "\n";
  Print(out, report);
  // A record with no history id was still shared, so the exit is 0; only the note in the history
  // is skipped.
  if (!record.historyId) {
    std::fprintf(stderr, "%s: the result is not in the history, so the share is not noted there\n", command);
    return 0;
  }
  SharedResult share;
  share.server = target.base;
  share.remoteId = outcome.id;
  share.url = outcome.pageUrl;
  share.deleteKey = outcome.deleteKey;
  share.timeUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  std::string message;
  // A failed note is reported, but the exit stays 0 because the server already holds the result;
  // without the note, unshare has no deletion key for it.
  if (!keeper.KeepShare(*record.historyId, share, message))
    std::fprintf(stderr, "%s: the share is not noted in the history: %s\n", command, message.c_str());
  return 0;
}

int RunSubmitCommand(const QStringList& args) {
  QCommandLineParser parser;
  const ShareParserOptions shareOptions;
  shareOptions.AddTo(parser);
  // ParseCommandLine gives an exit code when the command must end here, after --help or on a parse
  // error.
  if (const std::optional<int> exit = ParseCommandLine(parser, args, kUsage)) return *exit;
  int exit = 0;
  const auto word = ResultWord(parser.positionalArguments(), kUsage, &exit);
  if (!word) return exit;
  std::optional<std::int64_t> id = *word;
  const ShareOptions options = shareOptions.Read(parser);
  constexpr const char* kCommand = "lumbrix2-cli submit";
  const std::optional<ShareTarget> target = PrepareShare(options, kCommand);
  if (!target) return 1;

  ResultKeeper keeper;
  std::string message;
  const auto history = keeper.OpenForReading(message);
  if (!history) {
    std::fprintf(stderr, "%s: %s\n", kCommand, message.c_str());
    return 1;
  }
  HistoryError error;
  // Without an id, List(1) returns the newest entry. An empty history is a user error, while a
  // List error is left for the check below.
  if (!id) {
    const std::vector<HistoryEntry> newest = history->List(1, error);
    if (!error && newest.empty()) {
      std::fprintf(stderr, "%s: the history holds no result yet: run a level first (lumbrix2-cli bench)\n", kCommand);
      return 1;
    }
    if (!error) id = newest.front().id;
  }
  std::optional<ResultRecord> record;
  // Load runs only when listing succeeded, so one error check covers both steps.
  if (!error) record = history->Load(*id, error);
  if (error) {
    std::fprintf(stderr, "%s: %s\n", kCommand, error.message.c_str());
    return 1;
  }
  // An id that is not in the history loads as an empty record rather than an error.
  if (!record) {
    std::fprintf(stderr, "%s: no result %lld in %s\n", kCommand, static_cast<long long>(*id),
                 history->File().c_str());
    return 1;
  }
  return ShareRecord(*record, *target, options, keeper, stdout, kCommand);
}

int RunUnshareCommand(const QStringList& args) {
  QCommandLineParser parser;
  const QCommandLineOption serverOption(
      QStringLiteral("server"), QStringLiteral("The results server to delete it from, where it was shared with several."),
      QStringLiteral("URL"));
  const QCommandLineOption yesOption(QStringLiteral("yes"), QStringLiteral("Deletes without asking."));
  parser.addOptions({serverOption, yesOption});
  if (const std::optional<int> exit = ParseCommandLine(parser, args, kUnshareUsage)) return *exit;
  int exit = 0;
  const auto word = ResultWord(parser.positionalArguments(), kUnshareUsage, &exit);
  if (!word) return exit;
  constexpr const char* kCommand = "lumbrix2-cli unshare";
  std::optional<std::string> server;
  if (parser.isSet(serverOption)) {
    std::string problem;
    // The given address is normalised so that it can be compared with the server kept in each
    // share.
    server = NormaliseServerAddress(parser.value(serverOption).toStdString(), &problem);
    if (!server) {
      std::fprintf(stderr, "%s: %s\n", kCommand, problem.c_str());
      return 1;
    }
  }
  const bool yes = parser.isSet(yesOption);
  // The terminal check comes before the history is opened.
  if (!CanAsk(yes, kCommand, "deleted")) return 1;

  ResultKeeper keeper;
  std::string message;
  std::vector<SharedResult> shares;
  std::int64_t id = 0;
  {
    const auto history = keeper.OpenForReading(message);
    if (!history) {
      std::fprintf(stderr, "%s: %s\n", kCommand, message.c_str());
      return 1;
    }
    HistoryError error;
    // A given id wins; "last" asks the history for the result shared most recently.
    const std::optional<std::int64_t> chosen = *word ? *word : history->LastShared(error);
    if (!error && !chosen) {
      std::fprintf(stderr, "%s: no result of the history is shared\n", kCommand);
      return 1;
    }
    // The comma runs both steps only when no error came before.
    if (!error) id = *chosen, shares = history->Shares(id, error);
    if (error) {
      std::fprintf(stderr, "%s: %s\n", kCommand, error.message.c_str());
      return 1;
    }
  }
  // Shares are filtered only when --server was given; without it, every share of the result stays.
  std::erase_if(shares, [&](const SharedResult& s) { return server && s.server != *server; });
  const std::string result = "result " + std::to_string(id);
  if (shares.empty()) {
    std::fprintf(stderr, "%s: %s is not shared%s\n", kCommand, result.c_str(),
                 server ? (" with " + *server).c_str() : "");
    return 1;
  }
  // A result shared with two servers and no --server is ambiguous, so both are named, as in
  // "shared with A, B".
  if (shares.size() > 1) {
    std::string servers;
    for (const SharedResult& s : shares) servers += (servers.empty() ? "" : ", ") + s.server;
    std::fprintf(stderr, "%s: %s is shared with %s: give --server with one of them\n", kCommand, result.c_str(),
                 servers.c_str());
    return 1;
  }
  const SharedResult& share = shares.front();
  // A share with no key cannot be deleted, so the command stops before sending anything.
  if (share.deleteKey.empty()) {
    std::fprintf(stderr, "%s: no deletion key is kept for %s on %s (it was there before this history shared it)\n",
                 kCommand, result.c_str(), share.server.c_str());
    return 1;
  }
  // The lab token, where one is set, goes along; the server is the one the share names.
  const TargetChoice choice = ChooseShareTarget(share.server, LoadOnlineSettings(SettingsFilePath()),
                                                std::getenv(kResultsTokenVariable), SettingsFileText());
  if (!choice.target) {
    std::fprintf(stderr, "%s: %s\n", kCommand, choice.problem.c_str());
    return 1;
  }
  // With --yes, nothing is printed before the request goes out.
  if (!yes) {
    Print(stdout, "The " + result + " is shared with " + share.server + " as its result " +
                      std::to_string(share.remoteId) + ": " + share.url + "\n");
    if (!Confirmed(stdout, "Delete it there?")) {
      std::fprintf(stderr, "%s: not deleted\n", kCommand);
      return 1;
    }
  }
  // The request carries the server's own id for the result and the deletion key from the history.
  const UnshareOutcome outcome = JudgeUnshareReply(
      SendAndWait(UnshareRequest(*choice.target, share.remoteId, share.deleteKey)), *choice.target, share.remoteId);
  if (!outcome.Gone()) {
    std::fprintf(stderr, "%s: %s\n", kCommand, outcome.message.c_str());
    return 1;
  }
  Print(stdout, outcome.message + "\n");
  // The deletion on the server already succeeded, so a failure to forget the share is reported
  // while the exit stays 0.
  if (!keeper.ForgetShare(id, share.server, message))
    std::fprintf(stderr, "%s: the share is still noted in the history: %s\n", kCommand, message.c_str());
  return 0;
}

}  // namespace lumbrix
