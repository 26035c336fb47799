#include "siv/collectors.h"

namespace lumbrix::siv {

namespace {

struct Field {
  const char* item;
  const char* file;
};

// The reader takes a block's first two items by their place after the block
// line, so both lines are written, empty when unknown, once the block has
// anything to say at all.
void Block(const SysRoot& sys, ReportSection& section, const char* title, Field first, Field second, Field extra) {
  const std::string folder = "sys/class/dmi/id/";
  const std::optional<std::string> a = sys.Value(folder + first.file);
  const std::optional<std::string> b = sys.Value(folder + second.file);
  const std::optional<std::string> c = sys.Value(folder + extra.file);
  if (!a && !b) return;
  section.Line(std::string(title) + "\t\t");
  section.Indented(first.item, a.value_or(""));
  section.Indented(second.item, b.value_or(""));
  section.IndentedIf(extra.item, c);
  section.Blank();
}

}  // namespace

void CollectDmi(const SysRoot& sys, ReportSection& section) {
  Block(sys, section, "DMI BIOS", {"vendor", "bios_vendor"}, {"version", "bios_version"}, {"date", "bios_date"});
  Block(sys, section, "DMI Baseboard", {"vendor", "board_vendor"}, {"model", "board_name"},
        {"revision", "board_version"});
}

}  // namespace lumbrix::siv
