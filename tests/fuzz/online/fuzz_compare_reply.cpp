// The quick-compare reply: any body, any lookup texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/compare_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // The first line feeds the lookups, the rest is the reply body.
  std::string lookups, body = input;
  if (auto nl = input.find('\n'); nl != std::string::npos) {
    lookups = input.substr(0, nl);
    body = input.substr(nl + 1);
  }
  lumbrix::QuickCompareInputs in{lookups, lookups, lookups};
  lumbrix::QuickCompareView view = lumbrix::StartQuickCompare(in);
  lumbrix::FillQuickCompare(view, in, body, "http://127.0.0.1/qv2/qv_mem_compare.php?key=" + view.key);
  for (const lumbrix::CompareBar* bar : {&view.gbyte, &view.clock, &view.lat})
    if (bar->lowest > bar->highest || bar->position < bar->lowest || bar->position > bar->highest) std::abort();
  if (view.memo.size() != 8) std::abort();
  return 0;
}
