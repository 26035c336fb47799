#include "app/result_details.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "bench/levels.h"
#include "base/text.h"
#include "results/load_curve_plot.h"

namespace lumbrix {

namespace {

QString Number(double v, int decimals) { return QString::fromStdString(FormatFixed(v, decimals)); }
QString U(const std::string& utf8) { return QString::fromStdString(utf8); }

QTableWidget* MakeTable(QWidget* parent, const char* name, const QStringList& headers) {
  auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setHorizontalHeaderLabels(headers);
  t->verticalHeader()->setVisible(false);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionMode(QAbstractItemView::NoSelection);
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

void SetRow(QTableWidget* t, int row, const QStringList& cells, bool bold = false) {
  for (int c = 0; c < cells.size(); ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (bold) {
      QFont f = item->font();
      f.setBold(true);
      item->setFont(f);
    }
    t->setItem(row, c, item);
  }
}

}  // namespace

LoadCurveView::LoadCurveView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LoadCurve"));
  setMinimumSize(320, 200);
}

void LoadCurveView::SetCurve(std::vector<LoadPoint> points, std::optional<LoadFit> fit) {
  points_ = std::move(points);
  fit_ = fit;
  update();
}

void LoadCurveView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintLoadCurve(p, QRectF(rect()), points_, fit_);
}

int BestEntryIndex(const std::vector<HistoryEntry>& entries) {
  int best = -1;
  for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i)
    if (best < 0 || entries[i].scoreFps > entries[best].scoreFps) best = i;
  return best;
}

ResultDetailsDialog::ResultDetailsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ResultDetails"));
  setWindowTitle(QStringLiteral("Result details"));
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  Heading = new QLabel(this);
  Heading->setObjectName(QStringLiteral("Heading"));
  QFont bold = Heading->font();
  bold.setBold(true);
  Heading->setFont(bold);
  Flags = new QLabel(this);
  Flags->setObjectName(QStringLiteral("Flags"));
  Flags->setWordWrap(true);
  Runs = MakeTable(this, "Runs", {QStringLiteral("Run"), QStringLiteral("Polygons"), QStringLiteral("FPS"),
                                  QStringLiteral("1 % low"), QStringLiteral("Longest frame")});
  Curve = new LoadCurveView(this);
  auto* recentTitle = new QLabel(QStringLiteral("Last results of this machine at this level"), this);
  recentTitle->setFont(bold);
  Recent = MakeTable(this, "Recent", {QStringLiteral("Time (UTC)"), QStringLiteral("Score"), QString()});
  HistoryNote = new QLabel(this);
  HistoryNote->setObjectName(QStringLiteral("HistoryNote"));
  HistoryNote->setWordWrap(true);
  for (QWidget* w : std::initializer_list<QWidget*>{Heading, Flags, Runs, Curve, recentTitle, Recent, HistoryNote})
    layout->addWidget(w);
  layout->setStretchFactor(Curve, 2);
  resize(480, 760);
}

void ResultDetailsDialog::ShowResult(const ResultRecord& r, const std::vector<HistoryEntry>& recent,
                                     const std::string& historyMessage) {
  Heading->setText(U(r.level) + QStringLiteral(": ") + U(ScoreFpsText(r)) + QStringLiteral(" FPS/sec.") +
                   (r.failed ? QStringLiteral(" (*)") : QString()) + QStringLiteral("   ") + U(r.timeUtc) +
                   (CanvasSizeNote(r.canvas).empty() ? QString() : QStringLiteral("\n") + U(CanvasSizeNote(r.canvas))));
  QStringList flags;
  for (const ResultFlag& f : r.flags) flags << U(f.title) + QStringLiteral(": ") + U(f.text);
  Flags->setText(flags.isEmpty() ? QStringLiteral("No flags: nothing known that bends this score.")
                                 : flags.join(QLatin1Char('\n')));

  Runs->setRowCount(static_cast<int>(r.runs.size()));
  for (int i = 0; i < static_cast<int>(r.runs.size()); ++i) {
    const RunResult& run = r.runs[static_cast<std::size_t>(i)];
    const bool observed = run.stats.frames > 0;
    SetRow(Runs, i,
           {QString::number(i + 1), QString::number(static_cast<long long>(Polygons(run.complexity))), Number(RunLineFps(run), 1),
            observed ? Number(run.stats.low1Fps, 1) : QStringLiteral("-"),
            observed ? Number(run.stats.longestFrameMs, 1) + QStringLiteral(" ms") : QStringLiteral("-")});
  }
  const auto points = LoadPoints(r.runs);
  Curve->SetCurve(points, FitLoadCurve(points));

  const int best = BestEntryIndex(recent);
  Recent->setRowCount(static_cast<int>(recent.size()));
  for (int i = 0; i < static_cast<int>(recent.size()); ++i) {
    const HistoryEntry& e = recent[static_cast<std::size_t>(i)];
    QStringList marks;
    if (i == best) marks << QStringLiteral("\u2605 best");
    if (r.historyId && e.id == *r.historyId) marks << QStringLiteral("this result");
    SetRow(Recent, i,
           {U(e.timeUtc), U(FormatFixed(e.scoreFps, 1)) + (e.failed ? QStringLiteral(" (*)") : QString()), marks.join(QStringLiteral(", "))},
           i == best);
  }
  HistoryNote->setText(U(historyMessage));
  HistoryNote->setVisible(!historyMessage.empty());
}

}  // namespace lumbrix
