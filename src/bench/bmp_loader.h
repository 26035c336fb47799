#pragma once
// Windows bitmap (24 bits, uncompressed, bottom-up, unpadded rows) to an RGB
// pixel buffer. Failures are shown through LoaderMessages, whose real form
// shows a message box and ends the program; tests record them instead.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumbrix {

class LoaderMessages {
public:
  virtual ~LoaderMessages() = default;
  virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
  // The real one does not return.
  virtual void Exit(int code) = 0;
};

struct BitmapPixels {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Rows bottom-up as in the file, each pixel red, green, blue.
  std::vector<std::uint8_t> pixels;
};

// Shows a "BMP Unit" message and gives nothing when the file cannot be used.
std::optional<BitmapPixels> LoadBitmapFile(const std::string& fileName, LoaderMessages& messages);
// The same reading over bytes in memory (fuzzing, the embedded picture).
std::optional<BitmapPixels> LoadBitmapBytes(std::span<const std::uint8_t> bytes, LoaderMessages& messages);

// The loading half of LoadTexture: on failure also shows "Unable to load"
// under "Loading Textures" and exits with code 1 through `messages`.
std::optional<BitmapPixels> LoadTexturePixels(const std::string& fileName, LoaderMessages& messages);

}  // namespace lumbrix
