// Texts read from the system (os-release, GL version strings, UTF-8) on any
// bytes: they end, and give 8-bit single-line results of bounded size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/cp1252.h"
#include "platform/display_driver.h"
#include "platform/os_facts.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string product = lumbrix::ProductTextFromOsRelease(text);
  Check(!product.empty() && product.back() == ' ');
  Check(product.find_first_of("\r\n") == std::string::npos);

  const std::string driver = lumbrix::DriverPartOfGlVersion(text);
  Check(driver.size() <= size);
  Check(driver.empty() || (driver.front() != ' ' && driver.back() != ' '));

  const std::string narrow = lumbrix::Utf8ToCp1252(text);
  Check(narrow.size() <= size);
  // What is already 8-bit text survives the trip through UTF-8.
  Check(lumbrix::Utf8ToCp1252(lumbrix::Cp1252ToUtf8(text)) == text);
  return 0;
}
