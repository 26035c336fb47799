/*
 * Holds an INI profile as sections in file order, each a list of key/value pairs, with side maps
 * from upper-cased names to positions for case-insensitive lookup. Parse fills it from text, the
 * Read methods look values up, the Write methods change or append them, and ToText writes it back
 * with CRLF line ends, blanking bytes that would break the line structure. sectionIndex_,
 * keyIndex_ and sections_ share one index per section and grow together through AddSection.
 */
#include "base/ini_profile.h"

#include <fstream>

#include "base/atomic_file.h"
#include "base/outside_file.h"
#include "base/text.h"

namespace lumbrix {

namespace {

// Section and key names match without regard to ASCII case.
std::string NameKey(std::string_view name) {
  std::string key(name);
  // Only ASCII letters change, so bytes above 127 must match exactly.
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return key;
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
  // Parse ends a section name at its first "]", so one inside the name would cut it short when the
  // file is read again.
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
      std::string name = Trim(std::string_view(line).substr(1, close - 1));
      // A repeated header reopens the earlier section, so its keys join the first one's.
      current = profile.FindSection(name);
      if (!current) current = &profile.AddSection(std::move(name));
      continue;
    }
    const std::size_t eq = line.find('=');
    // Lines without "=" and keys before any valid header are dropped.
    if (eq == std::string::npos || current == nullptr) continue;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    if (key.empty()) continue;
    const std::size_t at = static_cast<std::size_t>(current - profile.sections_.data());
    // try_emplace keeps the first of duplicate keys indexed. Later duplicates stay in the list and
    // are written out again, but lookups find the first.
    profile.keyIndex_[at].try_emplace(NameKey(key), current->keys.size());
    current->keys.emplace_back(std::move(key), Trim(std::string_view(line).substr(eq + 1)));
  }
  return profile;
}

IniProfile::Section* IniProfile::FindSection(std::string_view name) {
  const auto it = sectionIndex_.find(NameKey(name));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniProfile::Section* IniProfile::FindSection(std::string_view name) const {
  const auto it = sectionIndex_.find(NameKey(name));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniProfile::Section& IniProfile::AddSection(std::string name) {
  // Called only after FindSection failed, so the name is new. push_back may move the sections,
  // which makes earlier Section pointers stale.
  sectionIndex_.emplace(NameKey(name), sections_.size());
  keyIndex_.emplace_back();
  sections_.push_back(Section{std::move(name), {}});
  return sections_.back();
}

const std::pair<std::string, std::string>* IniProfile::FindKey(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  const auto& keys = keyIndex_[static_cast<std::size_t>(s - sections_.data())];
  const auto it = keys.find(NameKey(key));
  return it == keys.end() ? nullptr : &s->keys[it->second];
}

std::optional<IniProfile> IniProfile::Load(const std::filesystem::path& file, std::string* error, bool* cut) {
  OutsideFile read = ReadOutsideFile(file, kMaxFileBytes);
  // cut is set even on failure, and a cut but readable file is still parsed.
  if (cut) *cut = read.truncated;
  if (!read.ok) {
    if (error) *error = read.error;
    return std::nullopt;
  }
  return Parse(read.bytes);
}

std::string IniProfile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const auto* found = FindKey(section, key);
  return found ? Trim(found->second) : std::string(def);
}

bool IniProfile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  if (!HasKey(section, key)) return def;
  const std::string v = UpperCase(ReadString(section, key, ""));
  if (v == "TRUE" || v == "YES" || v == "Y") return true;
  // The match ignores case; a present key with any other value, such as "1", answers def.
  if (v == "FALSE" || v == "NO" || v == "N") return false;
  return def;
}

bool IniProfile::HasKey(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

void IniProfile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section* target = FindSection(section);
  if (!target) target = &AddSection(std::string(section));
  auto& keys = keyIndex_[static_cast<std::size_t>(target - sections_.data())];
  const auto [it, added] = keys.try_emplace(NameKey(key), target->keys.size());
  // An existing key keeps its first spelling and only its value changes; a new key or section goes
  // at the end.
  if (!added) {
    target->keys[it->second].second = std::string(value);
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
    // A section with no keys still writes its header.
    out += "[" + SectionName(s.name) + "]\r\n";
    for (const auto& [k, v] : s.keys) out += KeyName(k) + "=" + OneLine(v) + "\r\n";
  }
  return out;
}

bool IniProfile::SaveAtomically(const std::filesystem::path& file) const {
  return WriteFileAtomically(file, ToText());
}

bool IniProfile::Save(const std::filesystem::path& file) const {
  // Writes in place through a truncating stream, unlike SaveAtomically; it answers false when the
  // file cannot be opened or the write fails.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string text = ToText();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

}  // namespace lumbrix
