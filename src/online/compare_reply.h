#pragma once
// The quick-compare statistics: the request key, the site's reply and what the
// dialog shows of it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrix {

inline constexpr const char* kComparePath = "/qv2/qv_mem_compare.php";
// The site XORs every byte of its reply with this mask.
inline constexpr std::uint8_t kCompareReplyMask = 0x5A;

std::string UnscrambleCompareReply(std::string_view body, std::uint8_t mask = kCompareReplyMask);
// Removes every "</BR>" and splits at "#"; empty fields are not counted.
std::vector<std::string> SplitCompareReply(std::string_view unscrambled);
// 1-based; a field beyond the last is empty.
std::string CompareField(const std::vector<std::string>& fields, std::size_t n);
// NormaliseText, then a whole decimal number; anything else (for example
// "12.5", or a sign inside the digits) reads as 0, so that an odd reply from
// the site shows as an empty range instead of keeping the dialog from opening.
long long CompareNumber(std::string_view field);

// A bar that keeps lowest <= position <= highest.
struct CompareBar {
  long long lowest = 0, highest = 100, position = 0;
  std::string caption = "**";
  void SetHighest(long long v);
  void SetLowest(long long v);
  void SetPosition(long long v);
};

struct QuickCompareInputs {
  std::string memoryType;       // GetMemoryType
  std::string memoryChannels;   // GetMemoryChannels
  std::string memoryFrequency;  // GetMemoryFrequency
};

// Everything the dialog shows, in dialog terms.
struct QuickCompareView {
  std::string key;      // CompareKey, "DDR3DUAL"
  std::string label7;   // "Dual-Channel DDR3"
  std::string caption;  // "Quick compare - [Dual-Channel DDR3]"
  CompareBar gbyte, clock, lat;
  std::string label1 = "0", label2 = "000", label3 = "0", label4 = "0", label5 = "000", label6 = "000";
  std::vector<std::string> memo;
};

// Key, label and caption only: what is known before the request.
QuickCompareView StartQuickCompare(const QuickCompareInputs& in);
// Fills the bars, labels and log from the raw (scrambled) reply body; a failed
// request passes an empty body. `address` is the full request address.
void FillQuickCompare(QuickCompareView& view, const QuickCompareInputs& in, std::string_view body,
                      std::string_view address, std::uint8_t mask = kCompareReplyMask);

}  // namespace lumbrix
