/*
 * Tests the 24-bit BMP loader. MakeBmp writes a minimal uncompressed bitmap with a 54-byte header,
 * an optional colour table and numbered pixel bytes, and the fixture writes it into a fresh
 * temporary directory. Each test then checks either the decoded image or the exact single message
 * the loader reports through RecordingMessages. LoadBitmapFile and LoadBitmapBytes must reject the
 * same inputs with the same text, and LoadTexturePixels adds a second message and an exit code on
 * failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/bmp_loader.h"

namespace lumbrix {
namespace {

namespace fs = std::filesystem;

// Stores every message and exit code instead of showing or exiting, so a test can assert on both
// and keep running after Exit.
class RecordingMessages final : public LoaderMessages {
public:
  std::vector<std::pair<std::string, std::string>> shown;
  std::vector<int> exits;
  void ShowMessage(const std::string& caption, const std::string& text) override { shown.emplace_back(caption, text); }
  void Exit(int code) override { exits.push_back(code); }
};

struct BmpShape {
  std::int32_t width = 4, height = 2;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  // With the default 4 x 2 that gives 24 bytes, and each 12-byte row is already a multiple of 4,
  // so no row padding arises.
  std::uint32_t sizeImage = 0xFFFFFFFF;  // means: 3 x width x height
  std::uint32_t coloursUsed = 0;
};

// Put16 and Put32 write little-endian values, the byte order of BMP header fields.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// Headers, colour table of 0xEE bytes, then pixel bytes 0, 1, 2, ... as given.
std::vector<std::uint8_t> MakeBmp(const BmpShape& s, std::size_t pixelBytes) {
  // The whole buffer starts as 0xEE so the colour table bytes are set, then the 54 header bytes
  // are cleared. A loader that read pixels from offset 54 instead of the header's data offset
  // would therefore see 0xEE instead of 0.
  std::vector<std::uint8_t> b(54 + 4 * static_cast<std::size_t>(s.coloursUsed), 0xEE);
  std::fill(b.begin(), b.begin() + 54, 0);
  b[0] = 'B';
  b[1] = 'M';
  // Standard header offsets: 10 is the pixel data offset, 14 the 40-byte info header size, 18 and
  // 22 width and height, 26 planes, 28 bits per pixel, 30 compression, 34 image size and 46
  // colours used.
  Put32(b, 10, 54 + 4 * s.coloursUsed);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(s.width));
  Put32(b, 22, static_cast<std::uint32_t>(s.height));
  Put16(b, 26, 1);
  Put16(b, 28, s.bitCount);
  Put32(b, 30, s.compression);
  // 3 x width x height is computed in int; the huge shapes below all give sizeImage explicitly, so
  // they never take this branch.
  Put32(b, 34, s.sizeImage == 0xFFFFFFFF ? static_cast<std::uint32_t>(3 * s.width * s.height) : s.sizeImage);
  Put32(b, 46, s.coloursUsed);
  // Pixel byte i holds i modulo 256, so tests can tell which file byte landed where.
  for (std::size_t i = 0; i < pixelBytes; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

class BmpLoaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place and creates a new directory, so separate test runs do
    // not share picture.bmp.
    std::string templ = (fs::temp_directory_path() / "bmp_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  // remove_all deletes the directory together with every file a test wrote into it.
  void TearDown() override { fs::remove_all(dir_); }
  // Every call overwrites the same picture.bmp, so a path returned earlier now holds the newest
  // bytes.
  std::string Write(const std::vector<std::uint8_t>& bytes) {
    const fs::path file = dir_ / "picture.bmp";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return file.string();
  }
  fs::path dir_;
  RecordingMessages messages_;
};

TEST_F(BmpLoaderTest, ReadsPixelsSwappingBlueAndRed) {
  BmpShape shape;
  shape.width = 128;
  shape.height = 128;
  auto bytes = MakeBmp(shape, 49152);
  // 54 header bytes plus 3 x 128 x 128 = 49152 pixel bytes, with no colour table.
  ASSERT_EQ(bytes.size(), 49206u);
  bytes[54] = 0x10;
  bytes[55] = 0x20;
  bytes[56] = 0x30;
  const auto image = LoadBitmapFile(Write(bytes), messages_);
  ASSERT_TRUE(image);
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(image->width, 128);
  EXPECT_EQ(image->height, 128);
  ASSERT_EQ(image->pixels.size(), 49152u);
  // First file row (the picture's bottom row) stays first.
  EXPECT_EQ(image->pixels[0], 0x30);
  EXPECT_EQ(image->pixels[1], 0x20);
  EXPECT_EQ(image->pixels[2], 0x10);
  // Pixel 1 of the file (bytes 3, 4, 5) and the last pixel.
  EXPECT_EQ(image->pixels[3], 5);
  EXPECT_EQ(image->pixels[5], 3);
  // File byte 49151 ends the last pixel and, after the swap, becomes its first byte; the cast
  // keeps the low 8 bits of the index, as MakeBmp did.
  EXPECT_EQ(image->pixels[49149], static_cast<std::uint8_t>(49151));
  EXPECT_EQ(image->pixels[49151], static_cast<std::uint8_t>(49149));
}

TEST_F(BmpLoaderTest, SizeAndColourTableVariants) {
  struct Case { const char* name; BmpShape shape; std::size_t pixelBytes; std::size_t expectedSize; };
  // Braces list width, height, bitCount, compression, sizeImage and coloursUsed. A sizeImage of 0
  // makes the loader compute 3 x 128 x 128, a value above 24 is kept as the pixel vector's size,
  // and three colours move the pixel data to offset 66.
  const Case cases[] = {
      {"size from header", {4, 2, 24, 0, 24, 0}, 24, 24},
      {"size 0 computed", {128, 128, 24, 0, 0, 0}, 49152, 49152},
      {"larger size kept", {4, 2, 24, 0, 30, 0}, 30, 30},
      {"colour table skipped", {4, 2, 24, 0, 24, 3}, 24, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = LoadBitmapFile(Write(MakeBmp(c.shape, c.pixelBytes)), messages_);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels.size(), c.expectedSize);
    // Pixel data starts behind the colour table: first byte is 0, swapped to place 2.
    EXPECT_EQ(image->pixels[0], 2);
    EXPECT_EQ(image->pixels[2], 0);
  }
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(BmpLoaderTest, RefusesWhatItCannotRead) {
  struct Case { const char* name; std::vector<std::uint8_t> bytes; std::string message; };
  auto with = [](auto change, std::size_t pixelBytes = 24) {
    BmpShape s;
    change(s);
    return MakeBmp(s, pixelBytes);
  };
  // 53 bytes is one short of the 14-byte file header plus the 40-byte info header.
  auto shortHeader = MakeBmp(BmpShape{}, 0);
  shortHeader.resize(53);
  // Eight colours need 32 table bytes, but the file ends one byte short of that after the header.
  auto shortTable = with([](BmpShape& s) { s.coloursUsed = 8; }, 0);
  shortTable.resize(54 + 31);
  auto hugeTable = MakeBmp(BmpShape{}, 24);
  Put32(hugeTable, 46, 0x40000000);  // announces 4 GB of colour table
  // Width 5 gives 15-byte rows, not a multiple of 4. Both 65536 x 65536 x 3 and 0x7FFFFFFC x
  // 0x7FFFFFFF exceed 32 bits. sizeImage 12 is below the 24 bytes a 4 x 2 picture needs, 23 pixel
  // bytes end one short of 24, and 0xFFFFFF00 announces far more data than the file holds.
  const Case cases[] = {
      {"short header", shortHeader, "Error reading header: the file is shorter than a bitmap header"},
      {"empty file", {}, "Error reading header: the file is shorter than a bitmap header"},
      {"8 bits", with([](BmpShape& s) { s.bitCount = 8; }), "Unsupported bitmap: 8 bits per pixel (only 24 are supported)"},
      {"32 bits", with([](BmpShape& s) { s.bitCount = 32; }), "Unsupported bitmap: 32 bits per pixel (only 24 are supported)"},
      {"compressed", with([](BmpShape& s) { s.compression = 1; }), "Unsupported bitmap: compressed pixel data"},
      {"top-down", with([](BmpShape& s) { s.height = -2; }),
       "Unsupported bitmap: width and height must be positive (top-down rows are not supported)"},
      {"zero height", with([](BmpShape& s) { s.height = 0; }),
       "Unsupported bitmap: width and height must be positive (top-down rows are not supported)"},
      {"zero width", with([](BmpShape& s) { s.width = 0; }),
       "Unsupported bitmap: width and height must be positive (top-down rows are not supported)"},
      {"padded rows", with([](BmpShape& s) { s.width = 5; }, 30), "Unsupported bitmap: rows with padding"},
      {"overflowing size", with([](BmpShape& s) { s.width = 65536; s.height = 65536; s.sizeImage = 12; }),
       "Unsupported bitmap: too large"},
      {"dimensions near 2^31", with([](BmpShape& s) { s.width = 0x7FFFFFFC; s.height = 0x7FFFFFFF; s.sizeImage = 12; }),
       "Unsupported bitmap: too large"},
      {"size below picture", with([](BmpShape& s) { s.sizeImage = 12; }),
       "Unsupported bitmap: pixel data smaller than the picture"},
      {"short colour table", shortTable, "Error reading palette"},
      {"huge colour table", hugeTable, "Error reading palette"},
      {"short pixel data", with([](BmpShape&) {}, 23), "Error reading bitmap data"},
      {"huge announced size", with([](BmpShape& s) { s.sizeImage = 0xFFFFFF00; }), "Error reading bitmap data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.shown.clear();
    // Both entry points run on the same bytes and must each report exactly one message; only the
    // file path's caption is compared.
    EXPECT_FALSE(LoadBitmapFile(Write(c.bytes), messages_));
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0], std::make_pair(std::string("BMP Unit"), c.message));
    messages_.shown.clear();
    EXPECT_FALSE(LoadBitmapBytes(c.bytes, messages_));
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].second, c.message);
  }
  // Plain loading never exits here; only LoadTexturePixels calls Exit.
  EXPECT_TRUE(messages_.exits.empty());
}

TEST_F(BmpLoaderTest, TextureLoadFailuresShowTwoBoxesAndExitWithOne) {
  // The default 4 x 2 shape needs 24 pixel bytes, so 10 leaves the file ending inside the pixel
  // data.
  auto truncated = MakeBmp(BmpShape{}, 10);
  struct Case { const char* name; std::string file; std::string first; };
  // absent.bmp is never written; the temporary folder itself also cannot be opened as a bitmap
  // file.
  const std::string missing = (dir_ / "absent.bmp").string();
  const Case cases[] = {
      {"missing file", missing, "Error opening \"" + missing},
      {"a folder", dir_.string(), "Error opening \"" + dir_.string()},
      {"ends inside pixel data", Write(truncated), "Error reading bitmap data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMessages messages;
    // A failure gives the loader's own message first, then a 'Loading Textures' message naming the
    // file, then Exit(1). The recording hook returns normally, which lets the test see the false
    // result afterwards.
    EXPECT_FALSE(LoadTexturePixels(c.file, messages));
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0], std::make_pair(std::string("BMP Unit"), c.first));
    EXPECT_EQ(messages.shown[1], std::make_pair(std::string("Loading Textures"), "Unable to load " + c.file));
    EXPECT_EQ(messages.exits, std::vector<int>{1});
  }
}

}  // namespace
}  // namespace lumbrix
