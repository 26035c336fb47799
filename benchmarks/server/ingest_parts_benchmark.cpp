// What one submission costs the server before the HTTP layer: the record's
// checks and score recompute, the checked result with its content hash, and
// the writer's share per result in batches as they arrive under load.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "server/record_check.h"
#include "server/service.h"
#include "server/store.h"

namespace {

using namespace lumbrix::server;

std::string Record() {
  std::ifstream in(LUMBRIX_SERVER_RECORD);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_CheckRecord(benchmark::State& state) {
  const std::string record = Record();
  for (auto _ : state) benchmark::DoNotOptimize(CheckRecord(record));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_CheckRecord);

void BM_NewResultOf(benchmark::State& state) {
  const RecordCheck check = CheckRecord(Record());
  for (auto _ : state) benchmark::DoNotOptimize(NewResultOf(check, "key"));
}
BENCHMARK(BM_NewResultOf);

// Per result (items), batches of the given size into an SQLite file.
void BM_StoreBatch(benchmark::State& state) {
  QTemporaryDir dir;
  Store store((dir.path() + "/results.sqlite").toStdString());
  const NewResult base = NewResultOf(CheckRecord(Record()), "key");
  long long next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<NewResult> batch(static_cast<std::size_t>(state.range(0)), base);
    for (NewResult& r : batch) {
      r.contentHash = std::to_string(++next);
      r.scoreFps = static_cast<double>(next % 5000) / 10.0;
    }
    state.ResumeTiming();
    store.AddAll(batch);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreBatch)->Arg(1)->Arg(16)->Arg(64);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
