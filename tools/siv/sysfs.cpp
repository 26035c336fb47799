/*
 * Resolves paths below a root folder and reads files there. Read fetches a whole file within a
 * size limit. Text cuts that at the first NUL, and Value and Number build on Text to give a
 * cleaned string or an unsigned number. List returns a folder's entry names, sorted by NameKey so
 * that trailing numbers compare numerically.
 */
#include "siv/sysfs.h"

#include <algorithm>

#include "base/outside_file.h"
#include "siv/parse.h"

namespace lumbrix::siv {

namespace {

// Name split into its text and trailing number, for "card2" < "card10".
std::pair<std::string_view, std::uint64_t> NameKey(std::string_view name) {
  // "card10" gives ("card", 10). A name without trailing digits gives number 0.
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  std::uint64_t number = 0;
  // Runs longer than 18 digits keep number 0, since 19 digits could overflow 64 bits.
  if (name.size() - digits <= 18)
    for (std::size_t i = digits; i < name.size(); ++i) number = number * 10 + static_cast<std::uint64_t>(name[i] - '0');
  return {name.substr(0, digits), number};
}

}  // namespace

std::filesystem::path SysRoot::Path(std::string_view relative) const {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return root_ / std::filesystem::path(relative);
}

std::optional<std::string> SysRoot::Read(std::string_view relative, std::size_t limit) const {
  OutsideFile file = ReadOutsideFile(Path(relative), limit);
  // A file larger than the limit counts as missing; a partial read is never returned.
  if (!file.ok || file.truncated) return std::nullopt;
  return std::move(file.bytes);
}

// A sysfs attribute is a C string: a NUL ends it (amdgpu's files may carry padding after it).
std::optional<std::string> SysRoot::Text(std::string_view relative) const {
  std::optional<std::string> text = Read(relative, 4096);
  // Without a NUL, find gives npos; min turns that into the size, so nothing is erased.
  if (text) text->erase(std::min(text->find('\0'), text->size()));
  return text;
}

std::optional<std::string> SysRoot::Value(std::string_view relative) const {
  const std::optional<std::string> text = Text(relative);
  if (!text) return std::nullopt;
  return CleanValue(*text);
}

std::optional<std::uint64_t> SysRoot::Number(std::string_view relative) const {
  const std::optional<std::string> text = Text(relative);
  if (!text) return std::nullopt;
  return ParseUnsigned(*text);
}

std::vector<std::string> SysRoot::List(std::string_view relative) const {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code form makes a missing or unreadable folder give an empty list instead of
  // throwing. An error while stepping also ends the loop.
  std::filesystem::directory_iterator it(Path(relative), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
    if (names.size() > 4096) break;  // no real folder we read is that large
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Names with equal keys, such as "card01" and "card1", fall back to plain text order, so the
    // sort stays strict.
    return NameKey(a) < NameKey(b) || (NameKey(a) == NameKey(b) && a < b);
  });
  return names;
}

}  // namespace lumbrix::siv
