/*
 * Checks the submission request. BuildHwbotRequest joins the score, the client version and the
 * machine's lookup texts into one address. HwbotCheckValue adds a digit string derived from the
 * score and several numeric fields, and IsHwbotSubmissionUrl decides whether an address may be
 * opened. HwbotCheckValue throws std::invalid_argument on a value it cannot read as a number, and
 * BuildHwbotRequest lets that through.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "base/text.h"
#include "online/hwbot_request.h"

namespace lumbrix {
namespace {

// Values carry units and parentheses, so the request's trimming of units and its lack of escaping
// both show.
LookupTexts Machine() {
  LookupTexts l;
  l.processorName = "Intel(R) Core(TM)2 Duo CPU E8400 @ 3.00GHz";
  l.coreSpeed = "3000.1 MHz";
  l.memoryType = "DDR3";
  l.memoryFrequency = "666.7 MHz";
  l.memoryTimings = "9-9-9-24";
  l.memorySize = "4096 MBytes";
  l.boardModel = "P5Q (Rev 1.xx)";
  l.boardVendor = "ASUSTeK Computer INC.";
  l.chipset = "Intel P45";
  l.memoryBandwidth = "PC3-10700 (667 MHz)";
  return l;
}

TEST(HwbotRequest, FifteenPartsInOrderWithoutEscaping) {
  OnlineSettings s;
  s.hwbotHost = "hwbot.example.net";
  s.hwbotApplicationId = "4711";
  LookupTexts l = Machine();
  std::string r = BuildHwbotRequest("12.5", "v1.40a", l, s);
  // Units are cut from the core and memory clocks but kept on the memory size. The version loses
  // its leading v and trailing letter, and spaces and parentheses are sent unescaped.
  std::string expected = "http://hwbot.example.net/submit.client.result.do?applicationId=4711&client=tessmer"
                         "&clientVersion=1.40&score=12.5"
                         "&cpu=Intel(R) Core(TM)2 Duo CPU E8400 @ 3.00GHz&cpuclock=3000.1"
                         "&memType=DDR3&memClock=666.7&memTimings=9-9-9-24&memSize=4096 MBytes"
                         "&checksum=" + HwbotCheckValue("12.5", l) +
                         "&mbModel=P5Q (Rev 1.xx)&mbVendor=ASUSTeK Computer INC.&mbChipset=Intel P45"
                         "&memRating=PC3-10700 (667 MHz)";
  EXPECT_EQ(r, expected);
}

TEST(HwbotCheckValue, DigitsThatFollowEveryInput) {
  LookupTexts l = Machine();
  std::string base = HwbotCheckValue("12.5", l);
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(base.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(HwbotCheckValue("12.5", l), base);
  EXPECT_NE(HwbotCheckValue("12.6", l), base);
  // A pointer to member lets one loop change each field that feeds the check value.
  for (std::string LookupTexts::*field : {&LookupTexts::memorySize, &LookupTexts::memoryTimings,
                                          &LookupTexts::memoryFrequency, &LookupTexts::coreSpeed}) {
    LookupTexts changed = l;
    changed.*field = "1234";
    EXPECT_NE(HwbotCheckValue("12.5", changed), base);
  }
  // Placeholders of unknown values are numbers too ("**" reads as 0).
  LookupTexts unknown;
  // Chained assignment sets both fields to the placeholder, and each ** part reads as 0.
  unknown.memorySize = unknown.memoryTimings = "**-**-**-**-**";
  EXPECT_NO_THROW(HwbotCheckValue("0.0", unknown));
}

TEST(HwbotCheckValue, RaisesWhenAValueIsNoNumber) {
  LookupTexts l = Machine();
  EXPECT_THROW(HwbotCheckValue("1+2", l), std::invalid_argument);
  l.memoryTimings = "9+9";
  EXPECT_THROW(HwbotCheckValue("12.5", l), std::invalid_argument);
  l = Machine();
  // Forty nines are too large to read, which throws just like a non-number.
  l.coreSpeed = std::string(40, '9');
  EXPECT_THROW(HwbotCheckValue("12.5", l), std::invalid_argument);
  OnlineSettings s;
  // The throw also reaches the caller of BuildHwbotRequest.
  EXPECT_THROW(BuildHwbotRequest("1+2", "v1.40a", Machine(), s), std::invalid_argument);
}

TEST(HwbotRequest, OnlyHwbotSubmissionAddressesMayBeOpened) {
  OnlineSettings s;
  s.hwbotHost = "hwbot.example.net";
  const std::string built = BuildHwbotRequest("12.5", "v1.40a", Machine(), s);
  EXPECT_TRUE(IsHwbotSubmissionUrl(built, s)) << built;
  // Scheme and host compare without case, but the host must equal the configured one exactly, with
  // no user part, port, backslash or extra host suffix. The path must be the submission path with
  // only a query after it, and a line break in the address rejects it.
  const std::pair<const char*, bool> cases[] = {
      {"http://hwbot.example.net/submit.client.result.do?score=1&cpu=A CPU @ 3GHz", true},
      {"HTTPS://HWBOT.example.NET/submit.client.result.do", true},
      {"file:///etc/passwd", false},
      {"smb://hwbot.example.net/submit.client.result.do", false},
      {"x-custom:hwbot.example.net/submit.client.result.do", false},
      {"javascript:alert(1)//hwbot.example.net/submit.client.result.do", false},
      {"http://evil.example.org/submit.client.result.do", false},
      {"http://hwbot.example.net.evil.example.org/submit.client.result.do", false},
      {"http://hwbot.example.net@evil.example.org/submit.client.result.do", false},
      {"http://evil.example.org@hwbot.example.net/submit.client.result.do", false},
      {"http://hwbot.example.net:8080/submit.client.result.do", false},
      {"http://hwbot.example.net\\@evil.example.org/submit.client.result.do", false},
      {"http://hwbot.example.net/stored", false},
      {"http://hwbot.example.net/submit.client.result.do/../../x", false},
      {"http://hwbot.example.net/submit.client.result.do?a=1\nb", false},
      {"http:/hwbot.example.net/submit.client.result.do", false},
      {"", false},
  };
  for (auto [url, allowed] : cases) EXPECT_EQ(IsHwbotSubmissionUrl(url, s), allowed) << url;
  OnlineSettings none;
  none.hwbotHost.clear();
  // With no host configured, an address with an empty host is still refused.
  EXPECT_FALSE(IsHwbotSubmissionUrl("http:///submit.client.result.do", none));
}

}  // namespace
}  // namespace lumbrix
