#pragma once
// The private temporary folder: made once per process with mkdtemp (mode 0700)
// inside the system temporary folder and removed with its content at exit.
// Fixed working-file names live only here, never directly in a shared /tmp.
#include <filesystem>
#include <string>

namespace lumbrix {

// The folder as text, ending in "/".
std::string GetTempFolder();
// The same folder as a path (without the trailing "/").
std::filesystem::path TempFolderPath();
// GetTempFolder() + eight letters "a".."v" + "." + three letters; creates no file.
std::string RandomTempFileName();

}  // namespace lumbrix
