/*
 * Tests CheckPackage, the service's check of an uploaded result package. A package written by the
 * program's own writer must pass, yielding an 8-character checksum, an acceptance reply of "allok"
 * followed by that checksum, and the facts read from it. Hand-built archives cover layouts the
 * writer never produces: they are zipped with the test zip builder, their members enciphered with
 * EncipherMember and the result passed through ScramblePackage. Each must be refused with a reason
 * that never starts with the acceptance prefix. A deflated member of plain zeros must be refused
 * whatever uncompressed size its header states.
 */
#include "server/package_intake.h"

#include <gtest/gtest.h>

#include <random>

#include "../online/zip_builder.h"
#include "online/package_scrambler.h"
#include "online/zip_cipher.h"
#include "../online/package_inputs.h"

namespace lumbrix::server {
namespace {

namespace fs = std::filesystem;

class PackageIntakeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id in the folder name keeps parallel test processes apart, and TearDown removes
    // the folder with everything in it.
    dir_ = fs::temp_directory_path() / ("lumbrix-intake-" + std::to_string(::getpid()));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PackageIntakeTest, AcceptsThePackageTheProgramWritesAndAnswersItsChecksum) {
  test::PackageMemory memory;
  memory.clockMhz = "1333";
  const std::string bytes = test::WrittenPackage(memory, dir_);
  const PackageIntake in = CheckPackage(bytes);
  ASSERT_TRUE(in.ok) << in.reason;
  EXPECT_EQ(in.checksum.size(), 8u);
  // The acceptance reply must be exactly the prefix followed by the checksum.
  EXPECT_EQ(AcceptedReply(in), "allok" + in.checksum);
  EXPECT_DOUBLE_EQ(in.facts.scoreFps, 123.4);
  EXPECT_EQ(in.facts.memoryType, "DDR4");
  EXPECT_EQ(in.facts.memoryChannels, "Dual");
  EXPECT_EQ(in.facts.memoryClockMhz, 1333);
  EXPECT_EQ(in.facts.gpu, "llvmpipe");
}

// Archives the writer never makes, padded past the minimum size by a large screenshot.
std::string Package(std::vector<test::ZipEntry> entries) {
  // The number passed here is the same value that Submission and Picture pass as text to
  // EncipherMember.
  return ScramblePackage(test::MakeZip(entries), 61907);
}

test::ZipEntry Display() { return {"data.offset", test::EncipheredDisplayRecord("1.40")}; }
test::ZipEntry Submission(const std::string& name = "043abcdef01532.inf") {
  return {name, EncipherMember("[BENCH]\r\nVERSION=1.40\r\n[MEM]\r\nMEMORY=DDR4\r\n", "61907", 7)};
}
test::ZipEntry Picture(const std::string& name = "532abcdef01043.jpg", std::size_t size = 25000) {
  // The rest is filled from a generator with a fixed seed, so the member is the same on every run
  // and is large enough to reach the package's minimum size.
  std::string jpeg = "\xFF\xD8\xFF\xE0";
  std::mt19937 gen(3);
  while (jpeg.size() < size) jpeg.push_back(static_cast<char>(gen()));
  return {name, EncipherMember(jpeg, "61907", 9)};
}

TEST_F(PackageIntakeTest, RefusesWithAReasonThatIsNeverAcceptance) {
  // The header's stated size of 10 disagrees with the data, which must be reported as a member
  // that does not unpack.
  test::ZipEntry lying = Picture();
  lying.statedSize = 10;
  test::ZipEntry wrongPassword = Picture();
  // This picture is enciphered with another password, so it must be reported as not enciphered.
  wrongPassword.data = EncipherMember("\xFF\xD8" + std::string(25000, 'x'), "12345", 1);
  const std::string good = Package({Display(), Submission(), Picture()});
  ASSERT_TRUE(CheckPackage(good).ok) << CheckPackage(good).reason;

  // Each reason must appear as a substring of the refusal text.
  const std::pair<std::string, const char*> cases[] = {
      {Package({Display(), Submission("sub/043abcdef01532.inf"), Picture()}), "a member name with a folder"},
      {Package({Display(), Submission("..\\x.inf"), Picture()}), "a member name with a folder"},
      {Package({Display(), Submission(), Picture(), Picture("b.jpg")}), "a package has 3 members, this one 4"},
      {Package({Display(), Picture(), Picture("b.jpg")}), "a package holds one display record"},
      {Package({Display(), Submission(), Picture("x.bmp")}), "an unknown member"},
      {Package({Display(), Submission(), Picture("a.jpg", 10)}), "a package has 20000 to 70000 bytes, this one"},
      {Package({Display(), Submission(), lying}), "a member that does not unpack"},
      {Package({Display(), Submission(), wrongPassword}), "a member that is not enciphered"},
      {std::string(30000, 'x'), "not a result package"},
      {good.substr(0, 25000), "not a result package"},
  };
  for (const auto& [bytes, reason] : cases) {
    const PackageIntake in = CheckPackage(bytes);
    EXPECT_FALSE(in.ok) << reason;
    EXPECT_NE(in.reason.find(reason), std::string::npos) << in.reason;
    // No refusal may begin with the acceptance prefix, so refusal text can never be read as
    // acceptance.
    EXPECT_NE(in.reason.rfind("allok", 0), 0u);
  }
}

TEST_F(PackageIntakeTest, AnInflatedMemberIsBoundedWhateverItsHeadersSay) {
  test::ZipEntry bomb = Picture();
  // Enciphered bytes do not pack; plain zeros do, and the size limit comes before the cipher.
  bomb.data = std::string(2 << 20, '\0');
  bomb.deflate = true;
  // The bomb packs to almost nothing: a noisy submission record brings the package to its minimum size.
  test::ZipEntry padded = Submission();
  std::string text = "[BENCH]\r\nVERSION=1.40\r\nPAD=";
  std::mt19937 gen(5);
  while (text.size() < 30000) text.push_back(static_cast<char>('a' + gen() % 26));
  padded.data = EncipherMember(text, "61907", 2);
  // A stated size of -1 and one of 1000, each against 2 MiB (2 << 20 bytes) of real data, must
  // both be refused as a member fault.
  for (long long stated : {-1LL, 1000LL}) {
    bomb.statedSize = stated;
    const PackageIntake in = CheckPackage(Package({Display(), padded, bomb}));
    EXPECT_FALSE(in.ok);
    EXPECT_NE(in.reason.find("a member"), std::string::npos) << in.reason;
  }
}

}  // namespace
}  // namespace lumbrix::server
