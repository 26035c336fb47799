/*
 * Tests the result-package writer and reader from start to end. The writer makes one file: a zip
 * archive whose members are enciphered with a password, and the whole archive is then
 * XOR-scrambled with a 16-bit key. The tests undo the scramble with ScramblePackage, which is its
 * own inverse, open the plain archive with libzip, and decipher each member with DecipherMember.
 * Other tests hand-built archives to ReadResultPackage and check which are refused, which file
 * sizes are accepted, the memory cap on a member that inflates too far, and the member and file
 * names.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "base/crc32.h"
#include "base/text.h"
#include "online/package_scrambler.h"
#include "online/result_package.h"
#include "online/submit_flow.h"
#include "base/jpeg_file.h"
#include "online/zip_cipher.h"
#include "package_inputs.h"
#include "zip_builder.h"

namespace lumbrix {
namespace {

namespace fs = std::filesystem;
using test::EncipheredDisplayRecord;
using test::MakeZip;
using test::ZipEntry;

// Each test gets its own temporary folder, named after the process id and the test name, so runs
// and tests do not share files.
class PackageTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lumbrix_pkg_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Anything left over from an earlier run that stopped partway is cleared before the test
    // starts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path());
    return out;
  }

  // The date and the clock are fixed so that the file and member names, which are derived from
  // them, can be predicted. The screenshot lives in pixels_, so it stays alive for as long as the
  // fixture does.
  PackageInputs Inputs() {
    PackageInputs in = test::SubmitInputs({}, pixels_);
    in.window.statusPanel1 = "15/7/2010 - 14:05:09";
    in.window.hwbotLink = "http://hwbot.example.net/submit.client.result.do?x";
    in.now = [] { return LocalTime{2010, 7, 15, 14, 5, 9}; };
    // Each progress callback increments steps_, so a test can count how many steps the writer
    // reported.
    in.progress = [this] { ++steps_; };
    return in;
  }

  static std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  static void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

  fs::path dir_;
  std::vector<std::uint8_t> pixels_;
  int steps_ = 0;
};

struct ArchiveMember {
  std::string name;
  std::string data;
  int method;
};

// Opens a plain, already unscrambled zip from memory with libzip and returns, in archive order,
// each entry's name, the bytes libzip reads for it, and its compression method. The bytes returned
// are still enciphered.
std::vector<ArchiveMember> Members(const std::string& plainZip) {
  zip_error_t err;
  // The last argument is 0, so libzip does not free plainZip. The string must stay alive until
  // zip_discard runs.
  zip_source_t* src = zip_source_buffer_create(plainZip.data(), plainZip.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  // EXPECT rather than ASSERT: a failed open is reported, and the function then returns an empty
  // list.
  EXPECT_NE(za, nullptr);
  std::vector<ArchiveMember> out;
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    // The buffer is sized from the entry's stated size, and zip_fread fills it.
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out.push_back({st.name, data, st.comp_method});
  }
  // zip_discard closes the archive without writing anything back.
  zip_discard(za);
  return out;
}

TEST_F(PackageTest, WriterLeavesOnlyThePackageWithThreeEncipheredMembers) {
  PackageResult r = BuildResultPackage(Inputs(), dir_);
  EXPECT_EQ(r.members, 3);
  // The writer is expected to report exactly five progress steps.
  EXPECT_EQ(steps_, 5);
  // Only the finished package may remain in the folder. Any temporary file left beside it would
  // make this fail.
  ASSERT_EQ(Files(), std::vector<fs::path>{r.file});
  // FileCRC32 returns hex text, which is lower-cased here to match how the writer spells the
  // checksum in r.checksum and in the file name.
  std::string crc = FileCRC32(r.file);
  for (char& c : crc) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(r.checksum, crc);
  EXPECT_EQ(r.file.filename().string(), "96ee0509_" + crc + "_Tessmer2.save");

  // Scrambling again with the same key restores the plain zip.
  auto members = Members(ScramblePackage(Read(r.file), 61907));
  ASSERT_EQ(members.size(), 3u);
  for (const auto& m : members) EXPECT_EQ(m.method, ZIP_CM_DEFLATE) << m.name;
  EXPECT_EQ(members[0].name, "data.offset");
  // The default inputs use the key's decimal text as the password.
  auto display = DecipherMember(members[0].data, "61907");
  ASSERT_TRUE(display);
  EXPECT_TRUE(Contains(*display, "HWBOT=http://hwbot.example.net/submit.client.result.do?x\r\n"));
  auto submission = DecipherMember(members[1].data, "61907");
  ASSERT_TRUE(submission);
  std::string subCrc = CRC32ToText(Crc32Of(*submission));
  for (char& c : subCrc) c = static_cast<char>(std::tolower(c));
  // The member's name contains the CRC of its deciphered content, placed between the two halves of
  // the time stamp.
  EXPECT_EQ(members[1].name, "140" + subCrc + "509.inf");
  EXPECT_TRUE(Contains(*submission, "SUBMIT=http://hwbot.example.net/submit.client.result.do?y\r\n"));
  auto jpeg = DecipherMember(members[2].data, "61907");
  ASSERT_TRUE(jpeg);
  // FF D8 is the start-of-image marker that every JPEG stream begins with.
  EXPECT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(members[2].name.substr(0, 3), "509");
  // substr(11) skips the three leading stamp characters and the eight CRC characters.
  EXPECT_EQ(members[2].name.substr(11), "140.jpg");
  // Deciphering is our reader's job alone: the stored bytes are not the plain record.
  EXPECT_FALSE(Contains(members[0].data, "RESULT"));
}

// The submit dialog hands over the window's picture as it lies in memory, rows
// padded to four bytes; the package's screenshot must be the picture itself.
TEST_F(PackageTest, SubmitInputsFromAPaddedPicture) {
  // Five pixels take 15 bytes per row, padded to 16. The padding byte 0xEE would change the JPEG
  // if it leaked into the picture.
  const int width = 5, height = 4, bytesPerLine = 16;
  std::vector<std::uint8_t> packed(width * height * 3), padded(bytesPerLine * height, 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      packed[y * width * 3 + x] = padded[y * bytesPerLine + x] = static_cast<std::uint8_t>(40 * y + 7 * x);
  OnlineSettings settings;
  // The key and password differ from the defaults, which shows that SubmitPackageInputs takes them
  // from the settings.
  settings.packageKey = 1234;
  settings.packagePassword = "secret";
  const PackageInputs base = Inputs();
  // The picture is given as {data, width, height, bytesPerLine}, and the padded stride is passed
  // as it is.
  const PackageInputs in = SubmitPackageInputs(base.results, base.window, base.lookups, base.hwbotRequest,
                                               {padded.data(), width, height, bytesPerLine}, settings, base.now,
                                               base.progress);
  const PackageResult r = BuildResultPackage(in, dir_);
  ASSERT_EQ(r.members, 3);
  EXPECT_EQ(ReadResultPackage(Read(r.file), "v1.40a", 1234, "secret").status, PackageStatus::Ok);
  const auto members = Members(ScramblePackage(Read(r.file), 1234));
  ASSERT_EQ(members.size(), 3u);
  const auto jpeg = DecipherMember(members[2].data, "secret");
  ASSERT_TRUE(jpeg);
  std::vector<std::uint8_t> expected;
  // The reference is encoded from the packed rows (stride 3 * width) at the same quality.
  // Byte-for-byte equality then shows that the padding was dropped.
  ASSERT_TRUE(EncodeJpegRows(packed.data(), width, height, 3 * width, kScreenshotJpegQuality, &expected, nullptr));
  EXPECT_EQ(*jpeg, std::string(expected.begin(), expected.end()));

  // No picture: no screenshot member.
  const PackageInputs none = SubmitPackageInputs(base.results, base.window, base.lookups, base.hwbotRequest, {},
                                                 settings, base.now, base.progress);
  // An empty picture leaves the screenshot out, so the package has two members.
  EXPECT_EQ(BuildResultPackage(none, dir_).members, 2);
}

TEST_F(PackageTest, WithoutScreenshotTheMemberIsMissing) {
  PackageInputs in = Inputs();
  // With no pixel data the writer still succeeds. It writes the two record members and one file.
  in.rgb = nullptr;
  PackageResult r = BuildResultPackage(in, dir_);
  EXPECT_EQ(r.members, 2);
  EXPECT_EQ(Files().size(), 1u);
}

TEST_F(PackageTest, WriterFailureThrowsAndLeavesNothing) {
  // A folder that does not exist makes the writer throw, and Files() then shows that no partial
  // file was left behind.
  EXPECT_THROW(BuildResultPackage(Inputs(), dir_ / "missing"), std::runtime_error);
  EXPECT_TRUE(Files().empty());
}

TEST_F(PackageTest, RoundTripRestoresDisplayRecordTrimmed) {
  PackageInputs in = Inputs();
  PackageResult r = BuildResultPackage(in, dir_);
  // The reader needs the application version, the scramble key and the member password.
  PackageReadResult got = ReadResultPackage(Read(r.file), "v1.40a", 61907, "61907");
  ASSERT_EQ(got.status, PackageStatus::Ok);
  EXPECT_EQ(got.record.res1, "Reached graphic score: 123.4 FPS");
  EXPECT_EQ(got.record.bentime, "Benched in: 00h 01m 23s 456ms 789\xB5s");
  EXPECT_EQ(got.record.showtime, "Displayed in: 00h 00m 59s 001ms 002\xB5s");
  EXPECT_EQ(got.record.os, in.window.os);
  EXPECT_EQ(got.record.datetime, in.window.statusPanel1);
  EXPECT_EQ(got.record.hwbot, in.window.hwbotLink);
  // Versions that differ only in letters are the same version.
  EXPECT_EQ(ReadResultPackage(Read(r.file), "1.40b", 61907, "61907").status, PackageStatus::Ok);
  // A different number refuses the package, as opposed to the letters-only difference accepted
  // just above.
  EXPECT_EQ(ReadResultPackage(Read(r.file), "v1.50", 61907, "61907").status, PackageStatus::VersionMismatch);
  // Reading a package does not create any files.
  EXPECT_EQ(Files().size(), 1u);
}

TEST(PackageReader, RefusesWhatIsNotAPackage) {
  const std::string record = EncipheredDisplayRecord("v1.40a");
  std::mt19937 gen(5);
  std::string noise(30000, '\0');
  for (char& c : noise) c = static_cast<char>(gen());
  MainWindowTexts noVersion;
  // Seed 3 fixes the cipher header, so this record has no VERSION key and is otherwise well
  // formed.
  const std::string noVersionRecord = EncipherMember("[RESULT]\r\nRES1=x\r\n", "61907", 3);
  struct Case { const char* what; std::string plainZip; std::uint16_t key; PackageStatus status; };
  // Each case is scrambled with its own key but always read back with 61907. A zip scrambled with
  // another key does not unscramble into a readable archive. Exactly one member named plainly
  // data.offset is required: a second one, or names with directory parts, are refused. A member
  // that inflates to 40 MiB is refused.
  const Case cases[] = {
      {"valid", MakeZip({{"data.offset", record}}), 61907, PackageStatus::Ok},
      {"deflated member", MakeZip({{"data.offset", record, true}}), 61907, PackageStatus::Ok},
      {"another key", MakeZip({{"data.offset", record}}), 1234, PackageStatus::Unreadable},
      {"another password", MakeZip({{"data.offset", EncipheredDisplayRecord("v1.40a", "secret")}}), 61907,
       PackageStatus::Unreadable},
      {"not enciphered", MakeZip({{"data.offset", "[RESULT]\r\nVERSION=1.40\r\n"}}), 61907, PackageStatus::Unreadable},
      {"no data.offset", MakeZip({{"other.inf", record}}), 61907, PackageStatus::Unreadable},
      {"data.offset twice", MakeZip({{"data.offset", record}, {"data.offset", record}}), 61907,
       PackageStatus::Unreadable},
      {"path names only", MakeZip({{"../data.offset", record}, {"/tmp/data.offset", record}, {"x/data.offset", record}}),
       61907, PackageStatus::Unreadable},
      {"inflates too far", MakeZip({{"data.offset", std::string(40 << 20, 'A'), true}}), 61907,
       PackageStatus::Unreadable},
      {"not a zip", noise, 61907, PackageStatus::Unreadable},
      {"empty", "", 61907, PackageStatus::Unreadable},
      {"truncated", MakeZip({{"data.offset", record}}).substr(0, 60), 61907, PackageStatus::Unreadable},
      {"no version key", MakeZip({{"data.offset", noVersionRecord}}), 61907, PackageStatus::VersionMismatch},
      {"other version", MakeZip({{"data.offset", EncipheredDisplayRecord("v2.00")}}), 61907,
       PackageStatus::VersionMismatch},
  };
  for (const Case& c : cases) {
    // The scramble is applied here, so each table entry only has to hold a plain zip.
    std::string file = ScramblePackage(c.plainZip, c.key);
    EXPECT_EQ(ReadResultPackage(file, "v1.40a", 61907, "61907").status, c.status) << c.what;
  }
}

// Reads a kB figure from /proc/self/status for the line that begins with `key`. std::stol skips
// the spaces before the number and stops at " kB". Returns -1 when no line matches.
long StatusKilobytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

// The member's headers claim 1000 bytes; it inflates to 64 MiB. Only the
// reader's own cap keeps it from holding all of it (the archive library
// notices the lie only at the member's end). In a child process with a
// fresh peak-memory mark; the peak is the proof.
TEST(PackageReader, MemberThatLiesAboutItsSizeIsCutOffEarly) {
  // The member holds a valid record followed by 64 MiB of 'A', deflated, and its header states a
  // size of 1000.
  std::string file =
      ScramblePackage(MakeZip({{"data.offset", EncipheredDisplayRecord("v1.40a") + std::string(64 << 20, 'A'), true,
                                1000}}),
                      61907);
  // The child process has its own peak counter, so neither the parent's earlier memory use nor its
  // test state distorts the measurement.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    const long before = StatusKilobytes("VmRSS:");
    const PackageStatus status = ReadResultPackage(file, "v1.40a", 61907, "61907").status;
    const long grown = StatusKilobytes("VmHWM:") - before;
    // 24 * 1024 kB means the peak may grow by at most 24 MiB. A VmRSS reading that was not found
    // also counts as a failure. _exit ends the child without running the test framework's exit
    // handlers.
    _exit(status != PackageStatus::Unreadable ? 1 : before < 0 || grown > 24 * 1024 ? 2 : 0);
  }
  int status = 0;
  // waitpid collects the child's exit status, and the test fails unless the child exited normally
  // with code 0.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: read far past the cap";
}

TEST_F(PackageTest, SizeBoundsAreInclusive) {
  const std::string record = EncipheredDisplayRecord("v1.40a");
  const std::size_t overhead = MakeZip({{"data.offset", record}, {"pad", ""}}).size();
  struct Case { std::size_t size; PackageStatus status; };
  for (Case c : {Case{19999, PackageStatus::Unreadable}, Case{20000, PackageStatus::Ok},
                 Case{70000, PackageStatus::Ok}, Case{70001, PackageStatus::Unreadable}}) {
    std::string zip = MakeZip({{"data.offset", record}, {"pad", std::string(c.size - overhead, 'p')}});
    ASSERT_EQ(zip.size(), c.size);
    fs::path file = dir_ / ("p" + std::to_string(c.size) + ".save");
    Write(file, ScramblePackage(zip, 61907));
    // The in-memory reader accepts every size. Only the file reader enforces the bounds of 20000
    // to 70000 bytes, both inclusive.
    EXPECT_EQ(ReadResultPackage(Read(file), "v1.40a", 61907, "61907").status, PackageStatus::Ok);
    EXPECT_EQ(ReadResultPackageFile(file, "v1.40a", 61907, "61907").status, c.status) << c.size;
  }
  EXPECT_EQ(GetFileSize64(dir_ / "missing.save"), -1);
  EXPECT_EQ(ReadResultPackageFile(dir_ / "missing.save", "v1.40a", 61907, "61907").status,
            PackageStatus::Unreadable);
  // A directory in place of a file is refused and does not throw.
  EXPECT_EQ(ReadResultPackageFile(dir_, "v1.40a", 61907, "61907").status, PackageStatus::Unreadable);
}

TEST(PackageNames, MemberAndFileNames) {
  // The six-character stamp is split into its first three and last three characters, with the CRC
  // placed between them. The screenshot name below puts the two halves in the opposite order.
  EXPECT_EQ(SubmissionMemberName("140509", "352441c2"), "140352441c2509.inf");
  EXPECT_EQ(ScreenshotMemberName("140509", "352441c2"), "509352441c2140.jpg");
  EXPECT_EQ(PackageFileName({2010, 7, 15, 14, 5, 9}, "352441c2"), "96ee0509_352441c2_Tessmer2.save");
  // The CRC text is used as given, even when it is a single "0", with no padding.
  EXPECT_EQ(PackageFileName({2036, 12, 31, 23, 59, 59}, "0"), "zbun5959_0_Tessmer2.save");
}

}  // namespace
}  // namespace lumbrix

namespace lumbrix {
namespace {

// Written by Python's zipfile (deflate level 6) with the member enciphered by
// an independent implementation of the APPNOTE cipher: our reader takes it.
TEST(PackageReader, ReadsAnArchiveFromAnotherWriter) {
  // LUMBRIX_FIXTURES is set at build time. The archive is read from the fuzzing seed folder that
  // sits beside it.
  std::ifstream in(std::string(LUMBRIX_FIXTURES) + "/../fuzz/seeds/fuzz_online_package/three_members.zip",
                   std::ios::binary);
  ASSERT_TRUE(in);
  std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stored archive is a plain zip, so it is scrambled first, because the reader takes only
  // scrambled files.
  PackageReadResult r = ReadResultPackage(ScramblePackage(zip, 61907), "v1.40a", 61907, "61907");
  ASSERT_EQ(r.status, PackageStatus::Ok);
  EXPECT_EQ(r.record.res1, "Reached graphic score: 12.3 FPS");
  EXPECT_EQ(r.record.bentime, "Benched in: 00h 01m 23s 456ms 789\xB5s");
  EXPECT_EQ(r.record.hwbot, "http://hwbot.example.net/x");
}

}  // namespace
}  // namespace lumbrix
