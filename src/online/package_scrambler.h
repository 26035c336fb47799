#pragma once
// The package scrambler. Obfuscation, not protection: the key is built into
// the program (and a setting), and the operation is a plain XOR pattern.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumbrix {

// Byte i is XOR-ed with the complement of the low 8 bits of key >> (i mod 32);
// applying it twice gives the input back.
void ScramblePackageInPlace(std::string& bytes, std::uint16_t key);
std::string ScramblePackage(std::string_view bytes, std::uint16_t key);
// Reads source whole and writes destination. Throws std::runtime_error when
// either file fails.
void ScramblePackage(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::uint16_t key);

}  // namespace lumbrix
