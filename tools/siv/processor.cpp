#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "siv/collectors.h"
#include "siv/parse.h"

namespace lumbrix::siv {

namespace {

constexpr std::string_view kCpu = "sys/devices/system/cpu/";

std::optional<std::uint64_t> CpufreqNumber(const SysRoot& sys, std::string_view file) {
  for (std::string_view folder : {"cpu0/cpufreq/", "cpufreq/policy0/"}) {
    const std::optional<std::uint64_t> n = sys.Number(std::string(kCpu) + std::string(folder) + std::string(file));
    if (n && *n > 0) return n;
  }
  return std::nullopt;
}

// The folders of the cores' frequency policies: policyN where the kernel
// has them, else cpuN/cpufreq.
std::vector<std::string> PolicyFolders(const SysRoot& sys) {
  std::vector<std::string> folders;
  for (const std::string& name : sys.List(std::string(kCpu) + "cpufreq"))
    if (name.compare(0, 6, "policy") == 0) folders.push_back(std::string(kCpu) + "cpufreq/" + name + "/");
  if (folders.empty())
    for (const std::string& name : sys.List(kCpu))
      if (name.size() > 3 && name.compare(0, 3, "cpu") == 0 && ParseUnsigned(name.substr(3)))
        folders.push_back(std::string(kCpu) + name + "/cpufreq/");
  return folders;
}

std::optional<std::uint64_t> Khz(const SysRoot& sys, const std::string& file) {
  const std::optional<std::uint64_t> khz = sys.Number(file);
  if (!khz || *khz == 0 || *khz >= 100000000) return std::nullopt;
  return khz;
}

// acpi-cpufreq's table tops at the base clock; Intel's firmware marks turbo
// as one more state 1 MHz above it ("2801000 2800000 ..."), which is no clock.
std::optional<std::uint64_t> AcpiBaseKhz(const SysRoot& sys, const std::string& folder) {
  const std::optional<std::uint64_t> top = Khz(sys, folder + "cpuinfo_max_freq");
  if (!top || *top <= 1000) return top;
  const std::string list = sys.Read(folder + "scaling_available_frequencies").value_or("");
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = std::min(list.find_first_of(" \n", at), list.size());
    if (ParseUnsigned(std::string_view(list).substr(at, end - at)) == *top - 1000) return *top - 1000;
    at = end + 1;
  }
  return top;
}

// ACPI CPPC's statement of the boost maximum: nominal_freq (MHz) scaled by
// highest_perf / nominal_perf; the highest over all cores.
std::optional<std::uint64_t> CppcMaxKhz(const SysRoot& sys) {
  std::optional<std::uint64_t> highest;
  for (const std::string& name : sys.List(kCpu)) {
    if (name.size() <= 3 || name.compare(0, 3, "cpu") != 0 || !ParseUnsigned(name.substr(3))) continue;
    const std::string folder = std::string(kCpu) + name + "/acpi_cppc/";
    const std::optional<std::uint64_t> perf = sys.Number(folder + "highest_perf");
    const std::optional<std::uint64_t> nominal = sys.Number(folder + "nominal_perf");
    const std::optional<std::uint64_t> mhz = sys.Number(folder + "nominal_freq");
    if (!perf || !nominal || !mhz || *nominal == 0 || *mhz == 0 || *mhz > 100000 || *perf > 100000) continue;
    const std::uint64_t khz = *mhz * 1000 * *perf / *nominal;
    if (!highest || khz > *highest) highest = khz;
  }
  return highest;
}

// Core Speed is the rated maximum, where the machine states it. intel_pstate,
// amd-pstate, cppc_cpufreq and the SoC drivers publish it as cpuinfo_max_freq
// (turbo and boost included); acpi-cpufreq publishes the base clock there, and
// the boost maximum only where the firmware has CPPC. The highest over every
// policy, so that a hybrid chip's performance cores count.
struct RatedMax {
  std::optional<std::uint64_t> khz;
  bool onlyBase = false;  // acpi-cpufreq without CPPC: no turbo maximum is known
};
RatedMax RatedMaxKhz(const SysRoot& sys) {
  RatedMax rated;
  bool acpi = false;
  for (const std::string& folder : PolicyFolders(sys)) {
    const bool acpiDriver = sys.Value(folder + "scaling_driver") == "acpi-cpufreq";
    acpi = acpi || acpiDriver;
    const std::optional<std::uint64_t> khz = acpiDriver ? AcpiBaseKhz(sys, folder) : Khz(sys, folder + "cpuinfo_max_freq");
    if (khz && (!rated.khz || *khz > *rated.khz)) rated.khz = khz;
  }
  if (acpi) {
    const std::optional<std::uint64_t> boost = CppcMaxKhz(sys);
    rated.onlyBase = !boost || (rated.khz && *boost <= *rated.khz);
    if (boost && (!rated.khz || *boost > *rated.khz)) rated.khz = boost;
  }
  return rated;
}

std::optional<std::string> TurboMode(const SysRoot& sys) {
  if (const std::optional<std::uint64_t> noTurbo = sys.Number(std::string(kCpu) + "intel_pstate/no_turbo")) {
    const std::optional<std::uint64_t> percent = sys.Number(std::string(kCpu) + "intel_pstate/turbo_pct");
    if (percent && *percent == 0) return "not supported";
    if (*noTurbo == 0) return "supported, enabled";
    if (*noTurbo == 1) return "supported, disabled";
    return std::nullopt;
  }
  for (std::string_view file : {"cpufreq/boost", "cpufreq/policy0/boost"}) {
    const std::optional<std::uint64_t> boost = sys.Number(std::string(kCpu) + std::string(file));
    if (!boost) continue;
    if (*boost == 1) return "supported, enabled";
    if (*boost == 0) return "supported, disabled";
  }
  return std::nullopt;
}

std::string Mhz(double mhz) { return FormatFixed(mhz, 1) + " MHz"; }

bool IsCoreLabel(const std::string& label) {
  std::string key;
  for (char c : UpperCase(label))
    if (c != ' ' && c != '_' && c != '-') key.push_back(c);
  for (std::string_view known : {"VCORE", "CPUVCORE", "CPUCORE", "VCOREVOLTAGE", "CPUCOREVOLTAGE", "VDDCRCPU", "SVI2CORE"})
    if (key == known) return true;
  return false;
}

}  // namespace

void CollectProcessor(const SysRoot& sys, std::optional<double> busClockMhz, ReportSection& section) {
  const std::optional<std::string> text = sys.Read("proc/cpuinfo", 16 * 1024 * 1024);
  const CpuInfo info = text ? ParseCpuInfo(*text) : CpuInfo{};

  // The clock of the moment, for the multiplier; the rated maximum is the processor's speed.
  std::optional<double> current;
  if (const std::optional<std::uint64_t> khz = CpufreqNumber(sys, "scaling_cur_freq")) current = *khz / 1000.0;
  else if (info.mhz && *info.mhz > 0) current = info.mhz;
  const RatedMax rated = RatedMaxKhz(sys);
  const std::optional<std::uint64_t>& maxKhz = rated.khz;
  const std::optional<double> mhz = maxKhz ? std::optional<double>(*maxKhz / 1000.0) : current;
  const double bus = busClockMhz.value_or(0.0);
  const bool busKnown = bus > 0 && bus < 100000;
  const std::optional<std::string> turbo = TurboMode(sys);

  const std::optional<std::string> brand = ProcessorBrand(info);

  ReportSection block("");
  if (info.coresPerPackage) block.Indented("Number of cores", std::to_string(*info.coresPerPackage));
  if (info.siblingsPerPackage) block.Indented("Number of threads", std::to_string(*info.siblingsPerPackage));
  if (brand) {
    const std::string shortName = ShortProcessorName(*brand);
    if (!shortName.empty()) block.Indented("Name", shortName);
    block.Indented("Brand string", *brand);
  }
  if (mhz) block.Indented("Core Speed", Mhz(*mhz));
  if (current && busKnown) block.Indented("Multiplier x FSB", FormatFixed(*current / bus, 1) + " x " + Mhz(bus));
  block.IndentedIf("Turbo Mode", turbo);
  if (turbo == "supported, enabled" && busKnown && maxKhz && !rated.onlyBase) {
    const double ratio = std::round(*maxKhz / 1000.0 / bus);
    if (ratio >= 1 && ratio < 1000) block.Indented("Max Turbo Ratio", std::to_string(static_cast<int>(ratio)) + "x");
  }
  if (block.Lines().empty()) return;
  if (info.sockets > 1) {
    section.Item("Number of sockets", std::to_string(info.sockets));
    section.Blank();
  }
  // The packages of a multi-socket machine are alike: one block each, with its own ID.
  const int packages = std::max(info.sockets, 1);
  for (int p = 0; p < packages; ++p) {
    std::string title = "Processor " + std::to_string(p + 1);
    if (info.sockets > 1) title += "\t\t\tID = " + info.physicalIds[static_cast<std::size_t>(p)];
    else if (info.firstPhysicalId) title += "\t\t\tID = " + *info.firstPhysicalId;
    section.Line(title);
    for (const std::string& line : block.Lines()) section.Line(line);
    section.Blank();
  }
}

namespace {

void AddCoreVoltage(const SysRoot& sys, const std::string& hwmon, const std::string& folder, const std::string& input,
                    ReportSection& section) {
  const std::optional<std::string> chip = sys.Value("sys/class/hwmon/" + hwmon + "/name");
  const std::optional<std::uint64_t> millivolts = sys.Number(folder + "/in" + input + "_input");
  if (!millivolts || *millivolts == 0 || *millivolts > 5000) return;
  section.Line("Hardware monitor\t\t" + chip.value_or(hwmon));
  section.Indented("Voltage " + input, FormatFixed(*millivolts / 1000.0, 3) + " Volts (CPU VCORE)");
  section.Blank();
}

// Chips whose core-voltage input is a fixed pin: Nuvoton's NCT6775 to NCT6799
// read CPUVCORE on in0. ITE's it87 chips have no such pin (every input is the
// board's choice), so without a label their core voltage is unknown.
bool FixedCoreInputOnIn0(const std::string& chip) {
  if (chip.size() != 7 || chip.compare(0, 5, "nct67") != 0) return false;
  const char a = chip[5], b = chip[6];
  return (a == '7' && (b == '5' || b == '6' || b == '9')) || (a == '9' && b >= '1' && b <= '9');
}

}  // namespace

void CollectCoreVoltage(const SysRoot& sys, ReportSection& section) {
  const std::vector<std::string> monitors = sys.List("sys/class/hwmon");
  for (const std::string& hwmon : monitors) {
    const std::string base = "sys/class/hwmon/" + hwmon;
    for (const std::string& folder : {base, base + "/device"}) {
      for (const std::string& file : sys.List(folder)) {
        // inN_label names the input inN_input, in millivolts.
        if (file.size() < 9 || file.compare(0, 2, "in") != 0 || file.compare(file.size() - 6, 6, "_label") != 0) continue;
        const std::string input = file.substr(2, file.size() - 8);
        if (!ParseUnsigned(input)) continue;
        const std::optional<std::string> label = sys.Value(folder + "/" + file);
        if (!label || !IsCoreLabel(*label)) continue;
        const std::size_t before = section.Lines().size();
        AddCoreVoltage(sys, hwmon, folder, input, section);
        if (section.Lines().size() != before) return;
      }
    }
  }
  for (const std::string& hwmon : monitors) {
    const std::string base = "sys/class/hwmon/" + hwmon;
    if (!FixedCoreInputOnIn0(sys.Value(base + "/name").value_or(""))) continue;
    for (const std::string& folder : {base, base + "/device"}) {
      const std::size_t before = section.Lines().size();
      AddCoreVoltage(sys, hwmon, folder, "0", section);
      if (section.Lines().size() != before) return;
    }
  }
}

}  // namespace lumbrix::siv
