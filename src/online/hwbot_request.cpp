/*
 * Builds and checks HWBOT submission addresses. CheckNumber reads loose numeric texts as integers.
 * HwbotCheckValue mixes five of them into a digit string, and BuildHwbotRequest appends that
 * string as the checksum to a query made of the raw lookup texts. IsHwbotSubmissionUrl tests an
 * address against the configured host and path.
 */
#include "online/hwbot_request.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "base/text.h"

namespace lumbrix {
namespace {

// "0" + value, normalised, stripped of blanks and ".,:-*", "0" in front again,
// read as a decimal number. A sign left inside, or more digits than fit, fails.
std::uint64_t CheckNumber(std::string_view value) {
  std::string t = NormaliseText(std::string("0") + std::string(value));
  t = RemoveBlanks(t);
  // Separators vanish here, so a value that reaches this point as "1,234.5" becomes 12345.
  for (const char* strip : {".", ",", ":", "-", "*"}) t = ReplaceAll(t, strip, "");
  t = "0" + t;
  std::size_t first = t.find_first_not_of('0');
  // An all-zero or emptied text leaves no digit after the zeros and reads as 0; at most 18 digits
  // pass, so stoull cannot overflow.
  std::string digits = first == std::string::npos ? "0" : t.substr(first);
  if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument("Not a number: " + std::string(value));
  return std::stoull(digits);
}

}  // namespace

std::string HwbotCheckValue(std::string_view points, const LookupTexts& l) {
  const std::uint64_t inputs[5] = {
      CheckNumber(points),
      CheckNumber(NormaliseText(l.memorySize)),
      CheckNumber(l.memoryTimings),
      CheckNumber(NormaliseText(l.memoryFrequency)),
      CheckNumber(NormaliseText(l.coreSpeed)),
  };
  // Our own rule: each input is weighted by its own factor and mixed with the
  // points, so changing the score or any one value changes the check.
  static constexpr std::uint64_t kFactors[5] = {7919, 104729, 1299709, 15485863, 179424673};
  static constexpr std::uint64_t kModulus = 1000003;
  const std::uint64_t p = inputs[0] % kModulus;
  std::string out;
  for (int k = 0; k < 5; ++k) {
    // Every operand is reduced below the modulus before multiplying, which keeps each product
    // under about 10^12, well inside 64 bits; each piece is 0 to 1000002, written in 1 to 7
    // digits.
    std::uint64_t n = ((inputs[k] % kModulus) * (kFactors[k] % kModulus) + p * static_cast<std::uint64_t>(k + 3) + 31u * k) % kModulus;
    out += std::to_string(n);
  }
  return out;
}

std::string BuildHwbotRequest(std::string_view points, std::string_view versionText, const LookupTexts& l,
                              const OnlineSettings& s) {
  // Values are appended without escaping, and the checksum call can throw before the address is
  // complete.
  std::string r = "http://" + s.hwbotHost + kHwbotPath;
  r += "?applicationId=" + s.hwbotApplicationId;
  r += "&client=tessmer";
  r += "&clientVersion=" + NormaliseText(versionText);
  r += "&score=" + NormaliseText(points);
  r += "&cpu=" + l.processorName;
  r += "&cpuclock=" + NormaliseText(l.coreSpeed);
  r += "&memType=" + l.memoryType;
  r += "&memClock=" + NormaliseText(l.memoryFrequency);
  r += "&memTimings=" + l.memoryTimings;
  r += "&memSize=" + l.memorySize;
  r += "&checksum=" + HwbotCheckValue(points, l);
  r += "&mbModel=" + l.boardModel;
  r += "&mbVendor=" + l.boardVendor;
  r += "&mbChipset=" + l.chipset;
  r += "&memRating=" + l.memoryBandwidth;
  return r;
}

bool IsHwbotSubmissionUrl(std::string_view url, const OnlineSettings& settings) {
  // Any control character rejects the whole address before the scheme is looked at.
  for (char c : url)
    if (static_cast<unsigned char>(c) < 32 || c == '\x7F') return false;
  std::size_t at = 0;
  for (std::string_view scheme : {"http://", "https://"})
    if (url.size() >= scheme.size() && UpperCase(url.substr(0, scheme.size())) == UpperCase(scheme)) at = scheme.size();
  if (at == 0 || settings.hwbotHost.empty()) return false;
  const std::string_view rest = url.substr(at);
  // The authority ends at the first '/', '?', '#' or backslash and must equal the host exactly
  // apart from case, so a port, a user part or a longer host name fails.
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#\\"), rest.size());
  if (UpperCase(rest.substr(0, authorityEnd)) != UpperCase(settings.hwbotHost)) return false;
  const std::string_view tail = rest.substr(authorityEnd);
  const std::string_view path = tail.substr(0, std::min(tail.find_first_of("?#"), tail.size()));
  return path == kHwbotPath;
}

}  // namespace lumbrix
