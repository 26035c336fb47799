#pragma once
// Fuzz input as the files of a small tree in the private temporary folder:
// the input is cut at NUL bytes, one piece a file.
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>

#include "base/temp_files.h"

namespace lumbrix::fuzz {

// A tree below the private temporary folder with the folders of these files made.
inline std::filesystem::path MakeTree(std::span<const char* const> files) {
  const std::filesystem::path root = TempFolderPath() / "root";
  for (const char* file : files) std::filesystem::create_directories((root / file).parent_path());
  return root;
}

// The input up to the next NUL byte (all of it when there is none); rest moves past it.
inline std::string_view NextPiece(std::string_view& rest) {
  const std::size_t cut = rest.find('\0');
  const std::string_view piece = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  return piece;
}

// A new file rather than a truncated one: ext4 flushes a file that was
// truncated and written again when it is closed, which made a run ten times slower.
inline void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::remove(path);
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace lumbrix::fuzz
