/*
 * Shows one finished result in a non-modal dialog: a heading with level, score, failure mark and
 * canvas note, the flags, a per-run table of frame statistics, the load-curve fit as text and as a
 * plot, and the recent results of the machine at that level. The constructor only lays out empty
 * widgets, and ShowResult fills all of them from a ResultRecord, the recent history entries and a
 * history message. ShowResult uses BestEntryIndex and LoadFitText as helpers. LoadCurveView keeps
 * the chart it is given and draws it with PaintLoadCurve on each paint.
 */
#include "app/result_details.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "bench/levels.h"
#include "bench/result_lines.h"
#include "base/text.h"
#include "results/load_curve_plot.h"

namespace lumbrix {

namespace {

// Numbers go through FormatFixed and then are read as UTF-8, like U below.
QString Number(double v, int decimals) { return QString::fromStdString(FormatFixed(v, decimals)); }
QString U(const std::string& utf8) { return QString::fromStdString(utf8); }

// The table is read-only with no selection and no row numbers; columns take their content width
// and the last one fills what is left.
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

// Column 0 is a label and stays left-aligned, while the other cells are right-aligned so numbers
// line up; bold marks every cell of the row.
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

// update() only schedules a repaint; paintEvent then draws the stored chart_.
void LoadCurveView::SetCurve(LoadCurveChart chart) {
  chart_ = std::move(chart);
  update();
}

void LoadCurveView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintLoadCurve(p, QRectF(rect()), chart_);
}

// Walks from last to first and takes a new best only on a strictly higher score, so on a tie the
// later index stays: scores 50, 60, 60 give 2. Failed entries never count, so an empty or
// all-failed list gives -1 and no row is marked.
int BestEntryIndex(const std::vector<HistoryEntry>& entries) {
  int best = -1;
  for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i)
    if (!entries[i].failed && (best < 0 || entries[i].scoreFps > entries[best].scoreFps)) best = i;
  return best;
}

// Exponent and its standard error get two decimals, r² gets three, and the point count is printed
// as is.
QString LoadFitText(const std::optional<LoadFit>& fit) {
  if (!fit) return QStringLiteral("Load curve: no fit (fewer than two runs with measured frame times).");
  return QStringLiteral(
             "Load curve: k = %1 \u00B1 %2, r\u00B2 = %3 over %4 runs, fitted as frame-time FPS \u221D triangles^\u2212k. "
             "The x axis counts the triangles one frame draws (2 \u00D7 complexity\u00B2), not the run lines' polygons "
             "(complexity \u00D7 1024). k near 1: frame time grows in step with the triangles drawn; near 0: a fixed "
             "cost per frame dominates; above 1: each triangle costs more as the torus grows.")
      .arg(Number(fit->exponent, 2), Number(fit->exponentStdErr, 2), Number(fit->r2, 3), QString::number(fit->points));
}

// The dialog is non-modal, and the Close button's rejected signal closes it.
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
  FailedNote = new QLabel(QStringLiteral("(*): ") + QString::fromLatin1(kFailedLevelNote), this);
  FailedNote->setObjectName(QStringLiteral("FailedNote"));
  FailedNote->setWordWrap(true);
  Flags = new QLabel(this);
  Flags->setObjectName(QStringLiteral("Flags"));
  Flags->setWordWrap(true);
  Runs = MakeTable(this, "Runs",
                   {QStringLiteral("Run"), QStringLiteral("Polygons"), QStringLiteral("Run-line\nFPS"),
                    QStringLiteral("Triangles\nper frame"), QStringLiteral("Frames\ntimed"),
                    QStringLiteral("Frame-time\nFPS"), QStringLiteral("Median\nframe"),
                    QStringLiteral("1 % low FPS\n(frames)"), QStringLiteral("0.1 % low FPS\n(frames)"),
                    QStringLiteral("Longest\nframe"), QStringLiteral("CV")});
  // The shared helper stretches the last column; for eleven narrow columns each keeps its content
  // width instead.
  Runs->horizontalHeader()->setStretchLastSection(false);
  RunsNote = new QLabel(
      QStringLiteral("Run-line FPS: the frames counted over the run's 7 nominal seconds, as the run lines and the "
                     "score count them. Frame-time FPS: the frames over their measured times; a second closes at "
                     "the first frame after 1000 ms, so on slow runs the two differ. A 1 % or 0.1 % low resting on "
                     "one frame is the longest frame. CV: standard deviation of the frame times over their mean."),
      this);
  RunsNote->setObjectName(QStringLiteral("RunsNote"));
  RunsNote->setWordWrap(true);
  Fit = new QLabel(this);
  Fit->setObjectName(QStringLiteral("Fit"));
  Fit->setWordWrap(true);
  Curve = new LoadCurveView(this);
  auto* recentTitle = new QLabel(QStringLiteral("Last results of this machine at this level"), this);
  recentTitle->setFont(bold);
  Recent = MakeTable(this, "Recent", {QStringLiteral("Time (UTC)"), QStringLiteral("Score"), QString()});
  HistoryNote = new QLabel(this);
  HistoryNote->setObjectName(QStringLiteral("HistoryNote"));
  HistoryNote->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  Close = buttons->button(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  for (QWidget* w : std::initializer_list<QWidget*>{Heading, FailedNote, Flags, Runs, RunsNote, Fit, Curve, recentTitle,
                                                    Recent, HistoryNote, buttons})
    layout->addWidget(w);
  // With factors 1:3:1, the plot takes most of any height beyond the minimums.
  layout->setStretchFactor(Runs, 1);
  layout->setStretchFactor(Curve, 3);
  layout->setStretchFactor(Recent, 1);
  resize(860, 900);
}

void ResultDetailsDialog::ShowResult(const ResultRecord& r, const std::vector<HistoryEntry>& recent,
                                     const std::string& historyMessage) {
  // The canvas note goes on a second line, only when CanvasSizeNote gives text.
  Heading->setText(U(r.level) + QStringLiteral(": ") + U(ScoreFpsText(r)) + QStringLiteral(" FPS/sec.") +
                   (r.failed ? QStringLiteral(" (*)") : QString()) + QStringLiteral("   ") + U(r.timeUtc) +
                   (CanvasSizeNote(r.canvas).empty() ? QString() : QStringLiteral("\n") + U(CanvasSizeNote(r.canvas))));
  QStringList flags;
  for (const ResultFlag& f : r.flags) flags << U(f.title) + QStringLiteral(": ") + U(f.text);
  // Each flag is on its own line as "title: text".
  Flags->setText(flags.isEmpty() ? QStringLiteral("No flags: nothing known that bends this score.")
                                 : flags.join(QLatin1Char('\n')));

  // Rows are resized to the run count before filling, so rows from an earlier result do not
  // linger.
  Runs->setRowCount(static_cast<int>(r.runs.size()));
  for (int i = 0; i < static_cast<int>(r.runs.size()); ++i) {
    const RunResult& run = r.runs[static_cast<std::size_t>(i)];
    const FrameStats& s = run.stats;
    // A run with no timed frames shows "-" in every frame-time column. Its run number, polygons,
    // run-line FPS, triangles and the zero frame count still show.
    const bool measured = s.frames > 0;
    const auto stat = [&](const QString& text) { return measured ? text : QStringLiteral("-"); };
    // A low column reads as the FPS, then the frame count it rests on in brackets.
    const auto low = [&](double fps, int frames) { return stat(Number(fps, 1) + QStringLiteral(" (%1)").arg(frames)); };
    SetRow(Runs, i,
           {QString::number(i + 1), QString::number(static_cast<long long>(Polygons(run.complexity))), Number(RunLineFps(run), 1),
            QString::number(static_cast<long long>(TorusTrianglesPerFrame(run.complexity))), QString::number(s.frames),
            stat(Number(s.meanFps, 1)), stat(Number(s.medianFrameMs, 1) + QStringLiteral(" ms")), low(s.low1Fps, s.low1Frames),
            low(s.low01Fps, s.low01Frames), stat(Number(s.longestFrameMs, 1) + QStringLiteral(" ms")),
            stat(Number(s.frameTimeCv * 100, 1) + QStringLiteral(" %"))});
  }
  // Every run in sight without scrolling, up to the High level's count; the
  // short list of recent results gives way first.
  int runsHeight = Runs->horizontalHeader()->sizeHint().height() + 2 * Runs->frameWidth();
  // The height is the header, both frame borders and every row, capped at 420 px. Beyond that cap
  // the table scrolls, so a long run list cannot push the plot out.
  for (int i = 0; i < Runs->rowCount(); ++i) runsHeight += Runs->rowHeight(i);
  Runs->setMinimumHeight(std::min(runsHeight, 420));
  LoadCurveChart chart = LoadCurveChartOf(r);
  Fit->setText(LoadFitText(chart.fit));
  Curve->SetCurve(std::move(chart));

  // The best row is bold and starred. The row whose id equals r.historyId is marked "this result",
  // and one row can carry both marks, joined by a comma.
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
  // The note explains the "(*)" mark, so it shows only when the heading or some recent row carries
  // that mark.
  bool failedShown = r.failed;
  for (const HistoryEntry& e : recent) failedShown = failedShown || e.failed;
  FailedNote->setVisible(failedShown);
  HistoryNote->setText(U(historyMessage));
  // The note is hidden when there is no message, so it takes no space.
  HistoryNote->setVisible(!historyMessage.empty());
}

}  // namespace lumbrix
