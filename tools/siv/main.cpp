// siv: writes a plain-text report about this machine's processor, chipset,
// memory, board and display adapters.
// Usage: siv [--root DIR] -txt=BASE (writes BASE.txt; --root reads a dump of
// another machine below DIR and asks no driver).
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/gpu_devices.h"
#include "siv/command_line.h"
#include "siv/gpu_queries.h"
#include "siv/renderer_probe.h"
#include "siv/tool.h"

namespace {

// The processor's own statement of its bus (reference) clock, where it makes one.
std::optional<double> BusClockMhz() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) >= 0x16 && __get_cpuid_count(0x16, 0, &a, &b, &c, &d) && (c & 0xFFFF) != 0)
    return static_cast<double>(c & 0xFFFF);
#endif
  return std::nullopt;
}

std::filesystem::path ConfigFile() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path() / (self.stem().string() + ".ini");
}

}  // namespace

int main(int argc, char** argv) {
  // Only a context is made and nothing is compiled: keep the driver from
  // setting up its shader cache in the user's home.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);

  const std::vector<std::string> args(argv + 1, argv + argc);
  const lumbrix::siv::CommandLine command = lumbrix::siv::ParseCommandLine(args);
  if (!command.reportBase) {
    std::cerr << "siv: " << command.error << "\nusage: siv [--root DIR] -txt=BASE   (writes the report to BASE.txt)\n";
    return 2;
  }

  lumbrix::siv::ToolInputs inputs;
  std::unique_ptr<lumbrix::siv::RendererProbe> renderer;
  // Another machine's dump: its files only, no renderer, no driver library of this machine.
  lumbrix::siv::DriverQueries gpu(command.root ? "" : "libnvidia-ml.so.1");
  if (command.root) {
    inputs.root = *command.root;
  } else {
    // The GPU the user chose: the launcher's environment names it and holds its offload switches.
    if (const char* chosen = std::getenv(lumbrix::kChosenGpuVariable)) inputs.chosenGpu = chosen;
    renderer = lumbrix::siv::MakeRendererProbe(lumbrix::siv::ChooseRendererApi(std::getenv), inputs.chosenGpu);
    inputs.renderer = renderer.get();
    inputs.busClockMhz = BusClockMhz();
  }
  inputs.gpu = &gpu;
  if (const std::filesystem::path config = ConfigFile(); !config.empty())
    inputs.sources = lumbrix::siv::ReadSources(config);

  int status = 1;
  try {
    status = lumbrix::siv::WriteReport(*command.reportBase, inputs, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "siv: " << e.what() << "\n";
  }
  // A renderer probe that outlived its wait is still inside the driver:
  // leave without running destructors under its feet.
  std::cerr.flush();
  std::_Exit(status);
}
