// Any bytes as the files the tool reads beside the parsers of siv_fuzz: its
// configuration file, a hardware monitor's voltage inputs and their labels,
// the udev database's memory devices, EDAC's DIMMs and meminfo. The input is
// cut at NUL bytes into those files of a real tree in the private temporary
// folder; the first piece names the hardware monitor's input ("in<piece>_label").
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/fuzz_file_tree.h"
#include "siv/collectors.h"
#include "siv/tool.h"

namespace fs = std::filesystem;

namespace {

using namespace lumbrix::siv;
using lumbrix::fuzz::NextPiece;
using lumbrix::fuzz::WriteFile;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Lines of the report hold tabs as separators and no other control byte.
void CheckLines(const ReportSection& section) {
  for (const std::string& line : section.Lines())
    for (char c : line) Check(c == '\t' || (static_cast<unsigned char>(c) >= 32 && c != 127));
}

constexpr const char* kHwmon = "sys/class/hwmon/hwmon0";
constexpr const char* kFiles[] = {
    "siv.ini",
    "sys/class/hwmon/hwmon0/name",
    "sys/class/hwmon/hwmon0/device/in1_label",
    "sys/class/hwmon/hwmon0/device/in1_input",
    "run/udev/data/+dmi:id",
    "sys/devices/system/edac/mc/mc0/dimm0/dimm_mem_type",
    "sys/devices/system/edac/mc/mc0/dimm0/size",
    "sys/devices/system/edac/mc/mc0/dimm0/dimm_label",
    "sys/devices/system/edac/mc/mc0/dimm0/dimm_location",
    "sys/devices/system/edac/mc/mc1/dimm3/size",
    "proc/meminfo",
};

const fs::path& Root() {
  static const fs::path root = lumbrix::fuzz::MakeTree(kFiles);
  return root;
}

// A hardware monitor input of a name the input chooses, as a hostile tree
// could hold it: only characters a file name may carry.
std::string InputName(std::string_view piece) {
  std::string name;
  for (char c : piece.substr(0, 16))
    if (c != '/' && c != '\0') name.push_back(c);
  if (name == "." || name == "..") name.clear();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string input = InputName(NextPiece(rest));
  const std::string label = std::string(NextPiece(rest));
  const std::string value = std::string(NextPiece(rest));

  // The chosen input's two files, alone in the monitor's folder besides its name.
  const fs::path hwmon = Root() / kHwmon;
  for (const fs::directory_entry& entry : fs::directory_iterator(hwmon))
    if (entry.is_regular_file() && entry.path().filename() != "name") fs::remove(entry.path());
  WriteFile(hwmon / ("in" + input + "_label"), label);
  WriteFile(hwmon / ("in" + input + "_input"), value);
  for (const char* file : kFiles) WriteFile(Root() / file, NextPiece(rest));

  std::ifstream config(Root() / kFiles[0], std::ios::binary);
  const std::string configText((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
  const Sources sources = ReadSources(Root() / kFiles[0]);
  // Only "KEY=0" switches a source off.
  if (configText.find('0') == std::string::npos) Check(sources.pci && sources.dmi && sources.sensor && sources.smbus);

  const SysRoot sys(Root());
  ReportSection voltage("Processors Information");
  CollectCoreVoltage(sys, voltage);
  CheckLines(voltage);
  // Either nothing or one monitor's block: its line, one voltage and a blank.
  Check(voltage.Lines().empty() || voltage.Lines().size() == 3);
  if (!voltage.Lines().empty()) Check(voltage.Lines()[1].ends_with(" Volts (CPU VCORE)"));

  ReportSection chipset("Chipset");
  ReportSection spd("Memory SPD");
  CollectMemory(sys, true, chipset, &spd);
  CheckLines(chipset);
  CheckLines(spd);
  return 0;
}
