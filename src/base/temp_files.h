#pragma once
// The private temporary folder: made once per process with mkdtemp (mode 0700)
// inside the system temporary folder and removed with its content at exit.
// Folders of this user's processes that ended without that (killed, power
// lost) are removed when the next process makes its folder.
// Fixed working-file names live only here, never directly in a shared /tmp.
#include <filesystem>
#include <string>

namespace lumbrix {

// Locked by the owning process for its whole life; the only file the folder
// holds besides working files.
inline constexpr const char* kTempFolderLockName = ".lock";

// Makes the folder at once, which sweeps the folders left by gone processes;
// a program calls it at start. A folder that cannot be made is no error here:
// GetTempFolder() reports that where a file is needed.
void PrepareTempFolder();

// Another folder made and swept the same way, in `base` (the tool's fallback
// where the temporary folder forbids running programs): "" when it cannot be
// made; else its path ending in "/", locked while *lockFd is open.
std::string MakeLockedFolder(const std::string& base, int* lockFd);
// Removes such a folder with its content, then gives up its lock.
void RemoveLockedFolder(const std::string& folder, int lockFd);

// The folder as text, ending in "/".
std::string GetTempFolder();
// The same folder as a path (without the trailing "/").
std::filesystem::path TempFolderPath();
// GetTempFolder() + eight letters "a".."v" + "." + three letters; creates no file.
std::string RandomTempFileName();

}  // namespace lumbrix
