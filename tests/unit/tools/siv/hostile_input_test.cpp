/*
 * Checks that the report builder, given a fixture machine in which one file has been damaged,
 * keeps to the report grammar, drops the facts that came from that file, and makes up no line.
 * Each case copies a fixture tree into a fresh temporary directory through TempMachine and applies
 * one Damage to one path below that root. It then builds the report with a fixed renderer and
 * checks every line against the clean fixture's report plus the case's allowed lines. Further
 * tests damage other machines' memory sources, pass a broken or absent PCI ID file, and build from
 * an empty root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "siv_test_support.h"

namespace lumbrix::siv {
namespace {

namespace fs = std::filesystem;
using testing::ExpectReportGrammar;
using testing::FindRun;
using testing::FixedRenderer;

// The kinds of damage Apply can do to a file: overwrite it with kGarbage, delete it, replace it
// with a named pipe, replace it with an empty directory, truncate it to half its bytes, or
// overwrite it with more than 100 KiB.
enum class Damage { Garbage, Remove, Fifo, Folder, HalfOfIt, Oversized };

// One damaged-file scenario; SCOPED_TRACE prints what, so a failure names its scenario.
struct Case {
  const char* what;
  const char* file;  // below the machine's root
  Damage damage;
  std::vector<std::string> gone;    // lines the clean report has and this one must not
  std::vector<std::string> allowed; // lines not in the clean report that a second source honestly gives
};

// The length 22 must be given explicitly because the bytes contain NULs, where construction from a
// C string would stop. The literal is split into pieces so that a hex escape does not absorb the
// hex digit that follows it.
const std::string kGarbage("\x00\x01\xff\xfe" "7\n\x80garbage\x00\x1b[2J" "0x8086\n", 22);

// Some files appear twice with different damage, such as the DMI table cut in half and garbled, or
// pp_dpm_sclk garbled and oversized. An empty gone list, as for meminfo, checks only the grammar
// and that nothing is invented.
const Case kCases[] = {
    {"cpuinfo garbage", "proc/cpuinfo", Damage::Garbage, {"\tName\t\tIntel Core i7 920", "\tNumber of cores\t\t4"},
     {"Processor 1"}},
    {"cpuinfo missing", "proc/cpuinfo", Damage::Remove, {"Processor 1\t\t\tID = 0"}, {"Processor 1"}},
    {"current clock garbage", "sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", Damage::Garbage,
     {"\tMultiplier x FSB\t\t20.0 x 133.3 MHz"}, {"\tMultiplier x FSB\t\t12.0 x 133.3 MHz"}},
    {"boost garbage", "sys/devices/system/cpu/cpufreq/boost", Damage::Garbage,
     {"\tTurbo Mode\t\tsupported, enabled"}, {}},
    {"maximum clock a FIFO", "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", Damage::Fifo,
     {"\tCore Speed\t\t2667.0 MHz"}, {"\tCore Speed\t\t2672.6 MHz"}},
    {"host bridge class garbage", "sys/devices/pci0000:00/0000:00:00.0/class", Damage::Garbage,
     {"Northbridge\t\tIntel X58 rev. 13"}, {}},
    {"host bridge vendor a FIFO", "sys/devices/pci0000:00/0000:00:00.0/vendor", Damage::Fifo,
     {"Northbridge\t\tIntel X58 rev. 13"}, {}},
    {"host bridge device a folder", "sys/devices/pci0000:00/0000:00:00.0/device", Damage::Folder,
     {"Northbridge\t\tIntel X58 rev. 13"}, {}},
    {"bridge revision garbage", "sys/devices/pci0000:00/0000:00:1f.0/revision", Damage::Garbage,
     {"Southbridge\t\tIntel 82801JIR (ICH10R) rev. 00"}, {"Southbridge\t\tIntel 82801JIR (ICH10R)"}},
    {"firmware table cut in half", "sys/firmware/dmi/tables/DMI", Damage::HalfOfIt,
     {"Memory Size\t\t6144 MBytes", "Channels\t\tDual", "DIMM #\t\t\t\t2"}, {"Memory Size\t\t5963 MBytes"}},
    {"firmware table garbage", "sys/firmware/dmi/tables/DMI", Damage::Garbage,
     {"Memory Type\t\tDDR3", "DIMM #\t\t\t\t1", "Memory Frequency\t\t666.7 MHz"}, {"Memory Size\t\t5963 MBytes"}},
    {"meminfo garbage", "proc/meminfo", Damage::Garbage, {}, {}},
    {"board name binary", "sys/class/dmi/id/board_name", Damage::Garbage, {"\tmodel\t\tX58 DELUXE"}, {"\tmodel\t\t"}},
    {"BIOS vendor missing", "sys/class/dmi/id/bios_vendor", Damage::Remove, {"\tvendor\t\tExample BIOS Inc."},
     {"\tvendor\t\t"}},
    {"voltage garbage", "sys/class/hwmon/hwmon2/in0_input", Damage::Garbage,
     {"\tVoltage 0\t\t1.104 Volts (CPU VCORE)", "Hardware monitor\t\tnct6775"}, {}},
    {"monitor chip name binary", "sys/class/hwmon/hwmon2/name", Damage::Garbage,
     {"\tVoltage 0\t\t1.104 Volts (CPU VCORE)"}, {}},
    {"core clock table binary", "sys/devices/pci0000:00/0000:01:00.0/pp_dpm_sclk", Damage::Garbage,
     {"\tCore clock\t\t2491.0 MHz"}, {}},
    {"core clock table oversized", "sys/devices/pci0000:00/0000:01:00.0/pp_dpm_sclk", Damage::Oversized,
     {"\tCore clock\t\t2491.0 MHz"}, {}},
    {"video memory garbage", "sys/devices/pci0000:00/0000:01:00.0/mem_info_vram_total", Damage::Garbage,
     {"\tMemory size\t\t8192 MBytes"}, {}},
    {"DRM device link missing", "sys/class/drm/card0/device", Damage::Remove,
     {"\tCore clock\t\t2491.0 MHz", "\tMemory clock\t\t1000.0 MHz"}, {}},
};

// Owns a temporary copy of a fixture tree for one case and deletes it on destruction, so every
// case starts from the unchanged fixture.
class TempMachine {
public:
  explicit TempMachine(const std::string& machine) {
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/siv_hostile_XXXXXX";
    root_ = ::mkdtemp(pattern);
    // copy_symlinks copies links as links instead of the files they point to, so a case that
    // removes a link removes only the link.
    fs::copy(testing::FixtureRoot(machine), root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  // remove_all also deletes the FIFOs and directories that Apply may have created.
  ~TempMachine() { fs::remove_all(root_); }
  const fs::path& Root() const { return root_; }

  // The file path is relative to the root. With HalfOfIt on a file that does not exist, the read
  // yields no bytes and an empty file is written.
  void Apply(const std::string& file, Damage damage) {
    const fs::path path = root_ / file;
    auto write = [&path](const std::string& content) {
      // trunc makes the new content replace the whole file rather than overwrite only its start.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << content;
    };
    switch (damage) {
      case Damage::Garbage: write(kGarbage); break;
      case Damage::Remove: fs::remove(path); break;
      // The path is removed first because mkfifo fails when the path exists. Opening a FIFO for
      // reading blocks until a writer appears, so the report must finish without waiting on it.
      // ASSERT_EQ returns only from Apply.
      case Damage::Fifo: fs::remove(path); ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      // Leaves an empty directory where a readable file used to be.
      case Damage::Folder: fs::remove(path); fs::create_directory(path); break;
      case Damage::HalfOfIt: {
        std::ifstream in(path, std::ios::binary);
        // Reads every byte, NULs included, because of binary mode.
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        in.close();
        // Example: a 1000-byte DMI table becomes its first 500 bytes, which cuts structures in the
        // middle.
        write(bytes.substr(0, bytes.size() / 2));
        break;
      }
      // 102400 bytes of '1' followed by one well-formed level line. The case expects no Core
      // clock, so the file is refused as a whole instead of being searched for its valid last
      // line.
      case Damage::Oversized: write(std::string(100 * 1024, '1') + "\n1: 900Mhz *\n"); break;
    }
  }

private:
  fs::path root_;
};

// The renderer lives on this stack frame and inputs holds only its address; BuildReport finishes
// before the frame ends. busClockMhz feeds the multiplier line, for example 20.0 x 133.3 MHz.
std::string Report(const fs::path& root, const std::string& pciIds) {
  FixedRenderer renderer(RendererInfo{"AMD Radeon RX 6600 (navi23)", "4.6 (Compatibility Profile) Mesa 22.3.6",
                                      "/dev/dri/renderD128"});
  ToolInputs inputs;
  inputs.root = root;
  inputs.pciIds = pciIds;
  inputs.renderer = &renderer;
  inputs.busClockMhz = 133.33;
  return BuildReport(inputs);
}

// First confirms that the clean report holds three sample facts, so a fixture that has lost them
// cannot make the comparisons below pass trivially.
TEST(SivHostileInput, DamagedFilesLoseTheirFactsAndNothingElse) {
  const TextLines clean = SplitLines(Report(testing::FixtureRoot("desktop"), testing::FixturePciIds()));
  const std::set<std::string> cleanLines(clean.begin(), clean.end());
  for (const char* line : {"\tModule format\t\tDIMM", "Northbridge\t\tIntel X58 rev. 13", "\tMemory size\t\t8192 MBytes"})
    ASSERT_TRUE(cleanLines.count(line)) << line;

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempMachine machine("desktop");
    machine.Apply(c.file, c.damage);
    const std::string text = Report(machine.Root(), testing::FixturePciIds());
    ExpectReportGrammar(text);
    const TextLines lines = SplitLines(text);
    // A negative result from FindRun means the one-line run does not occur.
    for (const std::string& gone : c.gone) EXPECT_LT(FindRun(lines, {gone}), 0) << gone;
    // Headers and every other line must appear in the clean report or in allowed. For example, a
    // "Processor 1" header that appears only when cpuinfo is damaged must be listed in allowed.
    for (const std::string& line : lines) {
      const bool known = cleanLines.count(line) ||
                         std::find(c.allowed.begin(), c.allowed.end(), line) != c.allowed.end();
      EXPECT_TRUE(known) << "invented: " << line;
    }
  }
}

// The ordinary user's memory sources damaged: the kernel's total stands
// alone, and no module, type or channel is made up.
TEST(SivHostileInput, DamagedUdevOrEdacMemoryFallsBackToTheKernelsTotal) {
  // For xeon_2s, modulesGone is false: damage to one EDAC dimm size is checked only by the
  // kernel's total still showing.
  struct MemoryCase {
    const char* machine;
    const char* file;
    Damage damage;
    const char* size;  // the Memory Size line expected
    bool modulesGone = true;
  };
  const MemoryCase cases[] = {
      {"ryzen_user", "run/udev/data/+dmi:id", Damage::Garbage, "Memory Size\t\t32022 MBytes"},
      {"ryzen_user", "run/udev/data/+dmi:id", Damage::Fifo, "Memory Size\t\t32022 MBytes"},
      {"ryzen_user", "run/udev/data/+dmi:id", Damage::Folder, "Memory Size\t\t32022 MBytes"},
      {"ryzen_user", "run/udev/data/+dmi:id", Damage::Oversized, "Memory Size\t\t32022 MBytes"},
      {"xeon_2s", "sys/devices/system/edac/mc/mc0/dimm0/size", Damage::Garbage, "Memory Size\t\t386673 MBytes", false},
      {"xeon_2s", "sys/devices/system/edac/mc/mc0/dimm0/size", Damage::Fifo, "Memory Size\t\t386673 MBytes", false},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " " + c.file);
    TempMachine machine(c.machine);
    machine.Apply(c.file, c.damage);
    // No renderer or GPU queries are set; the report is built from the files alone.
    ToolInputs inputs;
    inputs.root = machine.Root();
    inputs.pciIds = testing::FixturePciIds();
    const std::string text = BuildReport(inputs);
    ExpectReportGrammar(text);
    const TextLines lines = SplitLines(text);
    EXPECT_GE(FindRun(lines, {c.size}), 0) << text;
    if (c.modulesGone) {
      EXPECT_LT(FindRun(lines, {"DIMM #\t\t\t\t1"}), 0);
      EXPECT_EQ(FindLine(lines, "Channels\t\t"), -1);
    }
  }
}

// The ID file holds a vendor line, a device with no name, control bytes, over-deep indentation and
// a vendor that is not hex. Neither this file nor a missing one may name the Northbridge, while
// the memory total is still reported.
TEST(SivHostileInput, ABrokenOrMissingIdDatabaseNamesNoBridge) {
  TempMachine machine("vm");
  const fs::path broken = machine.Root() / "broken.ids";
  {
    std::ofstream out(broken, std::ios::binary);
    out << "8086  Intel Corporation\n\t1237\n\x01\x02 garbage\n\t\t\t\tdeep\nzzzz  Bad\n";
  }
  // absent.ids is never created.
  for (const fs::path& ids : {broken, machine.Root() / "absent.ids"}) {
    SCOPED_TRACE(ids.string());
    const TextLines lines = SplitLines(Report(machine.Root(), ids.string()));
    EXPECT_LT(FindRun(lines, {"Northbridge\t\tIntel 440FX - 82441FX PMC [Natoma] rev. 02"}), 0);
    EXPECT_GE(FindRun(lines, {"Memory Size\t\t24105 MBytes"}), 0);
  }
}

TEST(SivHostileInput, AnEmptyRootGivesTheBareGrammarAndTheRenderer) {
  char pattern[] = "/tmp/siv_empty_XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  const std::string text = Report(root, testing::FixturePciIds());
  // The root is removed before the checks run, so a failed check leaves no directory behind.
  fs::remove_all(root);
  ExpectReportGrammar(text);
  const TextLines lines = SplitLines(text);
  std::size_t items = 0;
  // Counts lines containing a tab, which item lines have and headers lack. Only the renderer's
  // name and version may come from an empty root.
  for (const std::string& l : lines) items += l.find('\t') != std::string::npos;
  EXPECT_EQ(items, 2u) << text;  // the renderer's name and version
  EXPECT_GE(FindRun(lines, {"Display adapter 0", "\tName\t\tAMD Radeon RX 6600 (navi23)"}), 0);
}

}  // namespace
}  // namespace lumbrix::siv
