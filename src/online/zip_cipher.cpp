/*
 * Enciphers and deciphers one member with a byte-wise stream cipher whose three 32-bit keys are
 * first stirred by the password. Each byte is combined with a stream byte drawn from the keys,
 * then the keys advance on the plain byte, so both directions must process the same byte sequence
 * from the same password. EncipherMember prefixes a twelve-byte header whose last two bytes carry
 * the CRC-32 check that DecipherMember verifies.
 */
#include "online/zip_cipher.h"

#include "base/crc32.h"

namespace lumbrix {

std::uint32_t Crc32Of(std::string_view bytes) {
  // CRC-32 framing: start with every bit set and invert at the end.
  std::uint32_t reg = 0xFFFFFFFFu;
  for (unsigned char c : bytes) reg = UpdateCRC32(c, reg);
  return ~reg;
}

ZipCipherKeys::ZipCipherKeys(std::string_view password) {
  for (unsigned char c : password) Update(c);
}

void ZipCipherKeys::Update(std::uint8_t plain) {
  k0_ = UpdateCRC32(plain, k0_);
  k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
  // k2 is fed only the top byte of k1.
  k2_ = UpdateCRC32(static_cast<std::uint8_t>(k1_ >> 24), k2_);
}

std::uint8_t ZipCipherKeys::StreamByte() const {
  // Unsigned: the product of two 16-bit values overflows a signed int.
  const std::uint32_t temp = (k2_ | 2) & 0xFFFFu;
  // Reads the key state without changing it; only Update moves the keys.
  return static_cast<std::uint8_t>((temp * (temp ^ 1u)) >> 8);
}

std::uint8_t ZipCipherKeys::Encrypt(std::uint8_t plain) {
  std::uint8_t c = plain ^ StreamByte();
  // The keys advance on the plain byte, not the cipher byte, in both directions.
  Update(plain);
  return c;
}

std::uint8_t ZipCipherKeys::Decrypt(std::uint8_t cipher) {
  std::uint8_t p = cipher ^ StreamByte();
  Update(p);
  return p;
}

std::string EncipherMember(std::string_view plain, std::string_view password, std::uint64_t seed) {
  std::uint32_t crc = Crc32Of(plain);
  std::string out;
  out.reserve(kZipCipherHeaderSize + plain.size());
  // Fresh keys for each member, so every member starts from the password alone.
  ZipCipherKeys keys(password);
  // The header's first ten bytes only need to differ between members; a
  // small LCG over the seed is enough.
  std::uint64_t s = seed ^ 0x9E3779B97F4A7C15ull;
  // Every header byte advances the keys, so different seeds give different ciphertext for the same
  // plain data.
  for (int i = 0; i < 10; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    out.push_back(static_cast<char>(keys.Encrypt(static_cast<std::uint8_t>(s >> 56))));
  }
  // Check bytes are the CRC's third and top byte, e.g. CRC 0xA1B2C3D4 gives 0xB2 then 0xA1.
  out.push_back(static_cast<char>(keys.Encrypt(static_cast<std::uint8_t>(crc >> 16))));
  out.push_back(static_cast<char>(keys.Encrypt(static_cast<std::uint8_t>(crc >> 24))));
  for (unsigned char c : plain) out.push_back(static_cast<char>(keys.Encrypt(c)));
  return out;
}

std::optional<std::string> DecipherMember(std::string_view enciphered, std::string_view password) {
  // Fewer than twelve bytes cannot hold the header.
  if (enciphered.size() < kZipCipherHeaderSize) return std::nullopt;
  ZipCipherKeys keys(password);
  std::uint8_t header[kZipCipherHeaderSize];
  // The first ten header bytes are deciphered even though they are not checked, because they
  // advance the keys.
  for (std::size_t i = 0; i < kZipCipherHeaderSize; ++i)
    header[i] = keys.Decrypt(static_cast<std::uint8_t>(enciphered[i]));
  std::string plain;
  plain.resize(enciphered.size() - kZipCipherHeaderSize);
  for (std::size_t i = 0; i < plain.size(); ++i)
    plain[i] = static_cast<char>(keys.Decrypt(static_cast<std::uint8_t>(enciphered[kZipCipherHeaderSize + i])));
  std::uint32_t crc = Crc32Of(plain);
  // A mismatch in either check byte rejects the result, whatever the cause.
  if (header[10] != static_cast<std::uint8_t>(crc >> 16) || header[11] != static_cast<std::uint8_t>(crc >> 24))
    return std::nullopt;
  return plain;
}

}  // namespace lumbrix
