// The result history on disk: storing one level's result (goal: under 20 ms),
// listing 10,000 results (goal: under 200 ms) and reading 10,000 whole records
// with their runs, flags and facts, as `history --json --limit 10000` does
// (goal: well under 1 s). The history lives in a temporary folder on the same
// file system as the system's temporary folder.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "results/result_history.h"
#include "results/result_json.h"

namespace {

using namespace lumbrix;

ResultRecord Sample() {
  ResultRecord r;
  r.timeUtc = "2026-12-13T04:34:32Z";
  r.level = "Low";
  r.scoreFps = 12.3;
  for (int i = 0; i < 8; ++i)
    r.runs.push_back({64 + 32 * i, "64-652", 456.4, {455, 65.3, 15.1, 48.2, 40.1, 24.9, 0.081, 5, 1}, {}, {}});
  r.flags = {SoftwareRendererFlag(), UnsteadyMachineFlag()};
  LoadFit fit;
  fit.exponent = 1.9;
  fit.points = 8;
  r.loadCurve = fit;
  r.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  r.glVersion = "4.5 (Compatibility Profile) Mesa 22.3.6";
  for (const MachineFactRow& row : MachineFactTable()) r.machine.push_back({std::string(row.key), std::string("Some value")});
  r.canvas = {"window", 371, 224};
  r.priority = "Normal";
  r.programVersion = "v1.40a";
  r.machineHash = MachineHash("bench");
  return r;
}

std::filesystem::path Folder(QTemporaryDir& dir) { return std::filesystem::path(dir.path().toStdString()); }

void BM_StoreResult(benchmark::State& state) {
  QTemporaryDir dir;
  HistoryError e;
  auto h = ResultHistory::Open(Folder(dir) / "results.sqlite", e);
  if (!h) return state.SkipWithError(e.message.c_str());
  const ResultRecord r = Sample();
  for (auto _ : state)
    if (!h->Store(r, e)) return state.SkipWithError(e.message.c_str());
}
BENCHMARK(BM_StoreResult)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Doubles every table's rows under new ids until `count` results exist.
void Fill(const std::filesystem::path& file, int count) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
  db.setDatabaseName(QString::fromStdString(file.string()));
  db.open();
  {
    QSqlQuery q(db);
    q.exec(QStringLiteral("BEGIN"));
    for (int have = 1; have < count; have *= 2) {
      const QString off = QString::number(have);
      const QString limit = QString::number(std::min(have, count - have));
      q.exec(QStringLiteral("INSERT INTO results SELECT id + %1, time, level, score + id % 7, score_text, failed, exponent,"
                            " renderer, gl_version, canvas_kind, canvas_width, canvas_height, priority,"
                            " program_version, machine FROM results ORDER BY id LIMIT %2").arg(off, limit));
      for (const char* table : {"runs", "flags", "facts"})
        q.exec(QStringLiteral("INSERT INTO %1 SELECT result_id + %2, %3 FROM %1 WHERE result_id <= %4")
                   .arg(QString::fromLatin1(table), off,
                        QString::fromLatin1(std::string_view(table) == "runs"
                                                ? "position, complexity, entry, fps, frames, mean_fps, median_ms,"
                                                  " low1_fps, low01_fps, longest_ms, frame_cv"
                                                : std::string_view(table) == "flags" ? "position, name, title, text"
                                                                                     : "position, name, value"),
                        limit));
    }
    q.exec(QStringLiteral("COMMIT"));
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// A history of 10,000 results; null after telling the state why not.
std::unique_ptr<ResultHistory> Filled(QTemporaryDir& dir, benchmark::State& state) {
  const auto file = Folder(dir) / "results.sqlite";
  HistoryError e;
  {
    auto h = ResultHistory::Open(file, e);
    if (!h || !h->Store(Sample(), e)) return state.SkipWithError(e.message.c_str()), nullptr;
  }
  Fill(file, 10000);
  auto h = ResultHistory::OpenForReading(file, e);
  if (!h) state.SkipWithError(e.message.c_str());
  return h;
}

void BM_List10000(benchmark::State& state) {
  QTemporaryDir dir;
  const auto h = Filled(dir, state);
  if (!h) return;
  HistoryError e;
  std::size_t listed = 0;
  for (auto _ : state) {
    listed = h->List(10000, e).size();
    if (e) return state.SkipWithError(e.message.c_str());
  }
  if (listed != 10000) state.SkipWithError("the history does not hold 10,000 results");
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_List10000)->Unit(benchmark::kMillisecond);

void BM_Records10000(benchmark::State& state) {
  QTemporaryDir dir;
  const auto h = Filled(dir, state);
  if (!h) return;
  HistoryError e;
  std::size_t records = 0, runs = 0, facts = 0;
  for (auto _ : state) {
    const std::vector<ResultRecord> all = h->Records(10000, e);
    if (e) return state.SkipWithError(e.message.c_str());
    records = all.size();
    runs = facts = 0;
    for (const ResultRecord& r : all) runs += r.runs.size(), facts += r.machine.size();
  }
  if (records != 10000 || runs != 80000 || facts != 10000 * MachineFactTable().size())
    state.SkipWithError("the records came back incomplete");
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_Records10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
