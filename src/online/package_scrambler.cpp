#include "online/package_scrambler.h"

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumbrix {

void ScramblePackageInPlace(std::string& bytes, std::uint16_t key) {
  std::array<unsigned char, 32> mask{};
  for (unsigned i = 0; i < 32; ++i) mask[i] = static_cast<unsigned char>(~(key >> i) & 0xFF);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ mask[i % 32]);
}

std::string ScramblePackage(std::string_view bytes, std::uint16_t key) {
  std::string out(bytes);
  ScramblePackageInPlace(out, key);
  return out;
}

void ScramblePackage(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::uint16_t key) {
  std::ifstream in(source, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open " + source.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read " + source.string());
  ScramblePackageInPlace(bytes, key);
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + destination.string());
}

}  // namespace lumbrix
