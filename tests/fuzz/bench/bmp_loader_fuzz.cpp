// Any bytes: either a refusal with one message, or a buffer that covers the picture.
#include <cstdint>
#include <cstdlib>

#include "bench/bmp_loader.h"

namespace {
class CountingMessages final : public lumbrix::LoaderMessages {
public:
  int shown = 0;
  void ShowMessage(const std::string&, const std::string&) override { ++shown; }
  void Exit(int) override { std::abort(); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CountingMessages messages;
  const auto image = lumbrix::LoadBitmapBytes({data, size}, messages);
  if (image) {
    const std::size_t picture = 3 * static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height);
    if (messages.shown != 0 || image->width <= 0 || image->height <= 0 || image->pixels.size() < picture) std::abort();
  } else if (messages.shown != 1) {
    std::abort();
  }
  return 0;
}
