#pragma once
// The hidden system-information form: runs the embedded tool on a worker
// thread while the window keeps handling events, and answers the lookups
// from the normalised report.
#include <QObject>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/text.h"
#include "qtsupport/busy_cursor.h"
#include "sysinfo/system_facts.h"
#include "sysinfo/tool_launcher.h"

namespace lumbrix {

// The main window's part of the busy state. TMain implements it.
class SivBusyHost {
public:
  virtual ~SivBusyHost() = default;
  virtual void SetMainMenuEnabled(bool enabled) = 0;
  // Default: the hourglass as the application's cursor while busy.
  virtual void SetBusyCursor(bool busy);

private:
  std::optional<BusyCursor> cursor_;
};

class TFSIV : public QObject {
  Q_OBJECT
public:
  explicit TFSIV(QObject* parent = nullptr);
  ~TFSIV() override;

  // Wiring and test seams; the defaults serve the program.
  void SetBusyHost(SivBusyHost* host) { host_ = host; }
  void SetToolData(ToolData data) { toolData_ = data; }  // default: the embedded tool
  void SetWindowProbe(WindowProbe probe) { probe_ = std::move(probe); }
  void SetToolFolderOptions(ToolFolderOptions options) { folderOptions_ = std::move(options); }
  void SetSystemFacts(std::shared_ptr<const SystemFacts> facts) { facts_ = std::move(facts); }
  const SystemFacts& Facts() const { return *facts_; }
  bool IsRunning() const { return running_; }

  // Raw report lines after loading, normalised lines after button1Click.
  TextLines siv_temp;
  // Base name of the current run's report (the tool adds ".txt").
  std::string ReportBaseName;

  // Lookups over siv_temp.
  std::string GetSystemKind() const;
  std::string GetProcessorName() const;
  std::string GetCoreVoltage() const;
  std::string GetCoreSpeed() const;
  std::string GetTurboSpeed() const;  // throws ConversionError, see lookups.h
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

  SivBusyHost* host_ = nullptr;
  ToolData toolData_;
  WindowProbe probe_;
  ToolFolderOptions folderOptions_;
  std::shared_ptr<const SystemFacts> facts_;
  ToolRun* currentRun_ = nullptr;
  std::atomic<bool> stop_{false};
  bool running_ = false;
};

}  // namespace lumbrix
