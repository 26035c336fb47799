#pragma once
// The one owner of where the settings file lives. Beside the executable when
// that folder is writable and the program is not installed (an unpacked build
// keeps its settings with it); otherwise $XDG_CONFIG_HOME/lumbrix2/, by default
// ~/.config/lumbrix2/. A file beside an unpacked executable that cannot be
// written there is still read until the first save has written the user's own
// copy. An installed program never reads or writes beside itself: a file
// there would be shared by every user and outlive the package.
#include <filesystem>
#include <string>
#include <string_view>

namespace lumbrix {

inline constexpr std::string_view kSettingsFileName = "Lumbrix2_preview.cfg";

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// Whether an executable in this folder is an installed one: the folder lies
// below a system prefix (/usr, /bin, /sbin, /opt), where packages put programs.
bool IsInstalledFolder(const std::filesystem::path& folder);

// What the choice depends on; tests fix it.
struct SettingsPlaces {
  std::filesystem::path executableFolder;
  std::string xdgConfigHome;  // empty: not set
  std::string home;
};
SettingsPlaces CurrentSettingsPlaces();

struct SettingsFileChoice {
  std::filesystem::path read;   // the file whose values apply; empty: none
  std::filesystem::path write;  // where a save goes; empty: nowhere (no absolute home is known)
};
SettingsFileChoice ChooseSettingsFile(const SettingsPlaces& places);

// This process's settings file to read.
std::filesystem::path SettingsFilePath();

// Makes the folder of `file.write` and, when the user's own copy does not
// exist yet, starts it from `file.read`. False when the folder cannot be made
// or there is no place to write.
bool PrepareSettingsWrite(const SettingsFileChoice& file);

}  // namespace lumbrix
