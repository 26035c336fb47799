#pragma once
// What the submit dialog decides, apart from its widgets: the points text it
// shows, what the package is built from, and whether the site's reply means
// the result arrived whole.
#include <cstdint>
#include <functional>
#include <string>

#include "base/time_text.h"
#include "online/online_settings.h"
#include "online/result_package.h"

namespace lumbrix {

// "12.3"; a figure that is not finite shows as "0.0", which submits nothing.
std::string SubmitPointsText(double points);

// The window's picture as RGB rows bytesPerLine apart; rgb nullptr: none.
struct SubmitPicture {
  const std::uint8_t* rgb = nullptr;
  int width = 0, height = 0;
  int bytesPerLine = 0;
};

// The package of a submission or a save, with the settings' key and password.
PackageInputs SubmitPackageInputs(const ResultTexts& results, const MainWindowTexts& window, const LookupTexts& lookups,
                                  const std::string& hwbotRequest, const SubmitPicture& picture,
                                  const OnlineSettings& settings, std::function<LocalTime()> now,
                                  std::function<void()> progress);

struct SiteReply {
  std::string body;   // the site's answer, trimmed
  std::string error;  // the transfer's error; empty when it completed
  std::string checksum;  // of the package sent
  int members = 0;       // the package's members
};

struct SubmitVerdict {
  bool success = false;
  std::string caption;  // for the progress bar
};

// Success only for a completed transfer of a whole package (three members)
// answered with "allok" and its checksum. A failure names the gravest cause:
// missing members, then a wrong checksum, then the transfer's error.
SubmitVerdict JudgeSubmitReply(const SiteReply& reply, const std::string& siteName, const LocalTime& now);

}  // namespace lumbrix
