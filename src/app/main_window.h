#pragma once
// TMain: the one visible window. Controls carry the names other code knows
// them by (member and objectName alike); texts are 8-bit at the edges.
#include <QMainWindow>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/main_texts.h"
#include "bench/bench_view.h"
#include "online/online_window.h"
#include "platform/settings_file.h"
#include "platform/clocks.h"
#include "platform/cpu_load.h"
#include "results/level_record.h"
#include "sysinfo/tfsiv.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace lumbrix {

class BenchPanel;
class DetailLabel;
class FrameObserver;
class FrameTimeRecorder;
class LevelRun;
class ResultDetailsDialog;
class ShareDialog;
class ResultKeeper;
class Tf_opengl_romb2;
class UrlLabel;

class TMain : public QMainWindow, public BenchView, public SivBusyHost, public OnlineMainWindow {
  Q_OBJECT
public:
  // settingsFolder: where "Lumbrix2_preview.cfg" lives; empty means where
  // SettingsFilePath finds it. Tests pass a temporary folder.
  explicit TMain(std::filesystem::path settingsFolder = {}, QWidget* parent = nullptr);
  ~TMain() override;

  // The creation handler: size, settings, priority, status bar, show, reset.
  // main() runs it once the event loop is up; tests call it directly.
  void FormCreate();

  // Enables or disables the six top-level menu entries (sub-items untouched).
  // Also what the system-information form calls around its tool run.
  void SetMainMenuEnabled(bool enabled) override;
  // 0 here: no Windows version applies.
  static int GetWindowsVersionCode();

  // The settings file whose values apply, and where a save goes.
  std::filesystem::path SettingsFile() const;
  SettingsFileChoice SettingsFiles() const;
  // Text of a status-bar panel (0 version, 1 date of the last reset, 2 the
  // link panel, which has no text of its own, 3 the fixed text).
  std::string StatusPanelText(int index) const;
  std::optional<PriorityChoice> CheckedPriority() const;

  // 8-bit text of any label of this window.
  static std::string Text(const QLabel* label);
  static void SetText(QLabel* label, std::string_view text);

  // The tick clock benchmark forms pace themselves by (tests drive a fake one).
  void SetBenchClock(TickClock& clock) { benchClock_ = &clock; }
  // False under Wayland: a client neither learns nor chooses its window's place.
  static bool ClientPlacesWindows();
  // The stopwatch that times a level (tests hand in a fake one).
  void SetStopwatch(Stopwatch& stopwatch) { HPCounter = &stopwatch; }
  // Told of every frame step and run end of the levels that follow.
  void SetFrameObserver(FrameObserver* observer) { frameObserver_ = observer; }
  // Where finished levels are kept; empty: $XDG_DATA_HOME/lumbrix2/results.sqlite.
  void SetHistoryFile(std::filesystem::path file) { historyFile_ = std::move(file); }
  // The last finished level as the history keeps it; none after a reset.
  const std::optional<ResultRecord>& LastResult() const { return lastResult_; }
  // Why the last result is not in the history yet, or that the history file
  // was replaced; empty when there is nothing to say.
  const std::string& HistoryMessage() const { return historyMessage_; }
  // Stores the results the history refused before; a timer does it while any are held.
  void RetryHeldResults();
  ResultDetailsDialog* ResultDetails() const { return details_; }
  ShareDialog* ShareResult() const { return share_; }
  // How the share dialog's link reaches the browser; tests watch it.
  void SetShareOpener(UrlOpener opener) { shareOpener_ = std::move(opener); }
  // The form of the level that is running; nullptr between levels.
  Tf_opengl_romb2* BenchForm() const;
  bool Running() const { return running_; }

  // BenchView: the benchmark form reaches the window only through these.
  QWidget* RenderPanel() override;
  void SetProgressMax(int max) override;
  int ProgressPosition() const override;
  void SetProgressPosition(int position) override;
  void SetDetailText(const std::string& text) override;
  void ProcessEvents() override;

  // OnlineMainWindow: what the submit, load and quick-compare flows read and write.
  QWidget* OwnerWidget() override { return this; }
  MainWindowTexts OnlineTexts() const override;
  LookupTexts OnlineLookups() override;
  QImage CaptureOnlineWindow() override;
  bool SiteSubmittedFlag() const override { return SiteSubmitted; }
  void SetSiteSubmittedFlag(bool submitted) override { SiteSubmitted = submitted; }
  void SetHwbotLinkText(const std::string& link) override { HwbotLink = link; }
  bool SavedMarkVisible() const override;
  void ShowSavedMark() override;
  void ApplyDisplayRecord(const DisplayRecord& record) override;
  void RunReset() override;
  // Settings of the online entries, from this window's settings file.
  OnlineServices Services() const;

  // Summary band (Panel4).
  QWidget* Panel4 = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* cpu = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* os = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* drv = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* memory = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* pir = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* mboard = nullptr;
  QLabel* saved = nullptr;
  QFrame* Bevel3 = nullptr;
  // Level selector band (JvPanel1).
  QWidget* JvPanel1 = nullptr;
  QComboBox* GCSets = nullptr;
  QPushButton* Button5 = nullptr;  // Start
  QPushButton* Button6 = nullptr;  // Break, under Start
  QLabel* Label2 = nullptr;        // bench time
  QLabel* Label1 = nullptr;        // display time
  QPushButton* Button1 = nullptr;  // hidden: the reset routine
  // Result area.
  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  QFrame* Panel7 = nullptr;
  BenchPanel* Panel5 = nullptr;
  DetailLabel* det_res = nullptr;
  QLabel* result1 = nullptr;
  QWidget* Panel3 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QStatusBar* StatusBar = nullptr;
  QLabel* StatusPanels[4] = {};    // panel 2 holds acURLLabel1
  UrlLabel* acURLLabel1 = nullptr;

  // Main menu: top-level entries in menu order (Submit1 has no sub-items).
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Options1 = nullptr;
  QAction* Submit1 = nullptr;
  QMenu* Screenshot1 = nullptr;
  QMenu* Comparison1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* Reset1 = nullptr;
  QAction* N3 = nullptr;
  QAction* Load1 = nullptr;
  QAction* N5 = nullptr;
  QAction* ResultDetails1 = nullptr;
  QAction* ShareResult1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* N2 = nullptr;
  QAction* PriorityLOW1 = nullptr;
  QAction* PriorityNORMAL1 = nullptr;
  QAction* PriorityHIGH1 = nullptr;
  QAction* ScreentoClipboard1 = nullptr;
  QAction* File2 = nullptr;
  QAction* SubmitONLINEandgetlink1 = nullptr;
  QAction* Compareonlineresults1 = nullptr;
  QAction* latency = nullptr;
  QAction* N6 = nullptr;
  QAction* qcompare1 = nullptr;
  QAction* FAQ1 = nullptr;
  QAction* Feedback1 = nullptr;
  QAction* Forum1 = nullptr;
  QAction* N4 = nullptr;
  QAction* VisitKorvathswebsite1 = nullptr;
  QAction* N1 = nullptr;
  QAction* About1 = nullptr;

  // The one system-information form; made by FormCreate, lives as long as the window.
  std::unique_ptr<TFSIV> FSIV;

  // State beyond the controls.
  bool BreakRequested = false;
  std::string HwbotLink;
  bool SiteSubmitted = false;
  std::string JvOpenDialog_InitialDir;

public slots:
  void Button1Click();  // the reset routine
  void Reset1Click();
  void Exit1Click();
  void PriorityLOW1Click();
  void PriorityNORMAL1Click();
  void PriorityHIGH1Click();
  // Run driver.
  void Button5Click();
  void Button6Click();
  void GCSetsChange();
  // Screenshots, help, comparisons, About.
  void ScreentoClipboard1Click();
  void File2Click();
  void Compareonlineresults1Click();
  void latencyClick();
  void FAQ1Click();
  void Feedback1Click();
  void Forum1Click();
  void VisitKorvathswebsite1Click();
  void About1Click();
  // Hidden entries of this version.
  void Load1Click();
  void Submit1Click();
  void SubmitONLINEandgetlink1Click();
  void qcompare1Click();
  // Beyond the score: per-run figures, flags, load curve, history.
  void ResultDetails1Click();
  // The last result to a results server.
  void ShareResult1Click();

protected:
  // Fills cpu, memory, drv, mboard and os (step 11 of the reset routine).
  // Virtual so tests can watch the window while it runs.
  virtual void RefreshSystemSummary();
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

private:
  class BusyState;
  friend class BusyState;
  class RunningState;
  friend class RunningState;

  static constexpr int kOuterWidth = 395;
  static constexpr int kOuterHeight = 440;

  void BuildSummaryBand(QWidget* parent);
  void BuildSelectorBand(QWidget* parent);
  void BuildResultArea(QWidget* central);
  void BuildStatusBar();
  void BuildMenu();
  void SetCheckedPriority(PriorityChoice choice);
  void ApplyCheckedPriority();
  void ApplyPriority(PriorityChoice choice);
  void ChoosePriority(PriorityChoice choice);
  void RestoreSettings();
  void SaveSettings();
  void PlaceWindow();
  void FitOuterSize();
  int ScreenPpi() const;
  void KeepLastFrame();
  void StoreLevelResult(const LevelResult& level);
  ResultKeeper& Keeper();
  void AfterKeeping();
  std::vector<MachineFact> MachineFacts();
  void RefreshResultDetails();

  std::filesystem::path settingsFolder_;
  std::optional<QPoint> restoredPosition_;
  bool formCreated_ = false;
  bool settingsSaved_ = false;
  bool fitting_ = false;
  SteadyStopwatch steadyStopwatch_;
  Stopwatch* HPCounter = &steadyStopwatch_;
  TickClock* benchClock_;
  FrameObserver* frameObserver_ = nullptr;
  std::unique_ptr<LevelRun> levelRun_;
  SteadyStopwatch frameStopwatch_;
  ProcCpuSampler cpuSampler_;
  std::filesystem::path historyFile_;
  std::unique_ptr<ResultKeeper> keeper_;
  QTimer* historyRetry_ = nullptr;
  std::uint64_t lastTicket_ = 0;  // the keeper's name for lastResult_
  std::optional<ResultRecord> lastResult_;
  std::string historyMessage_;
  ResultDetailsDialog* details_ = nullptr;
  ShareDialog* share_ = nullptr;
  UrlOpener shareOpener_;
  bool running_ = false;
  int chosenLevel_ = 0;
};

}  // namespace lumbrix
