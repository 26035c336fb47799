// The service's record check on any text: it must answer, never crash, and a
// record it accepts must come out canonical and accepted again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/record_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const lumbrix::server::RecordCheck c = lumbrix::server::CheckRecord(text);
  if (c.ok == !c.error.empty()) std::abort();
  if (c.ok) {
    const lumbrix::server::RecordCheck again = lumbrix::server::CheckRecord(c.canonical);
    if (!again.ok || again.canonical != c.canonical) std::abort();
  }
  return 0;
}
