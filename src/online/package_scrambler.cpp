/*
 * Scrambles package bytes by XOR with a 32-byte mask built from a 16-bit key, either in memory or
 * from one file into another. XOR is its own inverse, so the same calls also unscramble.
 */
#include "online/package_scrambler.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "base/outside_file.h"

namespace lumbrix {

void ScramblePackageInPlace(std::string& bytes, std::uint16_t key) {
  std::array<unsigned char, 32> mask{};
  // Because key has only 16 bits, every shift of 16 or more leaves zero, so mask positions 16 to
  // 31 are always 0xFF. With key 0x00FF, mask[0] is 0x00 and mask[8] is 0xFF.
  for (unsigned i = 0; i < 32; ++i) mask[i] = static_cast<unsigned char>(~(key >> i) & 0xFF);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ mask[i % 32]);
}

std::string ScramblePackage(std::string_view bytes, std::uint16_t key) {
  std::string out(bytes);
  ScramblePackageInPlace(out, key);
  return out;
}

// Packages are tens of kilobytes; this only keeps a wrong file from filling memory.
constexpr std::size_t kScrambleMaxBytes = 16u << 20;

void ScramblePackage(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::uint16_t key) {
  OutsideFile read = ReadOutsideFile(source, kScrambleMaxBytes);
  if (!read.ok) throw std::runtime_error("Cannot read " + read.error);
  // A file larger than the cap is refused rather than scrambled in part.
  if (read.truncated) throw std::runtime_error("File too large: " + source.string());
  std::string bytes = std::move(read.bytes);
  ScramblePackageInPlace(bytes, key);
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + destination.string());
}

}  // namespace lumbrix
