// lumbrix2-server: the results service.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "base/program_texts.h"
#include "server/api_text.h"
#include "server/http_daemon.h"
#include "server/service.h"
#include "server/store.h"

namespace {

using namespace lumbrix::server;

// The data folder comes from XDG_DATA_HOME, or from the home folder's .local/share when that is
// unset or empty. With home /home/x and no XDG_DATA_HOME, the file is
// /home/x/.local/share/lumbrix2-server/results.sqlite.
std::string DefaultDatabase() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty()) data = QDir::homePath() + "/.local/share";
  return (data + "/lumbrix2-server/results.sqlite").toStdString();
}

bool SplitListen(const QString& text, DaemonOptions* o) {
  const int colon = text.lastIndexOf(':');
  if (colon <= 0) return false;
  bool ok = false;
  const int port = text.mid(colon + 1).toInt(&ok);
  if (!ok || port < 0 || port > 65535) return false;
  o->address = text.left(colon).toStdString();
  o->port = port;
  return true;
}

// Writes one prefixed line to standard error and hands back the exit code: 2 for a misused command
// line, 1 for everything else.
int Fail(const QString& text, int code = 1) {
  std::fprintf(stderr, "lumbrix2-server: %s\n", qPrintable(text));
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Every thread started from here on leaves these signals to sigwait below.
  sigset_t stop;
  // The mask is set before QCoreApplication and the daemon start threads, which inherit it.
  // Otherwise one of these signals could reach a request thread and end the process by its default
  // action instead of waking sigwait below.
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // With SIGPIPE ignored, writing to a connection the client has closed returns an error instead
  // of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("lumbrix2-server");
  // The version shown is kVersionText without its first character.
  QCoreApplication::setApplicationVersion(QString::fromLatin1(lumbrix::kVersionText.data(), lumbrix::kVersionText.size()).mid(1));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "The results service: stores shared results and ranks them.\n\n"
      "Commands:\n  (none)     serve\n  remove ID  remove one stored result");
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption listen("listen", "Address and port to serve on (default 127.0.0.1:8080).", "ADDR:PORT",
                            "127.0.0.1:8080");
  QCommandLineOption database("database",
                              "An SQLite file (default $XDG_DATA_HOME/lumbrix2-server/results.sqlite) or "
                              "postgresql://user@host/db.",
                              "DATABASE");
  QCommandLineOption tokenFile("token-file", "Lab mode: submissions need 'Authorization: Bearer' and this file's token.",
                               "FILE");
  QCommandLineOption threads("threads", "Request threads (default 8).", "N", "8");
  QCommandLineOption rate("writes-per-minute", "Submissions a minute per client address; 0 is no limit (default 120).",
                          "N", "120");
  QCommandLineOption perAddress("connections-per-address", "Open connections per client address (default 64).", "N",
                                "64");
  QCommandLineOption requestTimeout("request-timeout",
                                    "Seconds a connection has for a whole request, from its start or the previous "
                                    "answer to the answer (default 30); 10 seconds of silence end it sooner.",
                                    "SECONDS", "30");
  QCommandLineOption publicUrl("public-url", "The address results are linked under (default: from the request).",
                               "URL");
  QCommandLineOption cache("cache-mb",
                           "Memory for answers to repeated reads (lists, ranks, pages), checked against the "
                           "database on every request; 0 turns it off (default 64).",
                           "MB", "64");
  parser.addOptions({listen, database, tokenFile, threads, rate, perAddress, requestTimeout, publicUrl, cache});
  parser.addPositionalArgument("command", "remove ID", "[remove ID]");
  // parse() is used instead of process(), so help and version are answered here and a bad command
  // line exits with 2.
  if (!parser.parse(QCoreApplication::arguments())) return Fail(parser.errorText() + "\nSee --help.", 2);
  if (parser.isSet("help")) {
    std::fputs(qPrintable(parser.helpText()), stdout);
    return 0;
  }
  if (parser.isSet("version")) {
    std::printf("lumbrix2-server %s\n", qPrintable(QCoreApplication::applicationVersion()));
    return 0;
  }
  const std::string db = parser.isSet(database) ? parser.value(database).toStdString() : DefaultDatabase();
  const QStringList args = parser.positionalArguments();

  if (!args.isEmpty()) {
    // Any positional argument selects the command path. Only "remove ID" is accepted; it works on
    // the store directly without starting the server.
    if (args.size() != 2 || args[0] != "remove") return Fail("unknown command; see --help", 2);
    const auto id = ParseId(args[1].toStdString());
    if (!id) return Fail("remove: not a result id: " + args[1], 2);
    try {
      Store store(db);
      // Remove gets nullopt as its second argument, and any nonzero return is reported as no such
      // result, with exit code 1.
      if (store.Remove(*id, std::nullopt) != 0) return Fail(QStringLiteral("no result %1").arg(*id));
      std::printf("Removed result %lld.\n", *id);
      return 0;
    } catch (const StoreUnavailable& e) {
      return Fail(QString::fromStdString(e.what()));
    }
  }

  DaemonOptions options;
  if (!SplitListen(parser.value(listen), &options)) return Fail("--listen wants ADDR:PORT", 2);
  bool ok = true;
  options.threads = std::max(1, parser.value(threads).toInt(&ok));
  options.writesPerMinute = std::max(0.0, parser.value(rate).toDouble(&ok));
  // A quarter of a minute's allowance at once, a few at least.
  options.writeBurst = std::clamp(options.writesPerMinute / 4, 3.0, 30.0);
  options.connectionsPerAddress = std::max(1, parser.value(perAddress).toInt(&ok));
  options.requestTimeoutSeconds = std::max(1, parser.value(requestTimeout).toInt(&ok));
  // The idle time-out never exceeds the whole-request one: --request-timeout 5 lowers it from 10
  // to 5.
  options.idleTimeoutSeconds = std::min(options.idleTimeoutSeconds, options.requestTimeoutSeconds);
  ServiceOptions service;
  service.publicUrl = parser.value(publicUrl).toStdString();
  const int cacheMb = parser.value(cache).toInt(&ok);
  // The ceiling keeps the byte count at 64 GiB or less: 64 MB becomes 64 << 20 = 67108864 bytes.
  if (!ok || cacheMb < 0 || cacheMb > 65536) return Fail("--cache-mb wants a number of megabytes from 0", 2);
  service.cacheBytes = static_cast<std::size_t>(cacheMb) << 20;
  if (parser.isSet(tokenFile)) {
    QFile f(parser.value(tokenFile));
    if (!f.open(QIODevice::ReadOnly)) return Fail("cannot read the token file " + f.fileName());
    // Only the first 4096 bytes are read, and surrounding whitespace such as a final newline is
    // dropped; an empty token stops start-up.
    service.token = f.read(4096).trimmed().toStdString();
    if (service.token.empty()) return Fail("the token file is empty");
  }

  try {
    // Destroyed in reverse order, so the daemon goes first, while the service and store it calls
    // into still exist.
    Store store(db);
    Service routes(store, service);
    HttpDaemon daemon(routes, options);
    daemon.Start();
    std::fprintf(stderr, "lumbrix2-server %s: serving http://%s:%d/ from %s%s\n",
                 qPrintable(QCoreApplication::applicationVersion()), options.address.c_str(), daemon.Port(),
                 qPrintable(store.Describe()), service.token.empty() ? "" : " (lab mode)");
    std::fflush(stderr);
    int signal = 0;
    // The main thread sleeps here until SIGTERM, SIGINT or SIGHUP; any of them stops the server,
    // and Drain then gives requests in flight up to 10 seconds.
    sigwait(&stop, &signal);
    std::fprintf(stderr, "lumbrix2-server: stopping\n");
    daemon.Drain(10);
    return 0;
  } catch (const StoreUnavailable& e) {
    return Fail(QString::fromStdString(e.what()));
  } catch (const std::exception& e) {
    return Fail(QString::fromStdString(e.what()));
  }
}
