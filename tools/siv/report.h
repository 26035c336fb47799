#pragma once
// The report the tool writes: an opening title, then titled sections whose
// item lines are "Name<TAB><TAB>value" (blocks indent theirs by one TAB).
#include <optional>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

namespace lumbrix::siv {

class ReportSection {
public:
  explicit ReportSection(std::string title) : title_(std::move(title)) {}

  void Item(std::string_view name, std::string_view value);
  void Indented(std::string_view name, std::string_view value);
  void ItemIf(std::string_view name, const std::optional<std::string>& value) {
    if (value) Item(name, *value);
  }
  void IndentedIf(std::string_view name, const std::optional<std::string>& value) {
    if (value) Indented(name, *value);
  }
  // A block's own line, such as "Display adapter 0".
  void Line(std::string_view text);
  void Blank();

  const std::string& Title() const { return title_; }
  const std::vector<std::string>& Lines() const { return lines_; }

private:
  std::string title_;
  std::vector<std::string> lines_;
};

class Report {
public:
  explicit Report(std::string title) : title_(std::move(title)) {}
  // Sections keep the order in which they were added; the reference stays valid.
  ReportSection& AddSection(std::string title);
  std::string ToText() const;

private:
  std::string title_;
  std::deque<ReportSection> sections_;  // references to sections stay valid
};

}  // namespace lumbrix::siv
