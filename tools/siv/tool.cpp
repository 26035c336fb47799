#include "tool.h"

#include <future>
#include <ostream>

#include "base/atomic_file.h"
#include "base/ini_profile.h"
#include "base/text.h"
#include "collectors.h"
#include "command_line.h"

namespace lumbrix::siv {

Sources ReadSources(const std::filesystem::path& configFile) {
  Sources sources;
  const std::optional<IniProfile> ini = IniProfile::Load(configFile);
  if (!ini) return sources;
  for (const IniProfile::Section& section : ini->Sections()) {
    for (const auto& [key, value] : section.keys) {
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
  // Starting the OpenGL driver takes most of the run: it goes on meanwhile.
  std::future<std::optional<RendererInfo>> renderer;
  if (inputs.renderer) {
    renderer = std::async(std::launch::async, [probe = inputs.renderer]() -> std::optional<RendererInfo> {
      try {
        return probe->Probe();
      } catch (...) {
        return std::nullopt;
      }
    });
  }

  const SysRoot sys(inputs.root);
  PciNames names(inputs.pciIds);
  Report report("System information report");

  ReportSection& processors = report.AddSection("Processors Information");
  CollectProcessor(sys, inputs.busClockMhz, processors);

  ReportSection& chipset = report.AddSection("Chipset");
  if (inputs.sources.pci) CollectBridges(sys, names, chipset);
  ReportSection& spd = report.AddSection("Memory SPD");
  CollectMemory(sys, inputs.sources.dmi, chipset, inputs.sources.smbus ? &spd : nullptr);

  ReportSection& dmi = report.AddSection("DMI");
  if (inputs.sources.dmi) CollectDmi(sys, dmi);

  ReportSection& monitors = report.AddSection("Hardware Monitors");
  if (inputs.sources.sensor) CollectCoreVoltage(sys, monitors);

  ReportSection& displays = report.AddSection("Display Adapters");
  std::optional<RendererInfo> info;
  if (renderer.valid()) info = renderer.get();
  CollectDisplays(sys, names, info, displays);

  return report.ToText();
}

int RunTool(const std::vector<std::string>& args, const ToolInputs& inputs, std::ostream& err) {
  const CommandLine command = ParseCommandLine(args);
  if (!command.reportBase) {
    err << "siv: " << command.error << "\nusage: siv -txt=BASE   (writes the report to BASE.txt)\n";
    return 2;
  }
  const std::filesystem::path file(*command.reportBase + ".txt");
  std::string text;
  try {
    text = BuildReport(inputs);
  } catch (const std::exception& e) {
    err << "siv: cannot gather the facts: " << e.what() << "\n";
    return 1;
  }
  std::string error;
  if (!WriteFileAtomically(file, text, &error)) {
    err << "siv: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace lumbrix::siv
