#pragma once
// Shared by the siv tests: fixture machines, a renderer stand-in and report checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "siv/tool.h"

namespace lumbrix::siv::testing {

inline std::string FixtureRoot(const std::string& machine) { return std::string(LUMBRIX_FIXTURES) + "/siv/" + machine; }
inline std::string FixturePciIds() { return std::string(LUMBRIX_FIXTURES) + "/siv/pci.ids"; }

class FixedRenderer : public RendererProbe {
public:
  explicit FixedRenderer(std::optional<RendererInfo> info) : info_(std::move(info)) {}
  std::optional<RendererInfo> Probe() override { return info_; }

private:
  std::optional<RendererInfo> info_;
};

inline const std::vector<std::string>& SectionTitles() {
  static const std::vector<std::string> titles = {"Processors Information", "Chipset", "Memory SPD",
                                                  "DMI", "Hardware Monitors", "Display Adapters"};
  return titles;
}

// Where `run` stands as consecutive lines of `lines`; -1 when it does not.
inline long FindRun(const TextLines& lines, const TextLines& run) {
  const auto it = std::search(lines.begin(), lines.end(), run.begin(), run.end());
  return it == lines.end() ? -1 : static_cast<long>(it - lines.begin());
}

// The report's grammar: opening title, rule, empty line; every section title
// followed by a rule and an empty line; every other line empty, an item
// ("Name<TAB><TAB>value", optionally indented by one TAB) or a block line.
inline void ExpectReportGrammar(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const TextLines lines = SplitLines(text);
  ASSERT_GE(lines.size(), 3u);
  const std::string rule(72, '-');
  EXPECT_FALSE(lines[0].empty());
  EXPECT_EQ(lines[1], rule);
  EXPECT_EQ(lines[2], "");
  std::size_t next = 0;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (next < SectionTitles().size() && l == SectionTitles()[next]) {
      ASSERT_LT(i + 2, lines.size());
      EXPECT_EQ(lines[i + 1], rule);
      EXPECT_EQ(lines[i + 2], "");
      EXPECT_TRUE(i == 3 || lines[i - 1].empty()) << "no empty line before " << l;
      i += 2;
      ++next;
      continue;
    }
    if (l.empty()) continue;
    const bool indented = l[0] == '\t';
    const std::string body = indented ? l.substr(1) : l;
    const std::size_t tabs = body.find("\t\t");
    const bool item = tabs != std::string::npos && tabs > 0 && body.find('\t') == tabs &&
                      body.find('\t', tabs + 2) == std::string::npos;
    const bool block = !indented && (l.rfind("Processor ", 0) == 0 || l.rfind("DIMM #\t\t\t\t", 0) == 0 ||
                                     l.rfind("Display adapter ", 0) == 0);
    EXPECT_TRUE(item || block) << "line " << i << ": " << l;
  }
  EXPECT_EQ(next, SectionTitles().size()) << "sections missing or out of order";
}

}  // namespace lumbrix::siv::testing
