#include "base/ini_profile.h"

#include <fstream>

#include "base/atomic_file.h"
#include "base/outside_file.h"
#include "base/text.h"

namespace lumbrix {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A line break inside a name or value would start a new line in the file and
// could plant keys; such bytes are written as blanks.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string KeyName(std::string_view key) {
  std::string out = OneLine(key);
  // The first "=" ends the name when the file is read again.
  for (char& c : out)
    if (c == '=') c = ' ';
  return out;
}

std::string SectionName(std::string_view name) {
  std::string out = OneLine(name);
  for (char& c : out)
    if (c == ']') c = ' ';
  return out;
}

}  // namespace

IniProfile IniProfile::Parse(std::string_view text) {
  IniProfile profile;
  Section* current = nullptr;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string::npos) {
        current = nullptr;  // keys below a broken header belong nowhere
        continue;
      }
      const std::string name = Trim(std::string_view(line).substr(1, close - 1));
      current = nullptr;
      for (Section& s : profile.sections_)
        if (SameName(s.name, name)) current = &s;
      if (!current) {
        profile.sections_.push_back(Section{name, {}});
        current = &profile.sections_.back();
      }
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || current == nullptr) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    if (key.empty()) continue;
    current->keys.emplace_back(std::move(key), Trim(std::string_view(line).substr(eq + 1)));
  }
  return profile;
}

std::optional<IniProfile> IniProfile::Load(const std::filesystem::path& file, std::string* error) {
  OutsideFile read = ReadOutsideFile(file, kMaxFileBytes);
  if (!read.ok) {
    if (error) *error = read.error;
    return std::nullopt;
  }
  return Parse(read.bytes);
}

std::string IniProfile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  for (const Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const auto& [k, v] : s.keys)
      if (SameName(k, key)) return Trim(v);
  }
  return std::string(def);
}

bool IniProfile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  if (!HasKey(section, key)) return def;
  const std::string v = UpperCase(ReadString(section, key, ""));
  if (v == "TRUE" || v == "YES" || v == "Y") return true;
  if (v == "FALSE" || v == "NO" || v == "N") return false;
  return def;
}

bool IniProfile::HasKey(std::string_view section, std::string_view key) const {
  for (const Section& s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const auto& kv : s.keys)
      if (SameName(kv.first, key)) return true;
  }
  return false;
}

void IniProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section* target = nullptr;
  for (Section& s : sections_)
    if (SameName(s.name, section)) {
      target = &s;
      break;
    }
  if (!target) {
    sections_.push_back(Section{std::string(section), {}});
    target = &sections_.back();
  }
  for (auto& kv : target->keys)
    if (SameName(kv.first, key)) {
      kv.second = std::string(value);
      return;
    }
  target->keys.emplace_back(std::string(key), std::string(value));
}

void IniProfile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "TRUE" : "FALSE");
}

std::string IniProfile::ToText() const {
  std::string out;
  for (const Section& s : sections_) {
    out += "[" + SectionName(s.name) + "]\r\n";
    for (const auto& [k, v] : s.keys) out += KeyName(k) + "=" + OneLine(v) + "\r\n";
  }
  return out;
}

bool IniProfile::SaveAtomically(const std::filesystem::path& file) const {
  return WriteFileAtomically(file, ToText());
}

bool IniProfile::Save(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string text = ToText();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

}  // namespace lumbrix
