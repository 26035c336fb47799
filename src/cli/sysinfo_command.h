#pragma once
// lumbrix2-cli sysinfo [--report FILE] [--normalised] [--json]
#include <QStringList>

namespace lumbrix {

// args[0] is the command word "sysinfo". Returns the process exit code.
int RunSysinfoCommand(const QStringList& args);

}  // namespace lumbrix
