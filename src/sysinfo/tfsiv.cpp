/*
 * Runs the embedded tool on a worker thread while a nested event loop keeps the window responsive,
 * then normalises its report into siv_temp, which every lookup method reads. button1Click prepares
 * the run, publishes it to the worker through currentRun_, waits for the thread, collects the
 * report and normalises it. A guard on running_ and a BusyState object bracket the run, so the
 * flag, cursor and menu are restored on every exit, including exceptions. The lookups forward to
 * the free functions with siv_temp and facts_.
 */
#include "sysinfo/tfsiv.h"

#include <QEventLoop>
#include <QThread>

#include "sysinfo/embedded_tool.h"
#include "sysinfo/lookups.h"
#include "sysinfo/os_description.h"
#include "sysinfo/report_normaliser.h"

namespace lumbrix {

// Emplacing replaces any BusyCursor already held with a fresh one; resetting destroys it.
void SivBusyHost::SetBusyCursor(bool busy) {
  if (busy)
    cursor_.emplace(Qt::WaitCursor);
  else
    cursor_.reset();
}

namespace {

// Cursor and menu for the length of a run, whatever happens inside it.
class BusyState {
public:
  // Without a host, the private CursorOnly still shows the hourglass but has no menu to disable.
  explicit BusyState(SivBusyHost* host) : host_(host) {
    if (host_) {
      host_->SetBusyCursor(true);
      host_->SetMainMenuEnabled(false);
    } else {
      fallback_.SetBusyCursor(true);
    }
  }
  // Undoes, on the same object, exactly what the constructor did.
  ~BusyState() {
    if (host_) {
      host_->SetBusyCursor(false);
      host_->SetMainMenuEnabled(true);
    } else {
      fallback_.SetBusyCursor(false);
    }
  }
  // A copy would end the busy state twice.
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

private:
  // Keeps SivBusyHost's default cursor behaviour and ignores menu calls.
  struct CursorOnly : SivBusyHost {
    void SetMainMenuEnabled(bool) override {}
  };
  SivBusyHost* host_;
  CursorOnly fallback_;
};

}  // namespace

// The defaults are the embedded tool, NoWindowProbe, the default folder options and Linux facts
// below "/".
TFSIV::TFSIV(QObject* parent)
    : QObject(parent),
      toolData_(EmbeddedToolData()),
      probe_(NoWindowProbe),
      folderOptions_(DefaultToolFolderOptions()),
      facts_(std::make_shared<LinuxSystemFacts>()) {}

TFSIV::~TFSIV() = default;

void TFSIV::button1Click() {
  // A second click delivered through the nested event loop returns here.
  if (running_) return;
  running_ = true;
  // Clears running_ on every exit, including when Prepare throws.
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } runningGuard{running_};
  // Declared after the guard, so it is destroyed first: the busy state ends before running_ is
  // cleared.
  BusyState busy(host_);

  siv_temp.clear();
  ToolRun run(toolData_, folderOptions_);
  run.Prepare();  // a write error leaves here; the run removes what it wrote
  ReportBaseName = run.ReportBaseName();

  // Points at a stack object; it is reset only after the worker has been joined, before run leaves
  // scope.
  currentRun_ = &run;
  stop_ = false;
  QThread* worker = QThread::create([this] { SivThreadExecute(); });
  QEventLoop loop;
  QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  worker->start(QThread::LowPriority);
  // The nested loop is skipped when the worker has already ended.
  if (!worker->isFinished()) loop.exec();
  // The loop also ends when the application quits: the worker must not outlive this frame.
  if (!worker->isFinished()) stop_ = true;
  // Blocks until the worker ends; stop_, which Execute sees through a pointer, asks it to end
  // early.
  worker->wait();
  // The thread from QThread::create has no parent, so it is deleted here.
  delete worker;
  currentRun_ = nullptr;

  // Runs only after the worker has ended, so Finish never overlaps Execute.
  siv_temp = run.Finish();
  // The summary shows placeholders; the reason goes to stderr only.
  if (const std::string problem = run.Problem(); !problem.empty() && !stop_) qWarning("%s", problem.c_str());
  // Fewer than three raw lines leave siv_temp empty.
  siv_temp = NormaliseReport(siv_temp);
}

void TFSIV::SivThreadExecute() {
  // Errors of the worker are dropped; the main thread goes on with whatever report exists.
  try {
    // currentRun_ was set before the thread started and stays valid until it is joined.
    if (currentRun_) currentRun_->Execute(probe_, &stop_);
  } catch (...) {
  }
}

std::string TFSIV::GetSystemKind() const { return lumbrix::GetSystemKind(siv_temp, *facts_); }
std::string TFSIV::GetProcessorName() const { return lumbrix::GetProcessorName(siv_temp); }
std::string TFSIV::GetCoreVoltage() const { return lumbrix::GetCoreVoltage(siv_temp); }
std::string TFSIV::GetCoreSpeed() const { return lumbrix::GetCoreSpeed(siv_temp); }
// The one lookup that can throw, a ConversionError.
std::string TFSIV::GetTurboSpeed() const { return lumbrix::GetTurboSpeed(siv_temp); }
std::string TFSIV::GetFsbClock() const { return lumbrix::GetFsbClock(siv_temp); }
std::string TFSIV::GetUncoreFrequency() const { return lumbrix::GetUncoreFrequency(siv_temp); }
std::string TFSIV::GetChipset() const { return lumbrix::GetChipset(siv_temp); }
std::string TFSIV::GetBoardModel() const { return lumbrix::GetBoardModel(siv_temp); }
std::string TFSIV::GetBoardVendor() const { return lumbrix::GetBoardVendor(siv_temp); }
std::string TFSIV::GetBiosVersion() const { return lumbrix::GetBiosVersion(siv_temp); }
std::string TFSIV::GetGpuName() const { return lumbrix::GetGpuName(siv_temp); }
std::string TFSIV::GetGpuCoreClock() const { return lumbrix::GetGpuCoreClock(siv_temp); }
std::string TFSIV::GetGpuMemoryClock() const { return lumbrix::GetGpuMemoryClock(siv_temp); }
std::string TFSIV::GetGpuShaderClock() const { return lumbrix::GetGpuShaderClock(siv_temp); }
std::string TFSIV::GetGpuMemorySize() const { return lumbrix::GetGpuMemorySize(siv_temp); }
std::string TFSIV::GetGpuMemoryBusWidth() const { return lumbrix::GetGpuMemoryBusWidth(siv_temp); }
std::string TFSIV::GetGpuMemoryType() const { return lumbrix::GetGpuMemoryType(siv_temp); }
std::string TFSIV::GetGpuEffectiveMemoryClock() const { return lumbrix::GetGpuEffectiveMemoryClock(siv_temp); }
std::string TFSIV::GetDisplayDriver() const { return lumbrix::GetDisplayDriver(siv_temp, *facts_); }
std::string TFSIV::GetMemorySize() const { return lumbrix::GetMemorySize(siv_temp); }
std::string TFSIV::GetMemoryBandwidth() const { return lumbrix::GetMemoryBandwidth(siv_temp); }
std::string TFSIV::GetMemoryType() const { return lumbrix::GetMemoryType(siv_temp); }
std::string TFSIV::GetMemoryFrequency() const { return lumbrix::GetMemoryFrequency(siv_temp); }
std::string TFSIV::GetMemoryRatio() const { return lumbrix::GetMemoryRatio(siv_temp); }
std::string TFSIV::GetMemoryTimings() const { return lumbrix::GetMemoryTimings(siv_temp); }
std::string TFSIV::GetMemoryChannels() const { return lumbrix::GetMemoryChannels(siv_temp); }

// Uses this report's system kind and throws as IsWow64 does.
std::string TFSIV::BuildOsDescription() const { return lumbrix::BuildOsDescription(*facts_, GetSystemKind()); }

}  // namespace lumbrix
