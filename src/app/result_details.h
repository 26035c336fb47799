#pragma once
// "Result details": a non-modal window beside the main window with what the
// score line does not say: per-run figures, flags, the load curve and the
// last results of this machine from the history, the best one marked.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "results/level_record.h"
#include "results/result_history.h"

class QLabel;
class QTableWidget;

namespace lumbrix {

class LoadCurveView final : public QWidget {
public:
  explicit LoadCurveView(QWidget* parent = nullptr);
  void SetCurve(std::vector<LoadPoint> points, std::optional<LoadFit> fit);
  int PointCount() const { return static_cast<int>(points_.size()); }
  QSize sizeHint() const override { return {420, 260}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::vector<LoadPoint> points_;
  std::optional<LoadFit> fit_;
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
  QLabel* Flags = nullptr;
  QTableWidget* Runs = nullptr;
  LoadCurveView* Curve = nullptr;
  QTableWidget* Recent = nullptr;
  QLabel* HistoryNote = nullptr;
};

// The entry with the highest score (the oldest of equals); -1 for none.
int BestEntryIndex(const std::vector<HistoryEntry>& entries);

}  // namespace lumbrix
