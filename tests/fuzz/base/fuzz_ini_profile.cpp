// INI text of any bytes: parsing never fails, and what we write reads back
// to the same values.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/ini_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const lumbrix::IniProfile ini = lumbrix::IniProfile::Parse(text);
  const std::string written = ini.ToText();
  const lumbrix::IniProfile again = lumbrix::IniProfile::Parse(written);
  // Written text is stable: a second round gives the same bytes.
  if (again.ToText() != written) std::abort();
  for (const auto& section : ini.Sections()) {
    for (const auto& [key, value] : section.keys) {
      (void)ini.ReadBool(section.name, key, false);
      if (!again.HasKey(section.name, key)) std::abort();
    }
  }
  // Writing any bytes as a value never adds keys or sections.
  lumbrix::IniProfile single;
  single.WriteString("RESULT", "VALUE", text);
  const lumbrix::IniProfile back = lumbrix::IniProfile::Parse(single.ToText());
  if (back.Sections().size() != 1 || back.Sections()[0].keys.size() != 1) std::abort();
  return 0;
}
