// The string operations on any bytes: they end, and their results keep the
// properties callers rely on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"

namespace {
// Aborting makes the fuzzer record the input as a crash.
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumbrix;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string normal = NormaliseText(text);
  // Normalised text is never empty and holds only digits, signs and dots.
  Check(!normal.empty());
  for (char c : normal) Check((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');

  const std::string removed = RemoveParenthesised(text);
  Check(removed.size() <= text.size());

  const std::string quoted = QuotedValue(text);
  Check(quoted.find('"') == std::string::npos && quoted.size() <= text.size());

  const std::string trimmed = Trim(text);
  Check(trimmed.empty() || (static_cast<unsigned char>(trimmed.front()) > 32 &&
                            static_cast<unsigned char>(trimmed.back()) > 32));
  Check(CollapseBlanks(text).find("  ") == std::string::npos);
  Check(RemoveBlanks(text).find(' ') == std::string::npos);
  Check(UpperCase(text).size() == size);

  // Split the input into a find text and a replacement at its first two bytes.
  if (size >= 2) {
    // Each length is 0 to 3, taken from the first two bytes: bytes 6 and 1 give a 2-byte find text
    // and a 1-byte replacement.
    const std::size_t findLen = data[0] % 4, replLen = data[1] % 4;
    const std::string_view rest = text.substr(2);
    if (rest.size() >= findLen + replLen) {
      const auto find = rest.substr(0, findLen), repl = rest.substr(findLen, replLen);
      const auto body = rest.substr(findLen + replLen);
      const std::string replaced = ReplaceAll(body, find, repl);
      // Replacing an empty text must leave the body as it was.
      if (find.empty()) Check(replaced == body);
      const long at = Pos(find, body);
      // Pos gives an index from 0 to the body length, never a negative value.
      Check(at >= 0 && static_cast<std::size_t>(at) <= body.size());
      (void)Copy(body, static_cast<long>(data[0]) - 128, static_cast<long>(data[1]) - 128);
    }
  }

  const TextLines lines = SplitLines(text);
  for (const std::string& line : lines) Check(line.find_first_of("\r\n") == std::string::npos);
  // The key is the first 0 to 4 bytes of the input.
  const std::string key(text.substr(0, size % 5));
  const int first = FindLine(lines, key);
  // FindLine equals the first occurrence, occurrence 0 never exists, and a second occurrence lies
  // after the first.
  Check(first == FindNthLine(lines, key, 1));
  Check(FindNthLine(lines, key, 0) == -1);
  if (first >= 0) Check(FindNthLine(lines, key, 2) == -1 || FindNthLine(lines, key, 2) > first);
  return 0;
}
