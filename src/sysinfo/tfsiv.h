#pragma once
// The hidden system-information form: runs the embedded tool on a worker
// thread while the window keeps handling events, and answers the lookups
// from the normalised report.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/text.h"
#include "sysinfo/summary.h"
#include "sysinfo/system_facts.h"
#include "sysinfo/tool_launcher.h"

namespace lumbrix {

// The main window's part of the busy state. TMain implements it.
class SivBusyHost {
public:
  virtual ~SivBusyHost() = default;
  virtual void SetMainMenuEnabled(bool enabled) = 0;
  // Default: the application's override cursor (hourglass while busy).
  virtual void SetBusyCursor(bool busy);
};

// 32-bit millisecond ticks that wrap around.
using TickSource = std::function<uint32_t()>;
uint32_t SystemTicks();

}  // namespace lumbrix

class TFSIV : public QObject {
  Q_OBJECT
public:
  explicit TFSIV(QObject* parent = nullptr);
  ~TFSIV() override;

  // Wiring and test seams; the defaults serve the program.
  void SetBusyHost(lumbrix::SivBusyHost* host) { host_ = host; }
  void SetToolData(lumbrix::ToolData data) { toolData_ = data; }  // default: the embedded tool
  void SetWindowProbe(lumbrix::WindowProbe probe) { probe_ = std::move(probe); }
  void SetToolFolderOptions(lumbrix::ToolFolderOptions options) { folderOptions_ = std::move(options); }
  void SetSystemFacts(std::shared_ptr<const lumbrix::SystemFacts> facts) { facts_ = std::move(facts); }
  const lumbrix::SystemFacts& Facts() const { return *facts_; }
  bool IsRunning() const { return running_; }

  // Raw report lines after loading, normalised lines after button1Click.
  lumbrix::TextLines siv_temp;
  // Base name of the current run's report (the tool adds ".txt").
  std::string ReportBaseName;

  // Waits while the application keeps handling events; elapsed time is the
  // unsigned 32-bit tick difference. Runs on the main thread.
  static void WaitTicks(int milliseconds, const lumbrix::TickSource& ticks = lumbrix::SystemTicks);

  // Lookups over siv_temp.
  std::string GetSystemKind() const;
  std::string GetProcessorName() const;
  std::string GetCoreVoltage() const;
  std::string GetCoreSpeed() const;
  std::string GetTurboSpeed() const;  // throws lumbrix::ConversionError, see lookups.h
  std::string GetFsbClock() const;
  std::string GetUncoreFrequency() const;
  std::string GetChipset() const;
  std::string GetBoardModel() const;
  std::string GetBoardVendor() const;
  std::string GetBiosVersion() const;
  std::string GetGpuName() const;
  std::string GetGpuCoreClock() const;
  std::string GetGpuMemoryClock() const;
  std::string GetGpuShaderClock() const;
  std::string GetGpuMemorySize() const;
  std::string GetGpuMemoryBusWidth() const;
  std::string GetGpuMemoryType() const;
  std::string GetGpuEffectiveMemoryClock() const;
  std::string GetDisplayDriver() const;
  std::string GetMemorySize() const;
  std::string GetMemoryBandwidth() const;
  std::string GetMemoryType() const;
  std::string GetMemoryFrequency() const;
  std::string GetMemoryRatio() const;
  std::string GetMemoryTimings() const;
  std::string GetMemoryChannels() const;

  // The summary band: cpu, memory, drv and mboard from the lookups, then os
  // (BuildOsDescription). Throws like BuildOsDescription, after the first four are set.
  void ComposeSummaryLabels(lumbrix::SummaryLabels& labels) const;
  // The OS label's text with this report's system kind. Throws std::runtime_error
  // ("Bad process handle") when the bitness cannot be told.
  std::string BuildOsDescription() const;

public slots:
  // Rebuilds siv_temp from a fresh run of the tool. The busy state (hourglass,
  // disabled main menu) always ends, also when writing the tool raises; the
  // error then reaches the caller. A call while a run is on returns at once.
  void button1Click();

private:
  // The worker thread's body.
  void SivThreadExecute();

  lumbrix::SivBusyHost* host_ = nullptr;
  lumbrix::ToolData toolData_;
  lumbrix::WindowProbe probe_;
  lumbrix::ToolFolderOptions folderOptions_;
  std::shared_ptr<const lumbrix::SystemFacts> facts_;
  lumbrix::ToolRun* currentRun_ = nullptr;
  std::atomic<bool> stop_{false};
  bool running_ = false;
};
