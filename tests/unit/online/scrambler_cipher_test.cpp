/*
 * Tests the two layers that protect a package. ScramblePackage XORs every byte with a mask made
 * from a 16-bit key and the byte's position. It keeps the length and is its own inverse, and a
 * file-to-file form is also tested. The member cipher (EncipherMember and DecipherMember) puts a
 * 12-byte header before the enciphered data. A known answer pins the output, and wrong, short or
 * damaged input is refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "online/package_scrambler.h"
#include "online/zip_cipher.h"

namespace lumbrix {
namespace {

// Returns n pseudo-random bytes from a fixed seed, so each test's input is the same on every run.
std::string Bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

TEST(ScramblePackage, TwiceGivesInputBackWithSameLength) {
  // The lengths include the edges around 32, which is the mask's period.
  for (std::size_t n : {0u, 1u, 31u, 32u, 33u, 1000u}) {
    std::string in = Bytes(n, 7);
    std::string once = ScramblePackage(in, 61907);
    EXPECT_EQ(once.size(), n);
    EXPECT_EQ(ScramblePackage(once, 61907), in) << n;
  }
}

TEST(ScramblePackage, MaskFollowsShiftModulo32) {
  const std::string zeros(96, '\0');
  for (std::uint16_t key : {std::uint16_t{61907}, std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
    std::string out = ScramblePackage(zeros, key);
    for (std::size_t i = 0; i < out.size(); ++i) {
      // The key is promoted to int, so a shift of 16 or more leaves 0. For i = 16, ~0 & 0xFF gives
      // 0xFF, which is why the second half of each 32-byte block is all 0xFF.
      unsigned char expected = static_cast<unsigned char>(~(key >> (i % 32)) & 0xFF);
      ASSERT_EQ(static_cast<unsigned char>(out[i]), expected) << "key " << key << " byte " << i;
      if (i % 32 >= 16) {
        ASSERT_EQ(static_cast<unsigned char>(out[i]), 0xFF);
      }
    }
    // Bytes 32 and 48 repeat bytes 0 and 16, which shows that the mask restarts every 32 bytes.
    EXPECT_EQ(out[32], out[0]);
    EXPECT_EQ(out[48], out[16]);
  }
  // 61907 = 0xF1D3: byte 0 is XOR-ed with ~0xD3, byte 1 with ~0xE9.
  EXPECT_EQ(static_cast<unsigned char>(ScramblePackage(std::string(1, '\0'), 61907)[0]), 0x2C);
  EXPECT_EQ(static_cast<unsigned char>(ScramblePackage(std::string(2, '\0'), 61907)[1]), 0x16);
}

TEST(ScramblePackage, FileVersionWritesDestinationAndRefusesMissingSource) {
  auto dir = std::filesystem::temp_directory_path() / ("lumbrix_scr_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string in = Bytes(5000, 3);
  { std::ofstream(dir / "a", std::ios::binary) << in; }
  ScramblePackage(dir / "a", dir / "b", 61907);
  std::ifstream b(dir / "b", std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
  // The destination file holds the same bytes the in-memory form produces.
  EXPECT_EQ(out, ScramblePackage(in, 61907));
  EXPECT_THROW(ScramblePackage(dir / "missing", dir / "c", 61907), std::runtime_error);
  // A failed call creates no destination file.
  EXPECT_FALSE(std::filesystem::exists(dir / "c"));
  std::filesystem::remove_all(dir);
}

// Bytes checked against an independent implementation of the published
// algorithm (Python's zipfile decrypter gives the header, then 24 35 from
// CRC-32("abc") = 352441C2, then "abc"): password "61907", header seed 1.
TEST(ZipCipher, KnownAnswer) {
  // Seed 1 fixes the random header, so the output can be compared byte for byte.
  std::string out = EncipherMember("abc", "61907", 1);
  // The output is 15 bytes: the 12-byte header followed by the 3 enciphered bytes.
  ASSERT_EQ(out.size(), 15u);
  const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned char c : out) {
    text.push_back(hex[c >> 4]);
    text.push_back(hex[c & 15]);
  }
  EXPECT_EQ(text, "14d9bc585df87dea85d6f5430ea2c0");
}

TEST(ZipCipher, RoundTripAndRefusals) {
  std::string plain = Bytes(4096, 9);
  std::string enc = EncipherMember(plain, "61907", 77);
  ASSERT_EQ(enc.size(), plain.size() + kZipCipherHeaderSize);
  EXPECT_NE(enc.substr(kZipCipherHeaderSize), plain);
  EXPECT_EQ(DecipherMember(enc, "61907"), plain);
  // An empty member also round trips. It enciphers to just the header and deciphers to an empty
  // string.
  EXPECT_EQ(DecipherMember(EncipherMember("", "61907", 1), "61907"), std::string());

  EXPECT_EQ(DecipherMember(enc, "61908"), std::nullopt);
  // Eleven bytes is shorter than the header, so deciphering is refused.
  EXPECT_EQ(DecipherMember(enc.substr(0, 11), "61907"), std::nullopt);
  std::string damaged = enc;
  // A single flipped bit in the data is detected, and the whole member is refused.
  damaged[100] ^= 1;
  EXPECT_EQ(DecipherMember(damaged, "61907"), std::nullopt);
  // Different seeds give different headers, so equal members do not look equal.
  EXPECT_NE(EncipherMember(plain, "61907", 1), EncipherMember(plain, "61907", 2));
}

}  // namespace
}  // namespace lumbrix
