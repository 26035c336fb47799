#pragma once
// lumbrix2-cli devices [--root DIR]
// Lists the GPUs that can render (one per DRM render node): bus address, PCI
// name, driver, render node, the default and the chosen one (--gpu).
#include <QStringList>

namespace lumbrix {

// args[0] is "devices". Returns the process exit code.
int RunDevicesCommand(const QStringList& args);

}  // namespace lumbrix
