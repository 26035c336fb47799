/*
 * Tests how a result is shared with a results server and removed from it again. A server address
 * is normalised or refused with an error. The target is chosen from the command-line option, the
 * settings and an environment token. Share requests (POST) and delete requests (DELETE) carry the
 * token and the deletion key only in headers. Each server reply, or the lack of one, becomes a
 * verdict and a single printable line that names the server and never contains a secret.
 */
#include "online/result_share.h"

#include <gtest/gtest.h>

namespace lumbrix {
namespace {

// The path is used only as text, for checking that messages name the settings file.
constexpr const char* kSettingsFile = "/home/u/.config/lumbrix2/Lumbrix2_preview.cfg";

// Accepted addresses lose surrounding blanks and trailing slashes, and keep the case of their
// scheme. Addresses are refused when they have no scheme or another scheme, an empty host, user
// credentials, a query, or a blank inside.
TEST(ShareTarget, ServerAddresses) {
  const struct {
    const char* text;
    const char* normalised;  // nullptr: refused
  } cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {" http://127.0.0.1:8080/ ", "http://127.0.0.1:8080"},
      {"HTTPS://results.example.org/lab//", "HTTPS://results.example.org/lab"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"127.0.0.1:8080", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"http://", nullptr},
      {"http://:8080", nullptr},
      {"http://user:pw@127.0.0.1", nullptr},
      {"http://127.0.0.1:8080/?q=1", nullptr},
      {"http://127.0.0.1 :8080", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto got = NormaliseServerAddress(c.text, &error);
    if (c.normalised) {
      ASSERT_TRUE(got) << c.text << ": " << error;
      EXPECT_EQ(*got, c.normalised) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
      // Every refusal must come with an error text to show the user.
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(ShareTarget, OptionBeforeSettingsAndTokenFromTheEnvironmentFirst) {
  OnlineSettings settings;
  settings.resultsServer = "http://127.0.0.1:9000";
  settings.resultsToken = "from-settings";

  // The option's address wins over the one in settings. The token still comes from the settings
  // because no environment token is given.
  TargetChoice c = ChooseShareTarget(std::string("http://127.0.0.1:8080/"), settings, nullptr, kSettingsFile);
  ASSERT_TRUE(c.target) << c.problem;
  EXPECT_EQ(c.target->base, "http://127.0.0.1:8080");
  EXPECT_EQ(c.target->token, "from-settings");

  // An environment token, when present, is chosen over the token in settings.
  c = ChooseShareTarget(std::nullopt, settings, "from-environment", kSettingsFile);
  ASSERT_TRUE(c.target);
  EXPECT_EQ(c.target->base, "http://127.0.0.1:9000");
  EXPECT_EQ(c.target->token, "from-environment");
  c = ChooseShareTarget(std::nullopt, settings, "", kSettingsFile);  // set but empty: not a token
  EXPECT_EQ(c.target->token, "from-settings");

  // None set: one line that says how to start one and where to set it.
  c = ChooseShareTarget(std::nullopt, OnlineSettings{}, nullptr, kSettingsFile);
  EXPECT_FALSE(c.target);
  EXPECT_NE(c.problem.find("./run server"), std::string::npos) << c.problem;
  EXPECT_NE(c.problem.find("ResultsServer"), std::string::npos) << c.problem;
  EXPECT_NE(c.problem.find(kSettingsFile), std::string::npos) << c.problem;
  EXPECT_EQ(c.problem.find('\n'), std::string::npos);

  // A broken setting is named as the setting.
  settings.resultsServer = "localhost:8080";
  c = ChooseShareTarget(std::nullopt, settings, nullptr, kSettingsFile);
  EXPECT_FALSE(c.target);
  EXPECT_NE(c.problem.find("key ResultsServer in"), std::string::npos) << c.problem;
}

TEST(ShareTarget, RequestCarriesTheRecordAsItIsAndTheTokenOnlyInAHeader) {
  const std::string record = "{\n    \"format\": \"lumbrix2-result/1\"\n}\n";
  // A ShareTarget is {base, token}. With an empty token, the request gets no Authorization header.
  HttpExchange r = ShareRequest({"http://127.0.0.1:8080", ""}, record);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "http://127.0.0.1:8080/api/v1/results");
  EXPECT_EQ(r.body, record);
  for (const auto& [name, value] : r.headers) EXPECT_NE(name, "Authorization");
  r = ShareRequest({"http://127.0.0.1:8080", "s3cret"}, record);
  EXPECT_EQ(r.url.find("s3cret"), std::string::npos);
  bool bearer = false;
  for (const auto& [name, value] : r.headers) bearer = bearer || (name == "Authorization" && value == "Bearer s3cret");
  EXPECT_TRUE(bearer);
}

// Builds a reply with an HTTP status, a body and an optional Retry-After value.
ShareReply Answer(int status, std::string body, std::string retryAfter = {}) {
  ShareReply r;
  r.status = status;
  r.body = std::move(body);
  r.retryAfter = std::move(retryAfter);
  return r;
}

// The two ways no answer comes: the connection refused, the server silent.
ShareReply Refused() {
  ShareReply r;
  r.transportError = "Connection refused";
  return r;
}

ShareReply Silent() {
  ShareReply r;
  r.timedOut = true;
  return r;
}

TEST(ShareVerdicts, StoredAndStoredBefore) {
  const ShareTarget target{"http://127.0.0.1:8080", ""};
  // A 201 reply that carries an id, both addresses, a deletion key and a rank string.
  ShareOutcome o = JudgeShareReply(
      Answer(201, R"({"id":7,"url":"http://h/api/v1/results/7","page":"http://h/r/7","deleteKey":"k1",)"
                  R"("rank":"faster than 72 % of 41 Low results; 3rd of 9 on this GPU"})"),
      target, kSettingsFile);
  EXPECT_EQ(o.verdict, ShareVerdict::Stored);
  EXPECT_EQ(o.id, 7);
  EXPECT_EQ(o.pageUrl, "http://h/r/7");
  EXPECT_EQ(o.recordUrl, "http://h/api/v1/results/7");
  EXPECT_EQ(o.deleteKey, "k1");
  const std::vector<std::string> lines = ShareReportLines(o);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Shared as result 7: http://h/r/7");
  EXPECT_EQ(lines[2], "Rank: faster than 72 % of 41 Low results; 3rd of 9 on this GPU");
  // The deletion key is the user's secret: never among the printed lines.
  for (const std::string& line : lines) EXPECT_EQ(line.find("k1"), std::string::npos) << line;

  // Stored before: the id and addresses, no key; addresses the server left out follow its scheme.
  o = JudgeShareReply(Answer(409, R"({"error":"this result is stored already","id":7})"), target, kSettingsFile);
  EXPECT_EQ(o.verdict, ShareVerdict::AlreadyStored);
  EXPECT_TRUE(o.Shared());
  EXPECT_EQ(o.deleteKey, "");
  // When the server sends no addresses, they are built from the target's base as base + "/r/" + id
  // and base + "/api/v1/results/" + id.
  EXPECT_EQ(o.pageUrl, "http://127.0.0.1:8080/r/7");
  EXPECT_EQ(o.recordUrl, "http://127.0.0.1:8080/api/v1/results/7");
  EXPECT_EQ(ShareReportLines(o).front(), "Already shared as result 7: http://127.0.0.1:8080/r/7");
}

TEST(ShareVerdicts, EveryFailureIsOneLineThatSaysWhy) {
  const ShareTarget plain{"http://127.0.0.1:8080", ""};
  const ShareTarget lab{"http://127.0.0.1:8080", "wrong"};
  const ShareReply refused = Refused();
  const ShareReply silent = Silent();
  const struct {
    ShareReply reply;
    const ShareTarget& target;
    ShareVerdict verdict;
    // The text that the message must contain.
    const char* says;
  } cases[] = {
      {Answer(422, R"j({"error":"scoreFps: 99.0 does not follow from the runs (82.5)"})j"), plain, ShareVerdict::Refused,
       "refused the result (HTTP 422): scoreFps: 99.0 does not follow from the runs (82.5)"},
      {Answer(413, "not json"), plain, ShareVerdict::Refused, "refused the result (HTTP 413)."},
      {Answer(401, R"({"error":"token"})"), plain, ShareVerdict::TokenNeeded, "takes results with its token only"},
      {Answer(401, R"({"error":"token"})"), lab, ShareVerdict::TokenNeeded, "refused the token"},
      {Answer(429, R"({"error":"too many requests"})", "12"), plain, ShareVerdict::TooMany, "try again in 12 s"},
      {Answer(429, ""), plain, ShareVerdict::TooMany, "try again later"},
      {Answer(503, R"({"error":"the result store is unavailable"})"), plain, ShareVerdict::Unavailable,
       "cannot store results now (HTTP 503): the result store is unavailable"},
      {Answer(201, R"({"url":"http://h/r/1"})"), plain, ShareVerdict::BadReply, "without the result's id"},
      {Answer(201, "<html>"), plain, ShareVerdict::BadReply, "without the result's id"},
      {Answer(302, ""), plain, ShareVerdict::BadReply, "no result (HTTP 302)"},
      {refused, plain, ShareVerdict::Unreachable, "cannot be reached (Connection refused)"},
      {silent, plain, ShareVerdict::Unreachable, "did not answer within 20 s"},
      // A server's words end up in a terminal: no line breaks or escape codes get through.
      {Answer(422, "{\"error\":\"bad\\nline\\u001b[2J\"}"), plain, ShareVerdict::Refused, "bad line [2J"},
  };
  // Each case is checked the same way: the verdict, that it is not shared, that the message
  // contains the phrase and the server base, that it holds no control characters, and that the
  // report is the message alone.
  for (const auto& c : cases) {
    const ShareOutcome o = JudgeShareReply(c.reply, c.target, kSettingsFile);
    EXPECT_EQ(o.verdict, c.verdict) << c.says;
    EXPECT_FALSE(o.Shared()) << c.says;
    EXPECT_NE(o.message.find(c.says), std::string::npos) << o.message;
    EXPECT_NE(o.message.find("http://127.0.0.1:8080"), std::string::npos) << o.message;
    // No character may be below 0x20. In the last case the newline became a space and the escape
    // character was dropped ("bad line [2J").
    for (char ch : o.message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << o.message;
    EXPECT_EQ(ShareReportLines(o), std::vector<std::string>{o.message});
  }
  // The token itself is never part of a message.
  EXPECT_EQ(JudgeShareReply(Answer(401, ""), lab, kSettingsFile).message.find("wrong"), std::string::npos);
}

// The test runs once without a token and once with one.
TEST(Unshare, RequestCarriesTheKeyOnlyInAHeader) {
  for (const ShareTarget& target : {ShareTarget{"http://127.0.0.1:8080", ""}, ShareTarget{"http://127.0.0.1:8080", "s3cret"}}) {
    const HttpExchange r = UnshareRequest(target, 7, "k-9f2c");
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.url, "http://127.0.0.1:8080/api/v1/results/7");
    EXPECT_TRUE(r.body.empty());
    std::vector<std::pair<std::string, std::string>> secret;
    for (const auto& header : r.headers)
      if (header.first == "X-Delete-Key" || header.first == "Authorization") secret.push_back(header);
    std::vector<std::pair<std::string, std::string>> expected = {{"X-Delete-Key", "k-9f2c"}};
    // Authorization appears only when the target has a token, and it comes after the deletion-key
    // header.
    if (!target.token.empty()) expected.emplace_back("Authorization", "Bearer s3cret");
    EXPECT_EQ(secret, expected);
  }
}

TEST(Unshare, EveryAnswerIsOneLine) {
  const ShareTarget target{"http://127.0.0.1:8080", ""};
  const ShareReply refused = Refused();
  const ShareReply silent = Silent();
  const struct {
    ShareReply reply;
    UnshareVerdict verdict;
    const char* says;
  } cases[] = {
      {Answer(204, ""), UnshareVerdict::Deleted, "Deleted result 7 from http://127.0.0.1:8080."},
      {Answer(404, R"({"error":"no such result"})"), UnshareVerdict::NotFound, "does not hold result 7"},
      {Answer(403, R"({"error":"wrong deletion key"})"), UnshareVerdict::KeyRefused,
       "refused the deletion key kept for result 7 (wrong deletion key); it was not deleted."},
      {Answer(429, ""), UnshareVerdict::Failed, "did not delete result 7 (HTTP 429); try again later."},
      {Answer(503, R"({"error":"the result store is unavailable"})"), UnshareVerdict::Failed,
       "(HTTP 503): the result store is unavailable; try again later."},
      {Answer(302, ""), UnshareVerdict::Failed, "did not delete result 7 (HTTP 302)."},
      {refused, UnshareVerdict::Unreachable, "cannot be reached (Connection refused); result 7 was not deleted."},
      {silent, UnshareVerdict::Unreachable, "did not answer within 20 s; result 7 was not deleted."},
      {Answer(403, "{\"error\":\"bad\\nline\\u001b[2J\"}"), UnshareVerdict::KeyRefused, "(bad line [2J)"},
  };
  for (const auto& c : cases) {
    const UnshareOutcome o = JudgeUnshareReply(c.reply, target, 7);
    EXPECT_EQ(o.verdict, c.verdict) << c.says;
    // Gone() is true for both Deleted and NotFound, because in either case the result is no longer
    // on the server.
    EXPECT_EQ(o.Gone(), c.verdict == UnshareVerdict::Deleted || c.verdict == UnshareVerdict::NotFound) << c.says;
    EXPECT_NE(o.message.find(c.says), std::string::npos) << o.message;
    EXPECT_NE(o.message.find("http://127.0.0.1:8080"), std::string::npos) << o.message;
    for (char ch : o.message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << o.message;
  }
}

}  // namespace
}  // namespace lumbrix
