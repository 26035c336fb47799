/*
 * Implements the devices command. It parses --root and --json, checks that the root is a folder,
 * and enumerates the GPUs below it. It then prints them either as a JSON object holding a "gpus"
 * array or as one line per GPU. Both forms take PCI names from one PciNames lookup shared across
 * the list. A GPU is marked chosen when its bus address equals the value of the environment
 * variable named by kChosenGpuVariable.
 */
#include "cli/devices_command.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "cli/command_line.h"
#include "platform/gpu_devices.h"
#include "platform/pci_names.h"

namespace lumbrix {

namespace {

const CommandUsage kUsage{
    QStringLiteral("devices"), QStringLiteral("[options]"),
    QStringLiteral("Lists the GPUs that can render: number, bus address, PCI name, driver and render node; the GPU "
                   "that renders without a choice is marked default, the one --gpu chose is marked chosen.")};

// A zero vendor id is taken as no PCI ids, so the bus name stands in (e.g. "usb device"), or
// "unknown device" without one. Otherwise the looked-up name gets its ids appended, e.g. "Some GPU
// [abcd:0123]", or reads "PCI device abcd:0123" when the lookup has no name.
std::string PciName(PciNames& names, const GpuDevice& gpu) {
  // Room for the nine characters of "vvvv:dddd" and the terminator.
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
  const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Prints the same as JSON."));
  parser.addOptions({rootOption, jsonOption});
  if (const std::optional<int> exit = ParseCommandLine(parser, args, kUsage)) return *exit;
  if (!parser.positionalArguments().isEmpty())
    return UsageError(kUsage, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
  // QFile::encodeName turns the option's text into the local 8-bit file-name encoding before it
  // becomes a path.
  const std::filesystem::path root =
      parser.isSet(rootOption) ? std::filesystem::path(QFile::encodeName(parser.value(rootOption)).toStdString()) : "/";
  // A mistyped --root would otherwise read as a machine without a GPU.
  std::error_code error;
  // The error_code overload does not throw, so a missing path and an unreadable one both land here
  // as false.
  if (!std::filesystem::is_directory(root, error)) {
    std::fprintf(stderr, "lumbrix2-cli devices: %s is no folder to read\n",
                 EscapedForMessage(root.string()).c_str());
    return 1;
  }
  const std::vector<GpuDevice> gpus = EnumerateGpus(root);
  // Null when the variable is unset; then no GPU is marked chosen in either output form.
  const char* chosen = std::getenv(kChosenGpuVariable);
  PciNames names;
  // The JSON form is printed even for an empty list, so scripts always get a "gpus" array and exit
  // code 0.
  if (parser.isSet(jsonOption)) {
    QJsonArray list;
    for (std::size_t i = 0; i < gpus.size(); ++i) {
      const GpuDevice& gpu = gpus[i];
      char vendor[8], device[8];
      std::snprintf(vendor, sizeof vendor, "%04x", gpu.vendor);
      std::snprintf(device, sizeof device, "%04x", gpu.device);
      list.append(QJsonObject{{"number", static_cast<int>(i)},
                              {"busAddress", QString::fromStdString(gpu.slot)},
                              {"bus", QString::fromStdString(gpu.bus)},
                              {"vendorId", QString::fromLatin1(vendor)},
                              {"deviceId", QString::fromLatin1(device)},
                              {"pciName", QString::fromStdString(PciName(names, gpu))},
                              {"driver", gpu.driver.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(gpu.driver))},
                              {"renderNode", QString::fromStdString(gpu.renderNode)},
                              {"default", gpu.isDefault},
                              {"chosen", chosen != nullptr && gpu.slot == chosen}});
    }
    PrintText(stdout, QString::fromUtf8(QJsonDocument(QJsonObject{{"gpus", list}}).toJson()));
    return 0;
  }
  if (gpus.empty()) {
    std::printf("No GPU: %s has no render node; OpenGL renders in software (Mesa llvmpipe).\n",
                (root / "sys/class/drm").lexically_normal().string().c_str());
    return 0;
  }
  for (std::size_t i = 0; i < gpus.size(); ++i) {
    const GpuDevice& gpu = gpus[i];
    std::string marks;
    if (gpu.isDefault) marks += "  default";
    if (chosen && gpu.slot == chosen) marks += "  chosen";
    // The leading number is the list position, the same value as "number" in the JSON form.
    std::printf("%zu  %s  %s  driver %s  /dev/dri/%s%s\n", i, gpu.slot.c_str(), PciName(names, gpu).c_str(),
                gpu.driver.empty() ? "(none)" : gpu.driver.c_str(), gpu.renderNode.c_str(), marks.c_str());
  }
  return 0;
}

}  // namespace lumbrix
