/*
 * Decides where the settings file is read from and where saves go. CurrentSettingsPlaces gathers
 * the executable's folder and the XDG_CONFIG_HOME and HOME variables. ChooseSettingsFile turns
 * those places into a read path and a write path, and PrepareSettingsWrite readies the write path
 * before a save. Keeping the gathering apart from the choice lets the choice run on fixed places.
 * The two paths differ when a file beside an unpacked executable is read while saves go elsewhere
 * or nowhere.
 */
#include "platform/settings_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace lumbrix {

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, this falls back to the current working folder; if that
  // also fails, ec is set and an empty path is returned.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

SettingsPlaces CurrentSettingsPlaces() {
  SettingsPlaces places;
  places.executableFolder = ExecutableFolder();
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) places.xdgConfigHome = xdg;
  if (const char* home = std::getenv("HOME")) places.home = home;
  return places;
}

bool IsInstalledFolder(const std::filesystem::path& folder) {
  // lexically_normal folds . and .. first, so /usr/../home is not taken as installed.
  const std::filesystem::path clean = folder.lexically_normal();
  for (const char* prefix : {"/usr", "/bin", "/sbin", "/opt"}) {
    const std::filesystem::path base(prefix);
    // Whole path elements are compared, not characters: /usr/local/bin matches /usr and /usr
    // itself counts, but /usrx does not.
    auto [end, rest] = std::mismatch(base.begin(), base.end(), clean.begin(), clean.end());
    if (end == base.end()) return true;
  }
  return false;
}

SettingsFileChoice ChooseSettingsFile(const SettingsPlaces& places) {
  const bool unpacked = !IsInstalledFolder(places.executableFolder);
  const std::filesystem::path besideExe = places.executableFolder / std::string(kSettingsFileName);
  // An unpacked build in a writable folder reads and writes beside itself.
  if (unpacked && access(places.executableFolder.c_str(), W_OK) == 0) return {besideExe, besideExe};
  // A relative XDG_CONFIG_HOME or HOME is invalid and ignored: it would put
  // the file wherever the program was started.
  std::filesystem::path config;
  if (std::filesystem::path(places.xdgConfigHome).is_absolute())
    config = places.xdgConfigHome;
  else if (std::filesystem::path(places.home).is_absolute())
    config = std::filesystem::path(places.home) / ".config";
  std::error_code ec;
  // Reaching here with unpacked true means the executable's folder was not writable.
  const bool shipped = unpacked && std::filesystem::exists(besideExe, ec);
  // With no absolute config folder, a shipped file can still be read, but there is nowhere to
  // save.
  if (config.empty()) return {shipped ? besideExe : std::filesystem::path(), {}};
  const std::filesystem::path own = config / "lumbrix2" / std::string(kSettingsFileName);
  // Until the user's own copy exists, the shipped file is read and saves go to the user's copy.
  if (shipped && !std::filesystem::exists(own, ec)) return {besideExe, own};
  return {own, own};
}

std::filesystem::path SettingsFilePath() { return ChooseSettingsFile(CurrentSettingsPlaces()).read; }

bool PrepareSettingsWrite(const SettingsFileChoice& file) {
  if (file.write.empty()) return false;
  std::error_code ec;
  // An existing folder is not an error: ec stays clear.
  std::filesystem::create_directories(file.write.parent_path(), ec);
  if (ec) return false;
  // The read file is copied only when the two paths differ and the write file is absent, so the
  // first save starts from the shipped values. The copy's result is not checked; true is returned
  // either way.
  if (!file.read.empty() && file.read != file.write && !std::filesystem::exists(file.write, ec))
    std::filesystem::copy_file(file.read, file.write, ec);
  return true;
}

}  // namespace lumbrix
