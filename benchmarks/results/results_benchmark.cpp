// The result history on disk: storing one level's result (goal: under 20 ms),
// listing 10,000 results (goal: under 200 ms) and reading 10,000 whole records
// with their runs, flags and facts, as `history --json --limit 10000` does
// (goal: well under 1 s). The history lives in a temporary folder on the same
// file system as the system's temporary folder.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QProcess>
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

// Doubles every table's rows under new ids until `count` results exist. The
// columns are read from the file, so the fill follows the schema as it grows.
void Fill(const std::filesystem::path& file, int count) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
  db.setDatabaseName(QString::fromStdString(file.string()));
  db.open();
  {
    QSqlQuery q(db);
    const auto columns = [&](const QString& table, const QString& key, const QString& off) {
      QStringList out;
      q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
      while (q.next()) {
        const QString name = q.value(1).toString();
        out << (name == key ? name + QStringLiteral(" + ") + off : name);
      }
      return out.join(QStringLiteral(", "));
    };
    for (int have = 1; have < count; have *= 2) {
      const QString off = QString::number(have);
      const QString limit = QString::number(std::min(have, count - have));
      const QString results = columns(QStringLiteral("results"), QStringLiteral("id"), off);
      QStringList children;
      for (const char* table : {"runs", "flags", "facts"})
        children << QStringLiteral("INSERT INTO %1 SELECT %2 FROM %1 WHERE result_id <= %3")
                        .arg(QString::fromLatin1(table),
                             columns(QString::fromLatin1(table), QStringLiteral("result_id"), off), limit);
      q.exec(QStringLiteral("BEGIN"));
      q.exec(QStringLiteral("INSERT INTO results SELECT %1 FROM results ORDER BY id LIMIT %2").arg(results, limit));
      for (const QString& sql : children) q.exec(sql);
      q.exec(QStringLiteral("COMMIT"));
    }
  }
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// A history of 10,000 results where the command line finds it with
// XDG_DATA_HOME at `dir`; null after telling the state why not.
std::unique_ptr<ResultHistory> Filled(QTemporaryDir& dir, benchmark::State& state) {
  const auto file = Folder(dir) / "lumbrix2" / "results.sqlite";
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

// The whole command as a user starts it, its JSON read through a pipe: the
// wall time is what the goal counts; childCpuS is the command's own CPU time.
void BM_HistoryJsonCommand(benchmark::State& state) {
  QTemporaryDir dir;
  if (!Filled(dir, state)) return;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
  const auto childCpu = [] {
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  };
  const double cpuBefore = childCpu();
  qsizetype bytes = 0;
  for (auto _ : state) {
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(LUMBRIX_CLI), {QStringLiteral("history"), QStringLiteral("--json"),
                                           QStringLiteral("--limit"), QStringLiteral("10000")});
    QByteArray out;
    while (cli.waitForReadyRead(-1)) out += cli.readAllStandardOutput();
    cli.waitForFinished(-1);
    out += cli.readAllStandardOutput();
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0 || !out.startsWith("["))
      return state.SkipWithError(("the command failed: " + cli.readAllStandardError().toStdString()).c_str());
    bytes = out.size();
  }
  state.counters["childCpuS"] =
      benchmark::Counter(childCpu() - cpuBefore, benchmark::Counter::kAvgIterations);
  state.counters["outputMiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_HistoryJsonCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
