#include "base/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "test_folder.h"

namespace lumbrix {
namespace {

using testing::TestFolder;

// Bit-by-bit reference, independent of the table.
std::uint32_t SlowCrc(const std::string& bytes) {
  std::uint32_t reg = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    reg ^= b;
    for (int k = 0; k < 8; ++k) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return ~reg;
}

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

TEST(Crc32Text, HexDigits) {
  EXPECT_EQ(WordToHex(0), "0000");
  EXPECT_EQ(WordToHex(0xABCD), "ABCD");
  EXPECT_EQ(WordToHex(0x00F0), "00F0");
  EXPECT_EQ(CRC32ToText(0x0000FFFF), "0000FFFF");
  EXPECT_EQ(CRC32ToText(0x352441C2), "352441C2");
  EXPECT_EQ(CRC32ToText(0), "00000000");
}

TEST(Crc32, TableStepsAndMemory) {
  EXPECT_EQ(UpdateCRC32(0, 0) , 0u);
  EXPECT_EQ(UpdateCRC32(1, 0), 0x77073096u);
  EXPECT_EQ(UpdateCRC32(255, 0), 0x2D02EF8Du);
  EXPECT_EQ(CRC32("abc"), 0x352441C2u);
  EXPECT_EQ(CRC32("123456789"), 0xCBF43926u);
  EXPECT_EQ(CRC32(""), 0u);
}

TEST(FileCRC32, FilesOfManySizes) {
  TestFolder dir;
  EXPECT_EQ(FileCRC32(dir.Write("abc", "abc")), "352441C2");
  EXPECT_EQ(FileCRC32(dir.Write("empty", "")), "00000000");
  // Sizes around the classic 256-byte blocks and our own 64 KiB blocks.
  for (std::size_t n : {1u, 255u, 256u, 257u, 511u, 65535u, 65536u, 65537u, 200000u}) {
    const std::string bytes = Pattern(n);
    EXPECT_EQ(FileCRC32(dir.Write("p" + std::to_string(n), bytes)), CRC32ToText(SlowCrc(bytes))) << n;
  }
}

TEST(FileCRC32, MissingFolderAndUnreadable) {
  TestFolder dir;
  EXPECT_EQ(FileCRC32(dir.path() / "absent.bin"), "");
  EXPECT_EQ(FileCRC32(dir.path() / "absent" / "deeper.bin"), "");
  EXPECT_EQ(FileCRC32(dir.path()), "");

  // A named pipe is no file to check, and must not block.
  const auto fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(FileCRC32(fifo), std::system_error);

  // Opens, but the first read fails (the address zero is never mapped): an
  // unreadable file even for root.
  if (std::filesystem::exists("/proc/self/mem")) {
    EXPECT_THROW(FileCRC32("/proc/self/mem"), std::system_error);
  }
}

TEST(FileCRC32, FileWithoutReadPermissionThrows) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens every file";
  TestFolder dir;
  const auto locked = dir.Write("locked.bin", "abc");
  ::chmod(locked.c_str(), 0);
  EXPECT_THROW(FileCRC32(locked), std::system_error);
}

}  // namespace
}  // namespace lumbrix
