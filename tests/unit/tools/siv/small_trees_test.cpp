// Layouts the real-data trees do not cover, as small trees in a temporary
// folder: the frequency drivers' ways of stating the rated clock, the
// hardware monitor chips without labels, a dump's own PCI database.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "siv_test_support.h"

namespace lumbrix::siv {
namespace {

namespace fs = std::filesystem;
using testing::FindRun;

// Builds a small machine tree under a fresh temporary folder, writes files into it and renders its
// report. Each Tree removes its whole folder on destruction, so every test case starts from an
// empty tree.
class Tree {
public:
  Tree() {
    // mkdtemp replaces the X's in place, which is why the pattern is a writable array and not a
    // string literal.
    char pattern[] = "/tmp/siv_tree_XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  ~Tree() { fs::remove_all(root_); }
  void Write(const std::string& file, const std::string& text) const {
    fs::create_directories((root_ / file).parent_path());
    // Binary mode writes the text byte for byte, so the trailing newlines stay as the sysfs files
    // would have them.
    std::ofstream(root_ / file, std::ios::binary) << text;
  }
  void Files(const std::map<std::string, std::string>& files) const {
    for (const auto& [file, text] : files) Write(file, text);
  }
  // Reports are built with the fixture pci.ids by default; the database test passes its own
  // argument.
  std::string Report(const std::string& pciIds = testing::FixturePciIds()) const {
    ToolInputs inputs;
    inputs.root = root_;
    inputs.pciIds = pciIds;
    return BuildReport(inputs);
  }
  const fs::path& Root() const { return root_; }

private:
  fs::path root_;
};

// Core Speed is the rated maximum where the machine states it: the driver's
// own maximum (intel_pstate, amd-pstate, cppc_cpufreq, SoC drivers), CPPC's
// boost maximum under acpi-cpufreq, else acpi-cpufreq's base state.
TEST(SivSmallTrees, CoreSpeedIsTheRatedMaximumOnEveryFrequencyDriver) {
  // Two policy folders give the hybrid case a second policy; c0 and c1 give two cores their own
  // CPPC values.
  const std::string p0 = "sys/devices/system/cpu/cpufreq/policy0/";
  const std::string p4 = "sys/devices/system/cpu/cpufreq/policy4/";
  const std::string c0 = "sys/devices/system/cpu/cpu0/acpi_cppc/";
  const std::string c1 = "sys/devices/system/cpu/cpu1/acpi_cppc/";
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    // A frequency in MHz with one decimal, as the Core Speed line prints it.
    const char* speed;  // nullptr: no Core Speed line
  };
  // cpuinfo_max_freq is in kHz: 4700000 becomes 4700.0 MHz. In the CPPC case each core gives
  // nominal_freq × highest_perf / nominal_perf: cpu0 gives 3700 × 166 / 154 = 3988.3, cpu1 gives
  // 3700 × 196 / 156 = 4648.7, and the higher value is shown. In the Intel mark case, 2801000 lies
  // 1 MHz above the next state, 2800000, so 2800.0 is shown.
  const Case cases[] = {
      {"intel_pstate: the maximum turbo",
       {{p0 + "scaling_driver", "intel_pstate\n"}, {p0 + "cpuinfo_max_freq", "4700000\n"}}, "4700.0"},
      {"amd-pstate: the boost maximum",
       {{p0 + "scaling_driver", "amd-pstate-epp\n"}, {p0 + "cpuinfo_max_freq", "4650000\n"},
        {c0 + "highest_perf", "166\n"}, {c0 + "nominal_perf", "154\n"}, {c0 + "nominal_freq", "3700\n"}},
       "4650.0"},
      {"acpi-cpufreq with CPPC: nominal_freq x highest_perf / nominal_perf, the best core's",
       {{p0 + "scaling_driver", "acpi-cpufreq\n"}, {p0 + "cpuinfo_max_freq", "3700000\n"},
        {"sys/devices/system/cpu/cpufreq/boost", "1\n"}, {c0 + "highest_perf", "166\n"}, {c0 + "nominal_perf", "154\n"},
        {c0 + "nominal_freq", "3700\n"}, {c1 + "highest_perf", "196\n"}, {c1 + "nominal_perf", "156\n"},
        {c1 + "nominal_freq", "3700\n"}},
       "4648.7"},
      {"acpi-cpufreq with CPPC that states no frequency: the base",
       {{p0 + "scaling_driver", "acpi-cpufreq\n"}, {p0 + "cpuinfo_max_freq", "3700000\n"},
        {c0 + "highest_perf", "166\n"}, {c0 + "nominal_perf", "154\n"}, {c0 + "nominal_freq", "0\n"}},
       "3700.0"},
      {"acpi-cpufreq on Intel: the turbo mark 1 MHz above the base is no clock",
       {{p0 + "scaling_driver", "acpi-cpufreq\n"}, {p0 + "cpuinfo_max_freq", "2801000\n"},
        {p0 + "scaling_available_frequencies", "2801000 2800000 2600000 800000 \n"}},
       "2800.0"},
      {"acpi-cpufreq, a top state without a mark stands",
       {{p0 + "scaling_driver", "acpi-cpufreq\n"}, {p0 + "cpuinfo_max_freq", "2300000\n"},
        {p0 + "scaling_available_frequencies", "2300000 1900000 1200000\n"}},
       "2300.0"},
      {"cppc_cpufreq (Arm servers): its own maximum, CPPC is not read again",
       {{p0 + "scaling_driver", "cppc_cpufreq\n"}, {p0 + "cpuinfo_max_freq", "3000000\n"},
        {c0 + "highest_perf", "300\n"}, {c0 + "nominal_perf", "100\n"}, {c0 + "nominal_freq", "1000\n"}},
       "3000.0"},
      {"hybrid: the performance cores' policy",
       {{p0 + "scaling_driver", "intel_pstate\n"}, {p0 + "cpuinfo_max_freq", "3300000\n"},
        {p4 + "scaling_driver", "intel_pstate\n"}, {p4 + "cpuinfo_max_freq", "4700000\n"}},
       "4700.0"},
      {"old kernels: cpuN/cpufreq only",
       {{"sys/devices/system/cpu/cpu0/cpufreq/scaling_driver", "acpi-cpufreq\n"},
        {"sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "2667000\n"}},
       "2667.0"},
      {"unreadable maximum: the clock of the moment from cpuinfo",
       {{p0 + "scaling_driver", "acpi-cpufreq\n"}, {p0 + "cpuinfo_max_freq", "fast\n"}}, "1200.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    // Every case shares this cpuinfo. Its cpu MHz of 1200.000 is the value expected only when the
    // maximum cannot be read.
    tree.Write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Some Processor\ncpu MHz\t\t: 1200.000\n");
    tree.Files(c.files);
    const std::string text = tree.Report();
    // Beyond the Core Speed value, each case must still give a report that keeps the full grammar.
    testing::ExpectReportGrammar(text);
    // Core Speed is an indented item of the processor block.
    EXPECT_GE(FindRun(SplitLines(text), {std::string("\tCore Speed\t\t") + c.speed + " MHz"}), 0) << text;
  }
}

// Nuvoton's NCT677x/679x read the core voltage on in0, a fixed pin; their
// driver gives no labels. ITE's it87 inputs are the board's choice: unknown.
TEST(SivSmallTrees, CoreVoltageFromLabelsOrTheChipsFixedPin) {
  struct Case {
    const char* chip;
    std::map<std::string, std::string> files;  // below sys/class/hwmon/hwmon3/
    // The expected line shows the millivolt input in volts: 1056 becomes 1.056.
    std::optional<std::string> voltage;        // the line, or none
  };
  // The nct6798, nct6775 and nct6791 chips give an unlabelled in0. The it8688 and nct6106 chips do
  // not. An in0 of zero gives no voltage. The zenpower chip is found by its label on in1, so the
  // line reads Voltage 1.
  const Case cases[] = {
      {"nct6798", {{"in0_input", "1056\n"}, {"in1_input", "1016\n"}}, "\tVoltage 0\t\t1.056 Volts (CPU VCORE)"},
      {"nct6775", {{"in0_input", "1104\n"}}, "\tVoltage 0\t\t1.104 Volts (CPU VCORE)"},
      {"nct6791", {{"device/in0_input", "920\n"}}, "\tVoltage 0\t\t0.920 Volts (CPU VCORE)"},  // older kernels
      {"it8688", {{"in0_input", "1200\n"}, {"in1_input", "2016\n"}}, std::nullopt},
      {"nct6106", {{"in0_input", "1200\n"}}, std::nullopt},
      {"nct6798", {{"in0_input", "0\n"}}, std::nullopt},
      {"zenpower", {{"in1_label", "SVI2_Core\n"}, {"in1_input", "1318\n"}}, "\tVoltage 1\t\t1.318 Volts (CPU VCORE)"},
      {"nct6687", {{"in0_label", "+12V\n"}, {"in0_input", "12096\n"}}, std::nullopt},  // labelled, and not the core
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    Tree tree;
    // The chip's name file is what the report shows after "Hardware monitor".
    tree.Write("sys/class/hwmon/hwmon3/name", std::string(c.chip) + "\n");
    for (const auto& [file, text] : c.files) tree.Write("sys/class/hwmon/hwmon3/" + file, text);
    const TextLines lines = SplitLines(tree.Report());
    // Without a core voltage, the test expects the chip to be missing from the report altogether,
    // not listed with no reading.
    if (c.voltage) EXPECT_GE(FindRun(lines, {std::string("Hardware monitor\t\t") + c.chip, *c.voltage}), 0);
    else EXPECT_LT(FindRun(lines, {"Hardware monitor\t\t" + std::string(c.chip)}), 0);
  }
}

// A dump names its devices by the PCI database it carries, not by the
// analysing machine's: misc's first, then hwdata's.
TEST(SivSmallTrees, ADumpsOwnPciDatabaseNamesItsDevices) {
  const std::string card = "sys/class/drm/card0/device/";
  // A one-vendor, one-device database in pci.ids form: a vendor line, then a TAB-indented device
  // line. The "%s" holds a marker for the file it came from.
  const std::string database = "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t687f  Vega 10 (%s)\n";
  // Writes the folder name into the "%s", so the name shown reveals which of the two databases was
  // read.
  auto withName = [&](const char* where) {
    std::string text = database;
    return text.replace(text.find("%s"), 2, where);
  };
  struct Case {
    std::map<std::string, std::string> databases;
    const char* name;  // nullptr: whatever the analysing machine's database says
  };
  const Case cases[] = {
      {{{"usr/share/misc/pci.ids", withName("misc")}}, "\tName\t\tAMD Vega 10 (misc)"},
      {{{"usr/share/hwdata/pci.ids", withName("hwdata")}}, "\tName\t\tAMD Vega 10 (hwdata)"},
      {{{"usr/share/misc/pci.ids", withName("misc")}, {"usr/share/hwdata/pci.ids", withName("hwdata")}},
       "\tName\t\tAMD Vega 10 (misc)"},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    Tree tree;
    // The same AMD card (vendor 0x1002, device 0x687f, driver amdgpu) goes into every case; only
    // the databases in the tree change.
    tree.Files({{card + "vendor", "0x1002\n"}, {card + "device", "0x687f\n"}, {card + "uevent", "DRIVER=amdgpu\n"}});
    tree.Files(c.databases);
    const TextLines lines = SplitLines(tree.Report(""));
    if (c.name) {
      EXPECT_GE(FindRun(lines, {"Display adapter 0", c.name}), 0) << c.name;
    } else {
      // With no database in the tree, neither marked name may appear, whatever name the card gets
      // otherwise.
      for (const char* dumpName : {"misc", "hwdata"})
        EXPECT_LT(FindRun(lines, {std::string("\tName\t\tAMD Vega 10 (") + dumpName + ")"}), 0);
    }
  }
}

}  // namespace
}  // namespace lumbrix::siv
