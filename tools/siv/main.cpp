// siv: writes a plain-text report about this machine's processor, chipset,
// memory, board and display adapters. Usage: siv -txt=BASE (writes BASE.txt).
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "siv/egl_renderer.h"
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

  lumbrix::siv::EglRendererProbe renderer;
  lumbrix::siv::ToolInputs inputs;
  inputs.renderer = &renderer;
  inputs.busClockMhz = BusClockMhz();
  if (const std::filesystem::path config = ConfigFile(); !config.empty())
    inputs.sources = lumbrix::siv::ReadSources(config);

  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = 1;
  try {
    status = lumbrix::siv::RunTool(args, inputs, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "siv: " << e.what() << "\n";
  }
  // A renderer probe that outlived its wait is still inside the driver:
  // leave without running destructors under its feet.
  std::cerr.flush();
  std::_Exit(status);
}
