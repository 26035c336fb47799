#include "qtsupport/url_opener.h"

#include <QProcess>
#include <QUrl>
#include <memory>

#include "qtsupport/qt_text.h"

namespace lumbrix {

UrlOpener::UrlOpener() : program_(QStringLiteral("xdg-open")) {}

UrlOpener UrlOpener::Command(QString program) {
  UrlOpener opener;
  opener.program_ = std::move(program);
  return opener;
}

void UrlOpener::Open(const std::string& url, std::function<void()> failed) const {
  if (answer_) {
    if (!answer_(url) && failed) failed();
    return;
  }
  // The process object goes once the opener has ended; the callback runs at
  // most once, whichever of the two signals comes first.
  auto* process = new QProcess;
  auto report = std::make_shared<std::function<void()>>(std::move(failed));
  auto fail = [process, report] {
    if (*report) std::exchange(*report, nullptr)();
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::errorOccurred, process, [fail](QProcess::ProcessError error) {
    // Only a failed start never reaches finished().
    if (error == QProcess::FailedToStart) fail();
  });
  QObject::connect(process, &QProcess::finished, process,
                   [process, fail, report](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit || code != 0) return fail();
                     *report = nullptr;
                     process->deleteLater();
                   });
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  process->start(program_, {QUrl(ToQString(url), QUrl::TolerantMode).toString(QUrl::FullyEncoded)});
}

}  // namespace lumbrix
