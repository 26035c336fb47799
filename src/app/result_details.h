#pragma once
// "Result details": a non-modal window beside the main window with what the
// score line does not say: every stored per-run statistic, flags, the load
// curve and its fit, and the last results of this machine from the history,
// the best finished one marked.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "results/level_record.h"
#include "results/load_curve_plot.h"
#include "results/result_history.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace lumbrix {

class LoadCurveView final : public QWidget {
public:
  explicit LoadCurveView(QWidget* parent = nullptr);
  void SetCurve(LoadCurveChart chart);
  int PointCount() const { return static_cast<int>(chart_.points.size()); }
  QSize sizeHint() const override { return {420, 260}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  LoadCurveChart chart_;
};

class ResultDetailsDialog final : public QDialog {
  Q_OBJECT
public:
  explicit ResultDetailsDialog(QWidget* parent = nullptr);
  // recent: newest first, the record itself among them when it was stored;
  // historyMessage: why it was not (empty when it was).
  void ShowResult(const ResultRecord& record, const std::vector<HistoryEntry>& recent,
                  const std::string& historyMessage);

  QLabel* Heading = nullptr;
  QLabel* FailedNote = nullptr;  // what "(*)" means, while one is shown
  QLabel* Flags = nullptr;
  QTableWidget* Runs = nullptr;
  QLabel* RunsNote = nullptr;
  QLabel* Fit = nullptr;
  LoadCurveView* Curve = nullptr;
  QTableWidget* Recent = nullptr;
  QLabel* HistoryNote = nullptr;
  QPushButton* Close = nullptr;
};

// The finished entry with the highest score (the oldest of equals); -1 for
// none. A failed level scored fewer runs and is never the best.
int BestEntryIndex(const std::vector<HistoryEntry>& entries);

}  // namespace lumbrix
