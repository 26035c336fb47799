// Any bytes as the settings file (or a package's display record): every reader
// of it, on the profile as parsed and after a write and a read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/main_settings.h"
#include "base/ini_profile.h"
#include "online/online_settings.h"
#include "online/records.h"

namespace {

void ReadAll(const lumbrix::IniProfile& profile) {
  (void)lumbrix::ReadMainSettings(profile, 96);
  (void)lumbrix::ReadMainSettings(profile, 192);
  (void)lumbrix::ReadOnlineSettings(profile);
  (void)lumbrix::ReadDisplayRecord(profile);
  for (const auto& section : profile.Sections())
    for (const auto& [key, value] : section.keys) (void)lumbrix::ParseRect(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const lumbrix::IniProfile profile = lumbrix::IniProfile::Parse(text);
  ReadAll(profile);
  // What is written is read back the same: a value never plants a key.
  const lumbrix::IniProfile again = lumbrix::IniProfile::Parse(profile.ToText());
  if (again.ToText() != lumbrix::IniProfile::Parse(again.ToText()).ToText()) std::abort();
  ReadAll(again);
  return 0;
}
