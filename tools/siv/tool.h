#pragma once
// The whole tool: reads the machine below a root folder and writes the report.
#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "siv/gpu_queries.h"
#include "siv/renderer.h"

namespace lumbrix::siv {

// Which sources the configuration file beside the tool leaves switched on
// ("PCI=0", "DMI=0", "Sensor=0", "SMBus=0" switch one off; the Display
// Adapters section is always written).
struct Sources {
  bool pci = true;
  bool dmi = true;
  bool sensor = true;
  bool smbus = true;
};
// A missing or unreadable file leaves everything on; unknown keys are ignored.
Sources ReadSources(const std::filesystem::path& configFile);

struct ToolInputs {
  std::filesystem::path root{"/"};
  // empty: the dump's own usr/share/misc/pci.ids or usr/share/hwdata/pci.ids
  // below a root other than "/", else the system's PCI ID database
  std::string pciIds;
  RendererProbe* renderer = nullptr;       // none: no OpenGL adapter
  GpuQueries* gpu = nullptr;               // none: sysfs only
  // A driver that hangs while starting must not hold the report back: after
  // this long the report goes without the renderer. The probe may then still
  // be running, so it must outlive the process (the tool ends with _Exit).
  std::chrono::milliseconds rendererWait{10000};
  std::optional<double> busClockMhz;
  Sources sources;
  // The bus address of the GPU the user chose to render ("0000:01:00.0"); empty: the default.
  std::string chosenGpu;
};

std::string BuildReport(const ToolInputs& inputs);

// Writes the report to BASE + ".txt". 0 when it was written; otherwise a
// message on err and a non-zero status, and no file is left.
int WriteReport(const std::string& reportBase, const ToolInputs& inputs, std::ostream& err);

}  // namespace lumbrix::siv
