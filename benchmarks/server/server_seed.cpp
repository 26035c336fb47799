// server_seed DATABASE ROWS RECORD.json
// Fills a results database through the store, many results to a transaction:
// variants of one checked record over three levels, 500 GPUs, seven driver
// versions and 20,000 scores, every fourth flagged. For speed runs only.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "server/record_check.h"
#include "server/service.h"
#include "server/store.h"

using namespace lumbrix::server;
using nlohmann::json;

int main(int argc, char** argv) {
  // Exit code 2 is for wrong usage; 1 is for a bad record or a store that cannot be opened.
  if (argc != 4) {
    std::fprintf(stderr, "usage: server_seed DATABASE ROWS RECORD.json\n");
    return 2;
  }
  const long long rows = std::stoll(argv[2]);
  std::ifstream in(argv[3]);
  std::stringstream text;
  text << in.rdbuf();
  const RecordCheck check = CheckRecord(text.str());
  if (!check.ok) {
    std::fprintf(stderr, "server_seed: %s: %s\n", argv[3], check.error.c_str());
    return 1;
  }
  // Every row is a copy of this one checked result, with only the fields below changed.
  const NewResult base = NewResultOf(check, "seed");
  // The canonical record is edited in place for each row and dumped into n.record, so the stored
  // JSON matches the row's columns.
  json record = json::parse(check.canonical);
  const char* levels[] = {"Low", "Med.", "High"};
  const auto start = std::chrono::steady_clock::now();
  try {
    Store store(argv[1]);
    constexpr long long kBatch = 5000;
    std::vector<NewResult> batch;
    for (long long x = 1; x <= rows; ++x) {
      NewResult n = base;
      // The hash includes the row and the total, so it is different for each row of a run; for
      // example row 5 of 1000 gives "seed-5-1000".
      n.contentHash = "seed-" + std::to_string(x) + "-" + std::to_string(rows);
      // x % 3 cycles through the levels: x=1 gives Med., x=2 gives High, x=3 gives Low.
      n.level = levels[x % 3];
      // 7919x modulo 20000, divided by 10, spreads scores over 0.0 to 1999.9; x=3 gives 23757 →
      // 3757 → 375.7.
      n.scoreFps = static_cast<double>(x * 7919 % 20000) / 10.0;
      n.gpu = "GPU " + std::to_string(x % 500);
      n.driver = "Mesa 22.3." + std::to_string(x % 7);
      // The flags are cleared first so that only every fourth row is flagged, whatever the base
      // result holds.
      n.flags.clear();
      if (x % 4 == 0) n.flags = {"frame-rate-cap"};
      record["historyId"] = x;
      record["level"] = *n.level;
      record["scoreFps"] = n.scoreFps;
      record["machine"]["gpuName"] = n.gpu;
      record["machine"]["displayDriver"] = n.driver;
      // The reused JSON still holds the last row's flags, so the array is reset on every row.
      record["flags"] = json::array();
      if (x % 4 == 0) record["flags"].push_back({{"name", "frame-rate-cap"}, {"title", "Frame-rate cap"}, {"text", "Capped."}});
      n.record = record.dump();
      batch.push_back(std::move(n));
      // Writes every 5,000 rows and at the last row; with zero rows the loop never runs and
      // nothing is stored.
      if (static_cast<long long>(batch.size()) == kBatch || x == rows) {
        store.AddAll(batch);
        batch.clear();
      }
    }
    // Runs once, after every batch has been added.
    store.Analyze();
  } catch (const StoreUnavailable& e) {
    std::fprintf(stderr, "server_seed: %s\n", e.what());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seeded %lld results in %.1f s (%.0f/s)\n", rows, seconds, static_cast<double>(rows) / seconds);
  return 0;
}
