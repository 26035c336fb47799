/*
 * Turns the submit dialog's decisions into plain functions that touch no widgets: the points
 * caption, the inputs a result package is built from, and the verdict on a site's reply.
 */
#include "online/submit_flow.h"

#include <cmath>

#include "base/text.h"

namespace lumbrix {

namespace {

std::string ClockText(const LocalTime& t) {
  std::string s = TimeHHMMSS(t);
  // Splits the six-character time into fields, e.g. "142305" becomes "14:23:05".
  return s.substr(0, 2) + ":" + s.substr(2, 2) + ":" + s.substr(4, 2);
}

}  // namespace

std::string SubmitPointsText(double points) { return std::isfinite(points) ? FormatFixed(points, 1) : "0.0"; }

PackageInputs SubmitPackageInputs(const ResultTexts& results, const MainWindowTexts& window, const LookupTexts& lookups,
                                  const std::string& hwbotRequest, const SubmitPicture& picture,
                                  const OnlineSettings& settings, std::function<LocalTime()> now,
                                  std::function<void()> progress) {
  PackageInputs in;
  in.results = results;
  in.window = window;
  in.lookups = lookups;
  in.hwbotRequest = hwbotRequest;
  // A null picture or one with no width or height leaves the package's picture fields at their
  // defaults, so no image goes in.
  if (picture.rgb && picture.width > 0 && picture.height > 0) {
    in.rgb = picture.rgb;
    in.width = picture.width;
    in.height = picture.height;
    in.bytesPerLine = picture.bytesPerLine;
  }
  in.key = settings.packageKey;
  in.password = settings.packagePassword;
  in.now = std::move(now);
  in.progress = std::move(progress);
  return in;
}

SubmitVerdict JudgeSubmitReply(const SiteReply& reply, const std::string& siteName, const LocalTime& now) {
  // The body must be exactly "allok" followed by the checksum text, e.g. checksum "1A2B" needs
  // body "allok1A2B".
  const bool crcRight = reply.body == "allok" + reply.checksum;
  if (crcRight && reply.error.empty() && reply.members == 3)
    return {true, siteName + " Submit successful - [ " + ClockText(now) + " ]"};
  // Later checks overwrite earlier ones, so a wrong member count wins over a wrong checksum, which
  // wins over the transfer error.
  std::string cause = reply.error;
  if (!crcRight) cause = "CRC wrong";
  if (reply.members != 3) cause = "Files wrong";
  return {false, siteName + " Submit *NOT* Successful - [" + cause + "]"};
}

}  // namespace lumbrix
