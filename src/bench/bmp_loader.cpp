/*
 * Turns a 24-bit, uncompressed, bottom-up bitmap into an RGB pixel buffer. A file is read whole,
 * up to a size cap, and then parsed from memory by the same ReadBitmap that handles bytes already
 * in memory. Parsing goes through ByteSource, so each size the header announces is checked against
 * the bytes left before it is read or allocated. Every failure goes through Fail, which shows a
 * "BMP Unit" message and gives no pixels.
 */
#include "bench/bmp_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/outside_file.h"

namespace lumbrix {

namespace {

constexpr const char* kCaption = "BMP Unit";
// A 14-byte file header followed by the 40-byte info header, which starts at header + 14.
constexpr std::size_t kHeaderBytes = 54;
// Far above any texture the scene uses (256 x 256 x 3 bytes).
constexpr std::size_t kMaxBitmapFileBytes = 64u << 20;

// Sequential reads with a known remainder, so that sizes announced by the
// header are checked before anything of that size is allocated.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  virtual std::size_t Read(std::uint8_t* into, std::size_t count) = 0;
  virtual std::uint64_t Remaining() const = 0;
};

class MemorySource final : public ByteSource {
public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Read(std::uint8_t* into, std::size_t count) override {
    // Clamped to what is left, so a short source gives a short read and pos_ never passes the end.
    const std::size_t n = std::min(count, bytes_.size() - pos_);
    if (n) std::memcpy(into, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::uint64_t Remaining() const override { return bytes_.size() - pos_; }

private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::optional<BitmapPixels> Fail(LoaderMessages& messages, const std::string& text) {
  messages.ShowMessage(kCaption, text);
  return std::nullopt;
}

std::optional<BitmapPixels> ReadBitmap(ByteSource& in, LoaderMessages& messages) {
  std::uint8_t header[kHeaderBytes];
  if (in.Read(header, kHeaderBytes) != kHeaderBytes)
    return Fail(messages, "Error reading header: the file is shorter than a bitmap header");
  // Info-header offsets: width 4, height 8, bits per pixel 14, compression 16, image size 20,
  // colours used 32, all little-endian.
  const std::uint8_t* info = header + 14;
  const auto width = static_cast<std::int32_t>(U32(info + 4));
  const auto height = static_cast<std::int32_t>(U32(info + 8));
  const std::uint16_t bitCount = U16(info + 14);
  const std::uint32_t compression = U32(info + 16);
  const std::uint32_t sizeImage = U32(info + 20);
  const std::uint32_t coloursUsed = U32(info + 32);

  if (bitCount != 24)
    return Fail(messages, "Unsupported bitmap: " + std::to_string(bitCount) + " bits per pixel (only 24 are supported)");
  if (compression != 0) return Fail(messages, "Unsupported bitmap: compressed pixel data");
  if (width <= 0 || height <= 0)
    return Fail(messages, "Unsupported bitmap: width and height must be positive (top-down rows are not supported)");
  const std::int64_t rowBytes = 3 * static_cast<std::int64_t>(width);
  // Three bytes per pixel leave rows unpadded only when the width is a multiple of 4: 128 gives
  // 384 bytes, while 10 gives 30 and is refused.
  if (rowBytes % 4 != 0) return Fail(messages, "Unsupported bitmap: rows with padding");
  // The size is computed in 32 bits as width x height x bits / 8.
  const std::int64_t pixelCount = static_cast<std::int64_t>(width) * height;  // below 2^62
  // With 24 bits the limit is 89,478,485 pixels, so the 32-bit product cannot overflow; 256 x 256
  // gives 196,608 bytes.
  if (pixelCount > std::numeric_limits<std::int32_t>::max() / bitCount)
    return Fail(messages, "Unsupported bitmap: too large");
  const std::uint64_t pictureBytes = static_cast<std::uint64_t>(pixelCount * bitCount >> 3);

  // The colour table is read and dropped; skip it without holding it.
  std::uint64_t paletteLeft = static_cast<std::uint64_t>(coloursUsed) * 4;
  // Checked against Remaining first, so a huge colour count fails at once instead of looping
  // through chunks.
  if (paletteLeft > in.Remaining()) return Fail(messages, "Error reading palette");
  std::uint8_t chunk[4096];
  while (paletteLeft > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(paletteLeft, sizeof chunk));
    if (in.Read(chunk, want) != want) return Fail(messages, "Error reading palette");
    paletteLeft -= want;
  }

  // A header size of 0 falls back to the computed size. A larger size is read whole, and the bytes
  // past the picture stay in pixels unswapped.
  const std::uint64_t size = sizeImage != 0 ? sizeImage : pictureBytes;
  if (size < pictureBytes) return Fail(messages, "Unsupported bitmap: pixel data smaller than the picture");
  if (size > in.Remaining()) return Fail(messages, "Error reading bitmap data");
  BitmapPixels out;
  out.pixels.resize(static_cast<std::size_t>(size));
  if (in.Read(out.pixels.data(), out.pixels.size()) != out.pixels.size())
    return Fail(messages, "Error reading bitmap data");
  out.width = width;
  out.height = height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The file stores blue, green, red; swapping the first and third byte of each pixel gives red,
  // green, blue.
  for (std::size_t i = 0; i < count; ++i) std::swap(out.pixels[3 * i], out.pixels[3 * i + 2]);
  return out;
}

}  // namespace

std::optional<BitmapPixels> LoadBitmapFile(const std::string& fileName, LoaderMessages& messages) {
  const OutsideFile file = ReadOutsideFile(fileName, kMaxBitmapFileBytes);
  if (!file.ok) return Fail(messages, "Error opening \"" + fileName);
  // A cut file keeps its header's sizes checked against the bytes held.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
  MemorySource source(std::span<const std::uint8_t>(bytes, file.bytes.size()));
  return ReadBitmap(source, messages);
}

std::optional<BitmapPixels> LoadBitmapBytes(std::span<const std::uint8_t> bytes, LoaderMessages& messages) {
  MemorySource source(bytes);
  return ReadBitmap(source, messages);
}

std::optional<BitmapPixels> LoadTexturePixels(const std::string& fileName, LoaderMessages& messages) {
  auto pixels = LoadBitmapFile(fileName, messages);
  // A failure shows two messages: the parser's "BMP Unit" one, then this one. If Exit returns, as
  // a recording implementation does, the empty result is passed on.
  if (!pixels) {
    messages.ShowMessage("Loading Textures", "Unable to load " + fileName);
    messages.Exit(1);
  }
  return pixels;
}

}  // namespace lumbrix
