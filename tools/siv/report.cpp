#include "siv/report.h"

#include "base/text.h"

namespace lumbrix::siv {

namespace {

const std::string kRule(72, '-');

// A line break or other control byte inside a text would split or corrupt the
// line grammar the reader relies on.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = ' ';
  }
  return out;
}

// Words the reader renames wherever they stand ("Chipset " becomes "CHIP_"):
// inside a value the blank after them becomes a no-break space (0xA0), so the
// value reads the same and keeps its words.
constexpr std::string_view kRenamedWords[] = {"Processors Information", "Processors Map", "Chipset", "Hardware monitor",
                                              "Software", "Voltage", "Temperature", "Fan", "DMI"};

std::string ValueText(std::string_view text) {
  std::string out = OneLine(text);
  // "--" would make the line a section rule for the reader.
  while (out.find("--") != std::string::npos) ReplaceIn(out, "--", "-");
  ReplaceIn(out, "Memory SPD", "Memory\xA0" "SPD");
  ReplaceIn(out, "DMI: ", "DMI:\xA0");
  ReplaceIn(out, "PCI-Express", "PCIe");
  ReplaceIn(out, "unknown", "Unknown");
  for (std::string_view word : kRenamedWords) ReplaceIn(out, std::string(word) + " ", std::string(word) + "\xA0");
  return out;
}

}  // namespace

void ReportSection::Item(std::string_view name, std::string_view value) {
  lines_.push_back(OneLine(name) + "\t\t" + ValueText(value));
}

void ReportSection::Indented(std::string_view name, std::string_view value) {
  lines_.push_back("\t" + OneLine(name) + "\t\t" + ValueText(value));
}

void ReportSection::Line(std::string_view text) {
  // Block lines may carry their own TABs ("DIMM #" and its number).
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\t') || u == 127) c = ' ';
  }
  lines_.push_back(std::move(out));
}

void ReportSection::Blank() { lines_.emplace_back(); }

ReportSection& Report::AddSection(std::string title) {
  sections_.emplace_back(OneLine(title));
  return sections_.back();
}

std::string Report::ToText() const {
  std::string out;
  auto line = [&out](std::string_view text) {
    out.append(text);
    out.push_back('\n');
  };
  line(OneLine(title_));
  line(kRule);
  line("");
  for (const ReportSection& section : sections_) {
    line(section.Title());
    line(kRule);
    line("");
    for (const std::string& l : section.Lines()) line(l);
    // One empty line closes a section, unless its last block already did.
    if (section.Lines().empty() || !section.Lines().back().empty()) line("");
  }
  return out;
}

}  // namespace lumbrix::siv
