#pragma once
// Baseline JPEG from 8-bit RGB pixels (rows top to bottom, 3 bytes a pixel),
// libjpeg defaults plus the given quality (callers use 85).
#include <cstdint>
#include <string>
#include <vector>

namespace lumbrix {

inline constexpr int kScreenshotJpegQuality = 85;

// Encodes in memory pictures whose rows are bytesPerLine apart (at least
// width * 3), such as a QImage in Format_RGB888 with its 4-byte row
// alignment. false (and *error) for bad arguments or an encoder error.
bool EncodeJpegRows(const std::uint8_t* rgb, int width, int height, int bytesPerLine, int quality,
                    std::vector<std::uint8_t>* out, std::string* error);

}  // namespace lumbrix
