#pragma once
// lumbrix2-cli submit [ID|last] [--server URL] [--yes]
// Shares a kept result with a results server: shows the record as it will be
// sent and where, asks on the terminal unless --yes, sends it, prints its
// address and rank and notes the share in the history. bench --submit shares
// its level's result the same way.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <string>

#include "online/result_share.h"
#include "results/level_record.h"

namespace lumbrix {

class ResultKeeper;

struct ShareOptions {
  std::optional<std::string> server;  // --server
  bool yes = false;                   // --yes: no question
};

// --server and --yes, as submit and bench --submit offer them.
struct ShareParserOptions {
  QCommandLineOption server, yes;
  ShareParserOptions();
  void AddTo(QCommandLineParser& parser) const { parser.addOptions({server, yes}); }
  ShareOptions Read(const QCommandLineParser& parser) const;
};

// Where the result goes, and that it may be sent: a server is known and the
// user can be asked (or --yes). Nothing after a line on stderr.
std::optional<ShareTarget> PrepareShare(const ShareOptions& options, const char* command);

// Shows, asks, sends and reports on `out`; notes the share in the history
// when the record is kept there. Returns the exit code: 0 when shared.
int ShareRecord(const ResultRecord& record, const ShareTarget& target, const ShareOptions& options,
                ResultKeeper& keeper, std::FILE* out, const char* command);

// args[0] is "submit". Returns the process exit code.
int RunSubmitCommand(const QStringList& args);

// lumbrix2-cli unshare [ID|last] [--server URL] [--yes]: deletes a shared
// result from its server with the kept deletion key. args[0] is "unshare".
int RunUnshareCommand(const QStringList& args);

}  // namespace lumbrix
