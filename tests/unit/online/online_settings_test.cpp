/*
 * Checks that LoadOnlineSettings falls back to defaults when the file is absent. It also checks
 * that ReadOnlineSettings takes values from the Online section of a parsed profile, replacing
 * out-of-range numbers and an empty password with their defaults and trimming the results server.
 */
#include <gtest/gtest.h>

#include "base/ini_profile.h"
#include "online/online_settings.h"

namespace lumbrix {
namespace {

TEST(OnlineSettings, DefaultsAndOverrides) {
  OnlineSettings d = LoadOnlineSettings("/nonexistent/Lumbrix2_preview.cfg");
  EXPECT_EQ(d.packageKey, 61907);
  EXPECT_EQ(d.packagePassword, "61907");
  EXPECT_EQ(d.siteHost, "www.example.org");
  EXPECT_EQ(d.hwbotHost, "hwbot.example.net");

  // A negative timeout and an empty password are both set here, to show that they fall back
  // instead of being taken.
  IniProfile p = IniProfile::Parse(
      "[Main]\r\nFlags=0\r\n[Online]\r\nSiteHost=127.0.0.1:8080\r\nPackageKey=1234\r\n"
      "UploadTimeoutMs=250\r\nHwbotApplicationId=99\r\nCompareTimeoutMs=-5\r\nPackagePassword=\r\n"
      "ResultsServer= http://127.0.0.1:8080 \r\nResultsToken=lab-secret\r\n");
  OnlineSettings s = ReadOnlineSettings(p);
  EXPECT_EQ(s.siteHost, "127.0.0.1:8080");
  EXPECT_EQ(s.packageKey, 1234);
  EXPECT_EQ(s.uploadTimeoutMs, 250);
  EXPECT_EQ(s.hwbotApplicationId, "99");
  EXPECT_EQ(s.compareTimeoutMs, 22000);  // out of range: default
  EXPECT_EQ(s.packagePassword, "61907");  // empty: default
  EXPECT_EQ(s.resultsServer, "http://127.0.0.1:8080");
  EXPECT_EQ(s.resultsToken, "lab-secret");
  EXPECT_EQ(d.resultsServer, "");  // no results server unless one is set
  // A package key of 70000 is out of range and also falls back to 61907.
  EXPECT_EQ(ReadOnlineSettings(IniProfile::Parse("[Online]\r\nPackageKey=70000\r\n")).packageKey, 61907);
}

}  // namespace
}  // namespace lumbrix
