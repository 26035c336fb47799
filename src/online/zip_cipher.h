#pragma once
// The traditional PKWARE ZIP cipher (APPNOTE 6.1), applied to a member's plain
// bytes before it is deflated. It is obfuscation, not protection: the cipher is
// long broken and the password is built into the program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumbrix {

class ZipCipherKeys {
public:
  explicit ZipCipherKeys(std::string_view password);
  std::uint8_t Encrypt(std::uint8_t plain);
  std::uint8_t Decrypt(std::uint8_t cipher);

private:
  std::uint8_t StreamByte() const;
  void Update(std::uint8_t plain);
  std::uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

inline constexpr std::size_t kZipCipherHeaderSize = 12;

// 12-byte header (ten bytes from seed, then the two high bytes of the plain
// data's CRC-32 as the check) followed by the enciphered data.
std::string EncipherMember(std::string_view plain, std::string_view password, std::uint64_t seed);
// Nothing when the data is too short or the check fails (wrong password,
// damaged data).
std::optional<std::string> DecipherMember(std::string_view enciphered, std::string_view password);

std::uint32_t Crc32Of(std::string_view bytes);

}  // namespace lumbrix
