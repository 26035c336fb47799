// Every page from any JSON value standing in for a record, and the text
// helpers on any bytes: no crash, no undefined behaviour, whatever the shape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/pages/html_text.h"
#include "server/pages/pages.h"

using namespace lumbrix::server::pages;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Escape(text);
  Escape(text, size % 7);
  UrlComponent(text);
  CutUtf8(text, size / 2);
  const Json record = Json::parse(text, nullptr, false);
  if (record.is_discarded()) return 0;
  const Site site;
  const std::string id(text.substr(0, 8));
  Leaderboard board;
  board.rows.push_back({id, 1, record});
  board.nextAfter = id;
  LeaderboardPage(site, board);
  ResultPage(site, {id, record, RankInfo{1, 2, 1, 1, id}, {id, "2"}});
  ComparePage(site, {id, "2", record, record});
  GpuView gpu{id, 0, {}, {}, board.rows};
  std::vector<GpuScoreRow> scores;
  if (record.is_object() && record.contains("scoreFps") && record["scoreFps"].is_number())
    scores.push_back({"Low", id, record["scoreFps"].get<double>()});
  AddDistribution(gpu, scores);
  GpuPage(site, gpu);
  NotFoundPage(site, Missing::Page, text);
  return 0;
}
