#include "platform/settings_file.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace lumbrix {

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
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

SettingsFileChoice ChooseSettingsFile(const SettingsPlaces& places) {
  const std::filesystem::path besideExe = places.executableFolder / std::string(kSettingsFileName);
  if (access(places.executableFolder.c_str(), W_OK) == 0) return {besideExe, besideExe};
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  std::filesystem::path config;
  if (!places.xdgConfigHome.empty() && std::filesystem::path(places.xdgConfigHome).is_absolute())
    config = places.xdgConfigHome;
  else
    config = std::filesystem::path(places.home.empty() ? "/" : places.home) / ".config";
  const std::filesystem::path own = config / "lumbrix2" / std::string(kSettingsFileName);
  std::error_code ec;
  if (!std::filesystem::exists(own, ec) && std::filesystem::exists(besideExe, ec)) return {besideExe, own};
  return {own, own};
}

std::filesystem::path SettingsFilePath() { return ChooseSettingsFile(CurrentSettingsPlaces()).read; }

bool PrepareSettingsWrite(const SettingsFileChoice& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.write.parent_path(), ec);
  if (ec) return false;
  if (file.read != file.write && !std::filesystem::exists(file.write, ec))
    std::filesystem::copy_file(file.read, file.write, ec);
  return true;
}

}  // namespace lumbrix
