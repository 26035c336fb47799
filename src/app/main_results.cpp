// The main window's side of results beyond the score: each finished level is
// analysed and stored in the history; "Result details…" shows it.
#include <QDateTime>
#include <QScreen>
#include <QSysInfo>
#include <QWidget>
#include <cstdlib>

#include "app/bench_panel.h"
#include "app/main_texts.h"
#include "app/main_window.h"
#include "app/result_details.h"
#include "base/cp1252.h"
#include "base/text.h"
#include "results/result_history.h"

namespace lumbrix {

namespace {

std::string MachineKey() {
  const QByteArray id = QSysInfo::machineUniqueId();
  return id.isEmpty() ? QSysInfo::machineHostName().toStdString() : id.toStdString();
}

}  // namespace

std::vector<Fact> TMain::SummaryFacts() {
  std::vector<Fact> facts;
  const auto add = [&](const char* name, const std::string& cp1252) { facts.push_back({name, Cp1252ToUtf8(cp1252)}); };
  add("cpu", Text(cpu));
  add("os", Text(os));
  add("drv", Text(drv));
  add("memory", Text(memory));
  add("mboard", Text(mboard));
  const LookupTexts l = OnlineLookups();
  add("processorName", l.processorName);
  add("coreSpeed", l.coreSpeed);
  add("coreVoltage", l.coreVoltage);
  add("uncoreFrequency", l.uncoreFrequency);
  add("systemKind", l.systemKind);
  add("boardModel", l.boardModel);
  add("boardVendor", l.boardVendor);
  add("biosVersion", l.biosVersion);
  add("fsbClock", l.fsbClock);
  add("chipset", l.chipset);
  add("memoryType", l.memoryType);
  add("memoryRatio", l.memoryRatio);
  add("memoryFrequency", l.memoryFrequency);
  add("memoryTimings", l.memoryTimings);
  add("memoryChannels", l.memoryChannels);
  add("memorySize", l.memorySize);
  add("memoryBandwidth", l.memoryBandwidth);
  add("windowsName", l.windowsName);
  add("isWow64", l.isWow64 ? "1" : "0");
  return facts;
}

void TMain::StoreLevelResult(const FinishedLevel& level) {
  QScreen* screen = Panel5->screen();
  LevelRecord r = MakeLevelRecord(level.outcome, *level.frames, screen ? screen->refreshRate() : 0.0);
  r.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  r.facts = SummaryFacts();
  r.priority = Cp1252ToUtf8(Trim(Text(pir)));
  r.programVersion = Cp1252ToUtf8(kVersionText);
  r.machine = MachineKey();

  // The result on screen never depends on the history: a failure only leaves a note.
  HistoryError error;
  const std::filesystem::path file =
      historyFile_.empty() ? HistoryPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")) : historyFile_;
  if (file.empty()) error = {HistoryErrorKind::CannotOpen, "No home folder is known to keep the result history in."};
  else if (!history_ || history_->File() != file) history_ = ResultHistory::Open(file, error);
  if (history_ && !error) {
    if (const auto id = history_->Store(r, error)) r.id = *id;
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
    recent = history_->List(10, error, lastResult_->level, lastResult_->machine);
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
