#pragma once
// Baseline JPEG from 8-bit RGB pixels (rows top to bottom, 3 bytes a pixel,
// no row padding), libjpeg defaults plus the given quality (callers use 85).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumbrix {

inline constexpr int kScreenshotJpegQuality = 85;

// Encodes in memory. false (and *error) for bad arguments or an encoder error.
bool EncodeJpeg(const std::uint8_t* rgb, int width, int height, int quality, std::vector<std::uint8_t>* out,
                std::string* error);

// Encodes and writes the file through a sibling file renamed into place: an
// existing file is replaced on success, and a failure leaves no file behind
// (and an existing one untouched).
bool WriteJpegFile(const std::filesystem::path& file, const std::uint8_t* rgb, int width, int height, int quality,
                   std::string* error);

// The same for pictures whose rows are bytesPerLine apart (at least
// width * 3), such as a QImage in Format_RGB888 with its 4-byte row alignment.
bool EncodeJpegRows(const std::uint8_t* rgb, int width, int height, int bytesPerLine, int quality,
                    std::vector<std::uint8_t>* out, std::string* error);
bool WriteJpegFileRows(const std::filesystem::path& file, const std::uint8_t* rgb, int width, int height,
                       int bytesPerLine, int quality, std::string* error);

}  // namespace lumbrix
