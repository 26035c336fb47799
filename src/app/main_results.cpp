// The main window's side of results beyond the score: each finished level is
// analysed and stored in the history; "Result details…" shows it.
#include <QDateTime>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

#include "app/bench_panel.h"
#include "app/main_texts.h"
#include "app/main_window.h"
#include "app/result_details.h"
#include "base/cp1252.h"
#include "base/text.h"
#include "results/result_history.h"
#include "results/result_json.h"
#include "sysinfo/machine_facts.h"
#include "sysinfo/tfsiv.h"

namespace lumbrix {

std::vector<MachineFact> TMain::MachineFacts() {
  if (!FSIV) return {};
  return MachineFactValues(LookUpMachineFacts(FSIV->siv_temp, FSIV->Facts()));
}

void TMain::StoreLevelResult(const LevelResult& level) {
  QScreen* screen = Panel5->screen();
  ResultRecord r = MakeResultRecord(level, screen ? screen->refreshRate() : 0.0);
  r.timeUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  r.machine = MachineFacts();
  r.priority = Cp1252ToUtf8(Trim(Text(pir)));
  r.programVersion = Cp1252ToUtf8(kVersionText);
  r.machineHash = ThisMachineHash();

  // The result on screen never depends on the history: a failure only leaves a note.
  HistoryError error;
  const std::filesystem::path file =
      historyFile_.empty() ? HistoryPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")) : historyFile_;
  if (file.empty()) error = {HistoryErrorKind::CannotOpen, "No home folder is known to keep the result history in."};
  else if (!history_ || history_->File() != file) history_ = ResultHistory::Open(file, error);
  if (history_ && !error) {
    r.historyId = history_->Store(r, error);
  }
  historyMessage_.clear();
  if (error) {
    historyMessage_ = error.message + " This result is not in the history; it can still be saved as a picture.";
    qWarning("%s", historyMessage_.c_str());
    history_.reset();  // opened afresh next time: the file may have been mended
  }
  lastResult_ = std::move(r);
  ResultDetails1->setEnabled(true);
  if (details_ && details_->isVisible()) RefreshResultDetails();
}

void TMain::RefreshResultDetails() {
  if (!details_ || !lastResult_) return;
  std::vector<HistoryEntry> recent;
  std::string message = historyMessage_;
  if (history_) {
    HistoryError error;
    recent = history_->List(10, error, lastResult_->level, lastResult_->machineHash);
    if (error) message = error.message;
  }
  details_->ShowResult(*lastResult_, recent, message);
}

void TMain::ResultDetails1Click() {
  if (!lastResult_) return;
  if (!details_) details_ = new ResultDetailsDialog(this);
  RefreshResultDetails();
  details_->show();
  details_->raise();
  details_->activateWindow();
}

}  // namespace lumbrix
