#include "app/main_settings.h"

#include <charconv>
#include <vector>

#include "base/atomic_file.h"
#include "base/text.h"

namespace lumbrix {

namespace {

std::optional<int> ParseInt(std::string_view text) {
  const std::string t = Trim(text);
  int value = 0;
  const char* begin = t.data();
  const char* end = t.data() + t.size();
  if (begin == end) return std::nullopt;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// A radio item set from the file: checking one unchecks the others, unchecking
// leaves the others alone (so a hand-edited file can uncheck all three).
void SetRadio(MainSettings& s, bool MainSettings::*item, bool checked) {
  if (checked) {
    s.priorityLow = s.priorityNormal = s.priorityHigh = false;
  }
  s.*item = checked;
}

}  // namespace

std::optional<WindowRect> ParseRect(std::string_view text) {
  std::vector<int> values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const auto part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto v = ParseInt(part);
    if (!v) return std::nullopt;
    values.push_back(*v);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (values.size() != 4) return std::nullopt;
  return WindowRect{values[0], values[1], values[2], values[3]};
}

std::string FormatRect(const WindowRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

MainSettings ReadMainSettings(const IniProfile& ini, int screenPpi) {
  MainSettings s;
  const auto section = kMainSection;
  // Restored in the order the keys are listed; the radio rule makes that order matter.
  const std::pair<const char*, bool MainSettings::*> items[] = {
      {"PriorityHIGH1_Checked", &MainSettings::priorityHigh},
      {"PriorityLOW1_Checked", &MainSettings::priorityLow},
      {"PriorityNORMAL1_Checked", &MainSettings::priorityNormal},
  };
  for (const auto& [key, member] : items) {
    if (ini.HasKey(section, key)) SetRadio(s, member, ini.ReadBool(section, key, s.*member));
  }
  s.openDialogFolder = ini.ReadString(section, "JvOpenDialog_InitialDir", "");

  // A missing or empty value counts as equal.
  bool samePpi = true;
  if (const std::string stored = ini.ReadString(section, "PixelsPerInch", ""); !stored.empty()) {
    auto ppi = ParseInt(stored);
    samePpi = ppi && *ppi == screenPpi;
  }
  if (samePpi && ini.HasKey(section, "NormPos")) s.position = ParseRect(ini.ReadString(section, "NormPos", ""));
  return s;
}

void WriteMainSettings(IniProfile& ini, const MainSettingsToWrite& v) {
  const auto section = kMainSection;
  if (v.placementKnown) {
    ini.WriteString(section, "Flags", "0");
    ini.WriteString(section, "PixelsPerInch", std::to_string(v.screenPpi));
    // Never minimised or maximised: the window cannot be maximised and is
    // stored in its normal place.
    ini.WriteString(section, "MinMaxPos", "-1,-1,-1,-1");
    ini.WriteString(section, "NormPos", FormatRect(v.normalRect));
  }
  ini.WriteBool(section, "PriorityHIGH1_Checked", v.priorityHigh);
  ini.WriteBool(section, "PriorityLOW1_Checked", v.priorityLow);
  ini.WriteBool(section, "PriorityNORMAL1_Checked", v.priorityNormal);
  ini.WriteString(section, "JvOpenDialog_InitialDir", v.openDialogFolder);
}

bool SaveMainSettingsFile(const std::filesystem::path& file, const MainSettingsToWrite& values, std::string* why) {
  std::string error;
  bool cut = false;
  std::optional<IniProfile> loaded = IniProfile::Load(file, &error, &cut);
  if (cut) {
    if (why)
      *why = file.string() + " is longer than " + std::to_string(IniProfile::kMaxFileBytes >> 20) +
             " MiB and was read only in part; it is kept as it is and the settings are not saved";
    return false;
  }
  std::error_code ec;
  // A file that is there but cannot be read would lose its other sections.
  if (!loaded && std::filesystem::exists(file, ec)) {
    if (why) *why = error + "; the settings are not saved";
    return false;
  }
  IniProfile ini = loaded.value_or(IniProfile{});
  WriteMainSettings(ini, values);
  if (!WriteFileAtomically(file, ini.ToText(), &error)) {
    if (why) *why = error;
    return false;
  }
  return true;
}

}  // namespace lumbrix
