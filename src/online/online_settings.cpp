/*
 * Reads the online settings from an INI profile, keeping each default when a key is missing,
 * empty, not a whole number or out of range. Numbers and texts go through small readers, and the
 * notice address falls back to the site host once that host has been read.
 */
#include "online/online_settings.h"

#include <charconv>
#include <system_error>

#include "base/ini_profile.h"
#include "base/text.h"

namespace lumbrix {
namespace {

// A whole number in [lo, hi], else def.
long long ReadNumber(const IniProfile& p, const char* key, long long def, long long lo, long long hi) {
  std::string text = Trim(p.ReadString(kOnlineSection, key, ""));
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A partly numeric text such as "12ms" fails like an empty one and gives def.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
    return def;
  return value;
}

std::string ReadText(const IniProfile& p, const char* key, const std::string& def) {
  std::string text = p.ReadString(kOnlineSection, key, def);
  return text.empty() ? def : text;
}

}  // namespace

OnlineSettings ReadOnlineSettings(const IniProfile& p) {
  OnlineSettings s;
  s.siteHost = ReadText(p, "SiteHost", s.siteHost);
  s.siteName = ReadText(p, "SiteName", s.siteName);
  s.hwbotHost = ReadText(p, "HwbotHost", s.hwbotHost);
  s.hwbotName = ReadText(p, "HwbotName", s.hwbotName);
  s.hwbotApplicationId =
      std::to_string(ReadNumber(p, "HwbotApplicationId", std::stoll(s.hwbotApplicationId), 0, 2147483647));
  s.packageKey = static_cast<std::uint16_t>(ReadNumber(p, "PackageKey", s.packageKey, 0, 65535));
  s.packagePassword = ReadText(p, "PackagePassword", s.packagePassword);
  s.uploadTimeoutMs = static_cast<int>(ReadNumber(p, "UploadTimeoutMs", s.uploadTimeoutMs, 1, 600000));
  s.compareTimeoutMs = static_cast<int>(ReadNumber(p, "CompareTimeoutMs", s.compareTimeoutMs, 1, 600000));
  // 16 << 20 is 16777216, so the limit lies between 16 bytes and 16 MiB.
  s.replyLimit = static_cast<std::size_t>(ReadNumber(p, "ReplyLimit", static_cast<long long>(s.replyLimit), 16, 16 << 20));
  const std::string notice = Trim(p.ReadString(kOnlineSection, "NoticeUrl", ""));
  // These two are only trimmed and have no default, so they may stay empty.
  s.resultsServer = Trim(p.ReadString(kOnlineSection, "ResultsServer", ""));
  s.resultsToken = Trim(p.ReadString(kOnlineSection, "ResultsToken", ""));
  // Computed after SiteHost is read, so the fallback uses the configured host.
  s.noticeUrl = notice.empty() ? "http://" + s.siteHost : notice;
  return s;
}

OnlineSettings LoadOnlineSettings(const std::filesystem::path& file) {
  auto profile = IniProfile::Load(file);
  // When the profile cannot be loaded, every setting keeps its default.
  return profile ? ReadOnlineSettings(*profile) : OnlineSettings{};
}

}  // namespace lumbrix
