#pragma once
// INI profile files as the record and settings files need them: sections in
// first-written order, keys in written order, CR LF, 8-bit bytes kept as they are.
// Reading matches section and key names case-insensitively and trims values.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumbrix {

class IniProfile {
public:
  // Parses 8-bit text (CR LF, CR or LF). Malformed lines are skipped.
  static IniProfile Parse(std::string_view text);
  // Settings and records are a few kilobytes; a longer file is read only this far.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;
  // Missing, unreadable or not a regular file: std::nullopt (*error says why).
  // *cut is set when the file is longer than kMaxFileBytes: what was read
  // then is not the whole file and must not be saved over it.
  static std::optional<IniProfile> Load(const std::filesystem::path& file, std::string* error = nullptr,
                                        bool* cut = nullptr);

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // "TRUE, YES, Y" / "FALSE, NO, N" (any case); anything else gives def.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  bool HasKey(std::string_view section, std::string_view key) const;

  // Replaces an existing key's value in place, else appends the key (and section).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // TRUE / FALSE

  std::string ToText() const;  // CR LF
  // Writes a sibling file and renames it over the target: never half a file.
  // Returns false (and leaves the target as it was) when that fails.
  bool SaveAtomically(const std::filesystem::path& file) const;
  // Plain write, for working files in the private temporary folder.
  bool Save(const std::filesystem::path& file) const;

  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  const std::vector<Section>& Sections() const { return sections_; }

private:
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  Section& AddSection(std::string name);
  const std::pair<std::string, std::string>* FindKey(std::string_view section, std::string_view key) const;

  std::vector<Section> sections_;
  // By upper-cased name, so that a file of many sections or keys reads in linear time.
  std::unordered_map<std::string, std::size_t> sectionIndex_;
  std::vector<std::unordered_map<std::string, std::size_t>> keyIndex_;  // first key of each name, per section
};

}  // namespace lumbrix
