#pragma once
// The settings file "Lumbrix2_preview.cfg", section Main: window placement,
// priority choice and the open dialog's folder. Other sections (Online) are
// left as they are. Key "GPU" of Main, the GPU that renders, is read at start
// (platform/gpu_devices.h) and kept as it stands. No Qt.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/ini_profile.h"

namespace lumbrix {

inline constexpr std::string_view kMainSection = "Main";

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WindowRect&) const = default;
};

struct MainSettings {
  // Radio items in menu order; design state: NORMAL checked.
  bool priorityLow = false;
  bool priorityNormal = true;
  bool priorityHigh = false;
  std::string openDialogFolder;
  // Where to put the window's outer top-left corner; empty: centre it.
  std::optional<WindowRect> position;
};

// Applies the file over the design values. The position is taken from
// "NormPos" only when "PixelsPerInch" equals screenPpi (missing counts as equal).
MainSettings ReadMainSettings(const IniProfile& ini, int screenPpi);

// What the window knows when it closes.
struct MainSettingsToWrite {
  bool priorityLow = false, priorityNormal = true, priorityHigh = false;
  std::string openDialogFolder;
  WindowRect normalRect;
  int screenPpi = 96;
  // False where the compositor neither tells a window where it is nor lets
  // it choose (Wayland): the placement keys stored earlier stay as they are.
  bool placementKnown = true;
};
// Writes every key of section Main (the placement keys only when known),
// replacing older values in place.
void WriteMainSettings(IniProfile& ini, const MainSettingsToWrite& values);

// "%d,%d,%d,%d"; nullopt unless exactly four integers.
std::optional<WindowRect> ParseRect(std::string_view text);
std::string FormatRect(const WindowRect& r);

// Loads the file if it exists and is readable, writes Main into it and saves it
// atomically. Other sections and unknown keys survive. False when it cannot be
// written, and when it was too long to be read whole (a rewrite would cut it);
// *why then says so.
bool SaveMainSettingsFile(const std::filesystem::path& file, const MainSettingsToWrite& values,
                          std::string* why = nullptr);

}  // namespace lumbrix
