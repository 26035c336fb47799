#pragma once
// Section "Online" of the settings file: hosts, the HWBOT application number,
// the package key and password, and the network limits. Missing keys keep
// the defaults below.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace lumbrix {

class IniProfile;

struct OnlineSettings {
  std::string siteHost = "www.example.org";    // results site, "host" or "host:port"
  std::string siteName = "Korvath";            // its display name
  std::string hwbotHost = "hwbot.example.net";
  std::string hwbotName = "HWbot";
  std::string hwbotApplicationId = "1";        // decimal
  std::uint16_t packageKey = 61907;
  std::string packagePassword = "61907";
  int uploadTimeoutMs = 22000;                 // no data for this long ends a transfer
  int compareTimeoutMs = 22000;
  std::size_t replyLimit = 64 * 1024;          // larger replies are refused
  // The About box notice's address: the embedded tool is the project's own, so
  // without a NoticeUrl it is the website.
  std::string noticeUrl = "http://www.example.org";
  // The results server a result is shared with ("http://127.0.0.1:8080"); none by default.
  std::string resultsServer;
  // A lab server's token for sharing; a secret, so only read here and sent in a header.
  std::string resultsToken;
};

inline constexpr const char* kOnlineSection = "Online";

OnlineSettings ReadOnlineSettings(const IniProfile& profile);
// A missing or unreadable file gives the defaults.
OnlineSettings LoadOnlineSettings(const std::filesystem::path& file);

}  // namespace lumbrix
