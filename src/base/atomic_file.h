#pragma once
// Whole-file writes that never leave half a file: the bytes go to a sibling
// file in the same folder, which is then renamed over the target.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumbrix {

// Replaces (or creates) the file with exactly these bytes. On failure the
// target stays as it was, no sibling is left behind, and *error (if given)
// says why. An existing file's permission bits are kept. A symbolic link is
// written through (the link stays); a read-only or non-regular target is
// refused. Siblings left by a save killed mid-write are removed.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, std::string* error = nullptr);

}  // namespace lumbrix
