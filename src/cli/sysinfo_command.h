#pragma once
// lumbrix2-cli sysinfo [--report FILE] [--normalised]
// argv[0] is the command word "sysinfo".

namespace lumbrix {

int RunSysinfoCommand(int argc, char** argv);

}  // namespace lumbrix
