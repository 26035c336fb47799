// The main window's side of results beyond the score: each finished level is
// analysed and handed to the keeper; "Result details…" shows it, "Share
// result…" sends it to a results server.
#include <QDateTime>
#include <QJsonDocument>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

#include "app/bench_panel.h"
#include "app/main_texts.h"
#include "app/main_window.h"
#include "app/result_details.h"
#include "base/cp1252.h"
#include "base/text.h"
#include "online/online_settings.h"
#include "online/share_dialog.h"
#include "results/result_json.h"
#include "results/result_keeper.h"
#include "sysinfo/machine_facts.h"
#include "sysinfo/tfsiv.h"

namespace lumbrix {

std::vector<MachineFact> TMain::MachineFacts() {
  // Without the tool a result is kept with no machine facts.
  if (!FSIV) return {};
  return MachineFactValues(LookUpMachineFacts(FSIV->siv_temp, FSIV->Facts()));
}

ResultKeeper& TMain::Keeper() {
  // The keeper is made on first use from historyFile_, so that file must be set before any level
  // finishes; later calls reuse the same keeper.
  if (!keeper_) {
    ResultKeeper::Options options;
    options.file = historyFile_;
    keeper_ = std::make_unique<ResultKeeper>(options);
  }
  return *keeper_;
}

void TMain::StoreLevelResult(const LevelResult& level) {
  QScreen* screen = Panel5->screen();
  // Without a screen the refresh rate is recorded as 0.
  ResultRecord r = MakeResultRecord(level, screen ? screen->refreshRate() : 0.0);
  // The record gets its facts and the priority label's text, trimmed and turned from Windows-1252
  // into UTF-8, before it is kept, so the history stores them too.
  ResultKeeper::Complete(r, MachineFacts(), Cp1252ToUtf8(Trim(Text(pir))));
  // The result on screen never depends on the history: a failure only leaves a note.
  const KeepOutcome kept = Keeper().Keep(r);
  r.historyId = kept.id;
  lastTicket_ = kept.ticket;
  historyMessage_ = kept.message;
  lastResult_ = std::move(r);
  // Both entries open whether or not keeping worked, since they use lastResult_, not the history.
  ResultDetails1->setEnabled(true);
  ShareResult1->setEnabled(true);
  AfterKeeping();
}

void TMain::RetryHeldResults() {
  // Runs from the retry timer; with no keeper or nothing held there is nothing to try.
  if (!keeper_ || keeper_->Held() == 0) return;
  const RetryOutcome retry = keeper_->Retry();
  for (const auto& [ticket, id] : retry.stored)
    if (lastResult_ && ticket == lastTicket_) lastResult_->historyId = id;
  historyMessage_ = retry.message;
  AfterKeeping();
}

// A held result is tried again every few seconds: waiting longer on the
// window's own thread would freeze it.
void TMain::AfterKeeping() {
  if (!historyMessage_.empty()) qWarning("%s", historyMessage_.c_str());
  // The timer is made once, restarted every 10 s while anything is held, and stopped once nothing
  // is, so retries end by themselves.
  if (keeper_ && keeper_->Held() > 0) {
    if (!historyRetry_) {
      historyRetry_ = new QTimer(this);
      historyRetry_->setObjectName(QStringLiteral("historyRetry"));
      historyRetry_->setInterval(10000);
      connect(historyRetry_, &QTimer::timeout, this, &TMain::RetryHeldResults);
    }
    historyRetry_->start();
  } else if (historyRetry_) {
    historyRetry_->stop();
  }
  // An open details dialog is refreshed so it shows the new message or id.
  if (details_ && details_->isVisible()) RefreshResultDetails();
}

void TMain::RefreshResultDetails() {
  if (!details_ || !lastResult_) return;
  std::string readError;
  const std::vector<HistoryEntry> recent =
      Keeper().Recent(10, lastResult_->level, lastResult_->machineHash, readError);
  details_->ShowResult(*lastResult_, recent, historyMessage_.empty() ? readError : historyMessage_);
}

void TMain::ResultDetails1Click() {
  if (!lastResult_) return;
  // The dialog is made on the first click and reused; raise and activateWindow bring an open one
  // to the front.
  if (!details_) details_ = new ResultDetailsDialog(this);
  RefreshResultDetails();
  details_->show();
  details_->raise();
  details_->activateWindow();
}

void TMain::ShareResult1Click() {
  if (!lastResult_) return;
  if (!share_) {
    // The handler is connected once, when the dialog is first made, and records each share in the
    // history beside its result.
    share_ = new ShareDialog(this, shareOpener_);
    connect(share_, &ShareDialog::Shared, this,
            [this](const ShareOutcome& outcome, const std::string& server, qint64 historyId) {
              if (historyId == 0) return;  // held, not in the history yet
              SharedResult share{server, outcome.id, outcome.pageUrl, outcome.deleteKey,
                                 QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()};
              std::string message;
              if (!Keeper().KeepShare(historyId, share, message)) qWarning("%s", message.c_str());
            });
  }
  const std::string settingsFile = SettingsFile().string();
  // May be null when the variable is not set; ChooseShareTarget gets it as it is.
  const char* token = std::getenv(kResultsTokenVariable);
  share_->Offer(QJsonDocument(RecordToJson(*lastResult_)).toJson(QJsonDocument::Indented).toStdString(),
                lastResult_->historyId, ChooseShareTarget(std::nullopt, LoadOnlineSettings(SettingsFile()), token, settingsFile), settingsFile);
  share_->show();
  share_->raise();
  share_->activateWindow();
}

}  // namespace lumbrix
