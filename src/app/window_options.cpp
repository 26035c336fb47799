/*
 * Handles lumbrix2's command line before any window exists. --help and --version print their text
 * and end the program with status 0. The first argument that neither these nor Qt's option table
 * accepts ends it with status 2 after one message on stderr. In every other case the function
 * answers nothing and the arguments are left to Qt.
 */
#include "app/window_options.h"

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

#include "base/output_target.h"
#include "base/program_texts.h"
#include "qtsupport/qt_text.h"

namespace lumbrix {

namespace {

void Print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // Writes the UTF-8 bytes as they are, with no newline added.
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
}

// Options Qt's application object takes for itself: 1 with a value, 0 without, -1 not Qt's.
int QtOptionValues(const QString& name) {
  // Names arrive without leading dashes and without any "=value", so "-platform" and
  // "--style=fusion" are both found here.
  static const QStringList kWithValue = {
      QStringLiteral("platform"),    QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
      QStringLiteral("plugin"),      QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowtitle"),
      QStringLiteral("qwindowicon"), QStringLiteral("style"),              QStringLiteral("stylesheet"),
      QStringLiteral("session"),     QStringLiteral("display"),            QStringLiteral("geometry"),
      QStringLiteral("name"),        QStringLiteral("title"),              QStringLiteral("visual")};
  static const QStringList kFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("sync"),
                                     QStringLiteral("nograb"), QStringLiteral("dograb")};
  if (kWithValue.contains(name)) return 1;
  return kFlags.contains(name) ? 0 : -1;
}

}  // namespace

std::optional<int> AnswerWindowOptions(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      ToQString(kAppTitle) +
      QStringLiteral(": a graphics-card benchmark. Opens its window; lumbrix2-cli runs the same levels without one."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Displays the version."));
  parser.addOptions({help, version});
  // parse rather than process: an unknown option is no error here, and the loop below judges it.
  parser.parse(args);
  if (parser.isSet(help)) {
    QString text = parser.helpText();
    // Qt's first line names the executable's path.
    text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: lumbrix2 [options]"));
    Print(stdout, text);
    return FinishStandardOutput("lumbrix2", 0);
  }
  if (parser.isSet(version)) {
    Print(stdout, QStringLiteral("lumbrix2 %1\n").arg(ToQString(kVersionNumber)));
    return FinishStandardOutput("lumbrix2", 0);
  }
  // The window takes nothing else; Qt's own options (and their values) pass.
  for (int i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    QString name = arg;
    while (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
    // For example, "--style=fusion" gives "style" with its value inside, so nothing is skipped,
    // while "-platform xcb" gives "platform" and skips "xcb". A word without a dash counts as not
    // Qt's.
    const int values = arg.startsWith(QLatin1Char('-')) ? QtOptionValues(name.section(QLatin1Char('='), 0, 0)) : -1;
    if (values >= 0) {
      if (values == 1 && !arg.contains(QLatin1Char('='))) ++i;
      continue;
    }
    Print(stderr, QStringLiteral("lumbrix2: %1 '%2'\nusage: lumbrix2 [options]\nTry 'lumbrix2 --help' for more.\n")
                      .arg(arg.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option")
                                                            : QStringLiteral("unexpected argument"),
                           arg));
    // Only the first argument that is not taken is reported.
    return 2;
  }
  return std::nullopt;
}

}  // namespace lumbrix
