#include "cli/devices_command.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/gpu_devices.h"
#include "platform/pci_names.h"

namespace lumbrix {

namespace {

const CommandUsage kUsage{
    QStringLiteral("devices"), QStringLiteral("[options]"),
    QStringLiteral("Lists the GPUs that can render: number, bus address, PCI name, driver and render node; the GPU "
                   "that renders without a choice is marked default, the one --gpu chose is marked chosen.")};

std::string PciName(PciNames& names, const GpuDevice& gpu) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", gpu.vendor, gpu.device);
  if (gpu.vendor == 0) return gpu.bus.empty() ? "unknown device" : gpu.bus + " device";
  const std::optional<std::string> name = PciDeviceName(names, gpu.vendor, gpu.device);
  return name ? *name + " [" + ids + "]" : std::string("PCI device ") + ids;
}

}  // namespace

int RunDevicesCommand(const QStringList& args) {
  QCommandLineParser parser;
  const QCommandLineOption rootOption(
      QStringLiteral("root"), QStringLiteral("Reads another machine's /sys below this folder, as the tool's --root does."),
      QStringLiteral("folder"));
  parser.addOption(rootOption);
  if (const std::optional<int> exit = ParseCommandLine(parser, args, kUsage)) return *exit;
  if (!parser.positionalArguments().isEmpty())
    return UsageError(kUsage, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
  const std::filesystem::path root =
      parser.isSet(rootOption) ? std::filesystem::path(QFile::encodeName(parser.value(rootOption)).toStdString()) : "/";
  const std::vector<GpuDevice> gpus = EnumerateGpus(root);
  if (gpus.empty()) {
    std::printf("No GPU: %s has no render node; OpenGL renders in software (Mesa llvmpipe).\n",
                (root / "sys/class/drm").lexically_normal().string().c_str());
    return 0;
  }
  PciNames names;
  const char* chosen = std::getenv(kChosenGpuVariable);
  for (std::size_t i = 0; i < gpus.size(); ++i) {
    const GpuDevice& gpu = gpus[i];
    std::string marks;
    if (gpu.isDefault) marks += "  default";
    if (chosen && gpu.slot == chosen) marks += "  chosen";
    std::printf("%zu  %s  %s  driver %s  /dev/dri/%s%s\n", i, gpu.slot.c_str(), PciName(names, gpu).c_str(),
                gpu.driver.empty() ? "(none)" : gpu.driver.c_str(), gpu.renderNode.c_str(), marks.c_str());
  }
  return 0;
}

}  // namespace lumbrix
