#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumbrix {

std::uint32_t UpdateCRC32(std::uint8_t byte, std::uint32_t reg);
std::string WordToHex(std::uint16_t value);   // four upper-case digits
std::string CRC32ToText(std::uint32_t value); // eight upper-case digits
// CRC-32 (ZIP's) of bytes held in memory.
std::uint32_t CRC32(std::string_view bytes);
// Eight upper-case hex digits of the file's CRC-32; "" for a missing file.
// Throws std::system_error when the file exists but cannot be read. A folder
// counts as no file ("").
std::string FileCRC32(const std::filesystem::path& file);

}  // namespace lumbrix
