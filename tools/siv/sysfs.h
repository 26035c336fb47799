#pragma once
// Reads of the kernel's file systems below a root folder ("/" on the machine,
// a fixture tree in tests). Only regular files are read, and only up to a limit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrix::siv {

class SysRoot {
public:
  explicit SysRoot(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path Path(std::string_view relative) const;
  // The running machine's own root, where live queries (udev, drivers) may stand in for files.
  bool IsSystemRoot() const { return root_ == "/"; }
  // The whole file; nullopt when missing, not a regular file, unreadable or larger than limit.
  std::optional<std::string> Read(std::string_view relative, std::size_t limit = 64 * 1024) const;
  // A small attribute up to its first NUL byte.
  std::optional<std::string> Text(std::string_view relative) const;
  // The first line as a report value (see CleanValue).
  std::optional<std::string> Value(std::string_view relative) const;
  std::optional<std::uint64_t> Number(std::string_view relative) const;
  // Entry names of a folder, numbered names in numeric order ("card2" before "card10").
  std::vector<std::string> List(std::string_view relative) const;

private:
  std::filesystem::path root_;
};

}  // namespace lumbrix::siv
