/*
 * Turns the site's quick-compare reply into what the dialog shows. StartQuickCompare builds the
 * request key and captions from the memory inputs before the request. FillQuickCompare then
 * unscrambles the body, splits it into '#' fields, reads fields 2, 3, 5, 6, 8 and 9 as whole
 * numbers, and sets three clamped bars, six labels and a log from them.
 */
#include "online/compare_reply.h"

#include <charconv>
#include <system_error>

#include "base/text.h"

namespace lumbrix {

std::string UnscrambleCompareReply(std::string_view body, std::uint8_t mask) {
  std::string out(body);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ mask);
  return out;
}

std::vector<std::string> SplitCompareReply(std::string_view unscrambled) {
  // Fields are the non-empty runs between '#'; for example "x##10#20" gives "x", "10", "20", so an
  // empty field shifts every later field number down.
  std::string text = ReplaceAll(unscrambled, "</BR>", "");
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('#', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::string CompareField(const std::vector<std::string>& fields, std::size_t n) {
  return n >= 1 && n <= fields.size() ? fields[n - 1] : std::string();
}

long long CompareNumber(std::string_view field) {
  std::string t = NormaliseText(field);
  const char* b = t.data();
  const char* e = b + t.size();
  if (b != e && *b == '+') ++b;  // a leading plus is still a whole number
  long long v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  // An empty text, a partial parse and an out-of-range value are all rejected alike, so "12.5" and
  // "1x" both read as 0.
  if (ec != std::errc() || end != e || b == e) return 0;
  // Keep clear of overflow in the position arithmetic.
  if (v > 1000000000000LL || v < -1000000000000LL) return 0;
  return v;
}

void CompareBar::SetHighest(long long v) {
  // Each setter clamps against the other bound and then re-clamps the position; for example, with
  // 0..100 and position 50, SetHighest(30) moves the position to 30.
  highest = v < lowest ? lowest : v;
  SetPosition(position);
}
void CompareBar::SetLowest(long long v) {
  lowest = v > highest ? highest : v;
  SetPosition(position);
}
void CompareBar::SetPosition(long long v) {
  position = v < lowest ? lowest : (v > highest ? highest : v);
}

QuickCompareView StartQuickCompare(const QuickCompareInputs& in) {
  QuickCompareView v;
  std::string type = UpperCase(Trim(in.memoryType));
  v.label7 = type;
  // Only the key spells plain DDR as DDR1; label7 keeps the trimmed, upper-cased "DDR".
  if (type == "DDR") type = "DDR1";
  std::string channels = UpperCase(in.memoryChannels);
  std::string word;
  if (Contains(channels, "DUAL")) word = "DUAL";
  if (Contains(channels, "SINGLE")) word = "SINGLE";
  // Later checks win, so a text holding both SINGLE and TRIPLE gives TRIPLE.
  if (Contains(channels, "TRIPLE")) word = "TRIPLE";
  v.label7 = in.memoryChannels + "-Channel " + v.label7;
  v.key = type + word;
  v.caption = "Quick compare - [" + v.label7 + "]";
  return v;
}

void FillQuickCompare(QuickCompareView& v, const QuickCompareInputs& in, std::string_view body,
                      std::string_view address, std::uint8_t mask) {
  std::string reply = ReplaceAll(UnscrambleCompareReply(body, mask), "</BR>", "");
  auto fields = SplitCompareReply(reply);
  auto f = [&](std::size_t n) { return CompareField(fields, n); };
  v.memo.clear();
  v.memo.push_back(reply);
  v.memo.push_back("gbmax=" + f(2));
  v.memo.push_back("gbmin=" + f(3));
  v.memo.push_back("mhzmax=" + f(5));
  v.memo.push_back("mhzmin=" + f(6));
  v.memo.push_back("latmax=" + f(8));
  v.memo.push_back("latmin=" + f(9));
  v.memo.emplace_back(address);

  // Highest is set before lowest so the site's minimum is not clamped to the default highest of
  // 100: with max 2000 and min 1500 the bar becomes 1500..2000, while the other order would give
  // 100..2000.
  v.gbyte.SetHighest(CompareNumber(f(2)));
  v.gbyte.SetLowest(CompareNumber(f(3)));
  v.clock.SetHighest(CompareNumber(f(5)));
  v.clock.SetLowest(CompareNumber(f(6)));
  v.lat.SetHighest(CompareNumber(f(8)));
  v.lat.SetLowest(CompareNumber(f(9)));

  // This system measures neither bandwidth nor latency: those bars show the
  // site's range only, empty, with the unknown caption.
  v.gbyte.SetPosition(v.gbyte.lowest);
  v.lat.SetPosition(v.lat.lowest);

  // Labels scale the site's whole numbers: a field of "1234" shows here as 12.34, and "655" in
  // field 8 shows below as 65.5.
  v.label1 = FormatFixed(static_cast<double>(CompareNumber(f(3))) / 100.0, 2);
  v.label2 = FormatFixed(static_cast<double>(CompareNumber(f(2))) / 100.0, 2);
  v.label6 = FormatFixed(static_cast<double>(CompareNumber(f(8))) / 10.0, 1);
  v.label4 = FormatFixed(static_cast<double>(CompareNumber(f(9))) / 10.0, 1);

  // Only the clock bar places this system within the site's range; SetPosition clamps a value
  // outside it to the nearer end.
  v.clock.SetPosition(CompareNumber(in.memoryFrequency) + 1);
  v.clock.caption = in.memoryFrequency + " MHz";
  v.label5 = NormaliseText(f(5));
  v.label3 = NormaliseText(f(6));
}

}  // namespace lumbrix
