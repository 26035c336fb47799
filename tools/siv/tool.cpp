/*
 * Builds and writes the system report. ReadSources turns the config file's switches into the set
 * of sources to read. BuildReport starts the renderer probe on a detached thread, then fills the
 * sections in a fixed order from the sysfs root. It waits up to rendererWait for the probe just
 * before the display section. WriteReport saves the text to the base name plus ".txt" and returns
 * 0, or 1 with a message on err.
 */
#include "siv/tool.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "base/atomic_file.h"
#include "base/ini_profile.h"
#include "base/text.h"
#include "siv/collectors.h"

namespace lumbrix::siv {

namespace {

// The probe thread and BuildReport both hold this through a shared_ptr, so it outlives BuildReport
// if the probe finishes late. The mutex guards done and info.
struct PendingRenderer {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::optional<RendererInfo> info;
};

// Another machine's dump names its devices by its own PCI database where it
// carries one, so that it reads the same on every machine.
std::string DumpPciIds(const SysRoot& sys) {
  // On the live machine the result is empty, and that empty path goes to PciNames.
  if (sys.IsSystemRoot()) return {};
  // The first of the two places that holds a regular file wins.
  for (const char* file : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(sys.Path(file), ec)) return sys.Path(file).string();
  }
  return {};
}

}  // namespace

Sources ReadSources(const std::filesystem::path& configFile) {
  Sources sources;
  const std::optional<IniProfile> ini = IniProfile::Load(configFile);
  // A missing or unreadable config file leaves every source at its default.
  if (!ini) return sources;
  for (const IniProfile::Section& section : ini->Sections()) {
    for (const auto& [key, value] : section.keys) {
      // Any value other than "0" turns a source on, an empty one included. Keys match in any case
      // and in any section, and a later key overrides an earlier one.
      const bool on = Trim(value) != "0";
      const std::string name = UpperCase(Trim(key));
      if (name == "PCI") sources.pci = on;
      else if (name == "DMI") sources.dmi = on;
      else if (name == "SENSOR") sources.sensor = on;
      else if (name == "SMBUS") sources.smbus = on;
    }
  }
  return sources;
}

std::string BuildReport(const ToolInputs& inputs) {
  // Starting the OpenGL driver takes most of the run: it goes on meanwhile,
  // on a thread of its own that is never waited for beyond rendererWait.
  auto pending = std::make_shared<PendingRenderer>();
  if (inputs.renderer) {
    std::thread([pending, probe = inputs.renderer] {
      std::optional<RendererInfo> info;
      try {
        info = probe->Probe();
      } catch (...) {
      }
      const std::lock_guard<std::mutex> lock(pending->mutex);
      pending->info = std::move(info);
      pending->done = true;
      pending->changed.notify_all();
    }).detach();
  }

  const SysRoot sys(inputs.root);
  // An explicit pciIds path takes precedence over the one found in a dump.
  PciNames names(inputs.pciIds.empty() ? DumpPciIds(sys) : inputs.pciIds);
  Report report("System information report");

  ReportSection& processors = report.AddSection("Processors Information");
  CollectProcessor(sys, inputs.busClockMhz, processors);

  ReportSection& chipset = report.AddSection("Chipset");
  // Sections are added even when their source is off, so their titles still appear in the text,
  // with no items.
  if (inputs.sources.pci) CollectBridges(sys, names, chipset);
  ReportSection& spd = report.AddSection("Memory SPD");
  // Memory output goes into the Chipset section, and into Memory SPD only when smbus is on.
  CollectMemory(sys, inputs.sources.dmi, chipset, inputs.sources.smbus ? &spd : nullptr);

  ReportSection& dmi = report.AddSection("DMI");
  if (inputs.sources.dmi) CollectDmi(sys, dmi);

  ReportSection& monitors = report.AddSection("Hardware Monitors");
  if (inputs.sources.sensor) CollectCoreVoltage(sys, monitors);

  ReportSection& displays = report.AddSection("Display Adapters");
  std::optional<RendererInfo> info;
  if (inputs.renderer) {
    std::unique_lock<std::mutex> lock(pending->mutex);
    // On timeout wait_for returns false and info stays empty. The result is copied under the lock.
    if (pending->changed.wait_for(lock, inputs.rendererWait, [&pending] { return pending->done; })) info = pending->info;
  }
  CollectDisplays(sys, names, inputs.gpu, info, displays, inputs.chosenGpu);

  return report.ToText();
}

int WriteReport(const std::string& reportBase, const ToolInputs& inputs, std::ostream& err) {
  const std::filesystem::path file(reportBase + ".txt");
  std::string text;
  try {
    // An exception from any collector ends the run with 1, and no file is written.
    text = BuildReport(inputs);
  } catch (const std::exception& e) {
    err << "siv: cannot gather the facts: " << e.what() << "\n";
    return 1;
  }
  std::string error;
  // The error text comes from WriteFileAtomically and is printed after the "siv: " prefix.
  if (!WriteFileAtomically(file, text, &error)) {
    err << "siv: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace lumbrix::siv
