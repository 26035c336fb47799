#include "platform/gpu_devices.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/process.h"

namespace lumbrix {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(LUMBRIX_FIXTURES) / "platform";

std::string Describe(const GpuDevice& g) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04x:%04x", g.vendor, g.device);
  return g.renderNode + " " + g.slot + " " + ids + " " + g.driver + (g.bootVga ? " boot" : "") +
         (g.isDefault ? " default" : "");
}

TEST(GpuDevices, EnumeratesRenderNodesOfFixtureMachines) {
  struct C {
    const char* machine;
    std::vector<std::string> expected;
  };
  const C cases[] = {
      // Connectors, card nodes and the version file are no GPUs of their own.
      {"gpus_intel_nvidia",
       {"renderD128 0000:00:02.0 8086:9a49 i915 boot default", "renderD129 0000:01:00.0 10de:25a0 nvidia"}},
      // The default is the boot device, not the lowest node.
      {"gpus_intel_amd",
       {"renderD128 0000:03:00.0 1002:73ff amdgpu", "renderD129 0000:00:02.0 8086:46a6 i915 boot default"}},
      {"gpus_two_nvidia",
       {"renderD128 0000:01:00.0 10de:2206 nvidia boot default", "renderD129 0000:02:00.0 10de:2484 nvidia"}},
      // The driver from the device's link where uevent names none.
      {"gpus_desktop", {"renderD128 0000:01:00.0 10de:2484 nvidia boot default"}},
      // A firmware framebuffer has a card node but renders nothing.
      {"gpus_none", {}},
      {"no_such_machine", {}},
  };
  for (const C& c : cases) {
    std::vector<std::string> got;
    for (const GpuDevice& g : EnumerateGpus(kFixtures / c.machine)) got.push_back(Describe(g));
    EXPECT_EQ(got, c.expected) << c.machine;
  }
}

// Card and render nodes read alike; a card finds the render node of its device.
TEST(GpuDevices, OneDeviceByItsNode) {
  struct C {
    const char* machine;
    const char* node;
    const char* expected;  // nullptr: no device
  };
  const C cases[] = {
      {"gpus_intel_nvidia", "card1", "renderD129 0000:01:00.0 10de:25a0 nvidia"},
      {"gpus_intel_nvidia", "renderD128", "renderD128 0000:00:02.0 8086:9a49 i915 boot"},
      {"gpus_desktop", "card0", "renderD128 0000:01:00.0 10de:2484 nvidia boot"},
      {"gpus_intel_nvidia", "card0-eDP-1", nullptr},  // a connector
      {"gpus_intel_nvidia", "card7", nullptr},
      {"gpus_intel_nvidia", "../drm/card1", nullptr},
      {"gpus_intel_nvidia", "", nullptr},
  };
  for (const C& c : cases) {
    const std::optional<GpuDevice> gpu = ReadDrmDevice(kFixtures / c.machine, c.node);
    if (!c.expected) {
      EXPECT_FALSE(gpu) << c.node;
      continue;
    }
    ASSERT_TRUE(gpu) << c.node;
    EXPECT_EQ(Describe(*gpu), c.expected);
  }
}

TEST(GpuDevices, DefaultWithoutBootDeviceIsTheFirstNode) {
  // A copy of the Intel + AMD tree without boot_vga files (as on machines without VGA).
  char pattern[] = "/tmp/lumbrix-gpus-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  std::filesystem::copy(kFixtures / "gpus_intel_amd", root,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  for (const char* slot : {"0000:03:00.0", "0000:00:02.0"})
    std::filesystem::remove(root / "sys/devices/pci0000:00" / slot / "boot_vga");
  const std::vector<GpuDevice> gpus = EnumerateGpus(root);
  std::filesystem::remove_all(root);
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_TRUE(gpus[0].isDefault);
  EXPECT_FALSE(gpus[1].isDefault);
}

TEST(GpuDevices, ChoicesByNumberAddressAndNode) {
  const std::vector<GpuDevice> gpus = EnumerateGpus(kFixtures / "gpus_intel_nvidia");
  struct C {
    const char* choice;
    const char* slot;  // nullptr: no device
    bool error;
  };
  const C cases[] = {
      {"", nullptr, false},
      {"default", nullptr, false},
      {" Default ", nullptr, false},
      {"0", "0000:00:02.0", false},
      {"1", "0000:01:00.0", false},
      {"0000:01:00.0", "0000:01:00.0", false},
      {"01:00.0", "0000:01:00.0", false},
      {"renderD129", "0000:01:00.0", false},
      {"/dev/dri/renderD128", "0000:00:02.0", false},
      {"2", nullptr, true},
      {"99999999999999999999", nullptr, true},
      {"02:00.0", nullptr, true},
      {"renderD130", nullptr, true},
      {"nvidia", nullptr, true},
      {"-1", nullptr, true},
  };
  for (const C& c : cases) {
    std::string error = "stale";
    const GpuDevice* gpu = FindGpu(gpus, c.choice, &error);
    EXPECT_EQ(gpu ? gpu->slot : "(none)", c.slot ? c.slot : "(none)") << c.choice;
    EXPECT_EQ(!error.empty(), c.error) << c.choice << ": " << error;
  }
  std::string error;
  EXPECT_EQ(FindGpu({}, "0", &error), nullptr);
  EXPECT_EQ(error, "no GPU with a render node on this machine");
}

TEST(GpuDevices, OffloadEnvironmentPerDriver) {
  using Env = std::vector<EnvSetting>;
  const std::optional<std::string> unset;
  struct C {
    const char* machine;
    const char* choice;
    Env expected;
  };
  const C cases[] = {
      // NVIDIA beside an integrated GPU: render offload through glvnd.
      {"gpus_intel_nvidia", "1",
       {{"DRI_PRIME", unset}, {"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"},
        {"LUMBRIX2_GPU", "0000:01:00.0"}}},
      // The integrated GPU of that laptop: Mesa's switch; NVIDIA's cleared should the user's shell set them.
      {"gpus_intel_nvidia", "0",
       {{"DRI_PRIME", "pci-0000_00_02_0"}, {"__NV_PRIME_RENDER_OFFLOAD", unset}, {"__GLX_VENDOR_LIBRARY_NAME", unset},
        {"LUMBRIX2_GPU", "0000:00:02.0"}}},
      {"gpus_intel_amd", "0000:03:00.0",
       {{"DRI_PRIME", "pci-0000_03_00_0"}, {"__NV_PRIME_RENDER_OFFLOAD", unset}, {"__GLX_VENDOR_LIBRARY_NAME", unset},
        {"LUMBRIX2_GPU", "0000:03:00.0"}}},
      // An NVIDIA card that drives the screen renders without offload.
      {"gpus_desktop", "0",
       {{"DRI_PRIME", unset}, {"__NV_PRIME_RENDER_OFFLOAD", unset}, {"__GLX_VENDOR_LIBRARY_NAME", unset},
        {"LUMBRIX2_GPU", "0000:01:00.0"}}},
  };
  for (const C& c : cases) {
    const std::vector<GpuDevice> gpus = EnumerateGpus(kFixtures / c.machine);
    const GpuDevice* gpu = FindGpu(gpus, c.choice, nullptr);
    ASSERT_NE(gpu, nullptr) << c.machine << " " << c.choice;
    EXPECT_EQ(OffloadEnvironment(*gpu), c.expected) << c.machine << " " << c.choice;
  }
  GpuDevice platformGpu;
  platformGpu.bus = "platform";
  platformGpu.slot = "fde60000.gpu";
  EXPECT_EQ(PrimeTag(platformGpu), "platform-fde60000_gpu");
}

// EGL names a device by its render node, or by its card node (NVIDIA's
// older drivers), or by none (the software device).
TEST(GpuDevices, EglDevicePickedByBusAddress) {
  const std::filesystem::path root = kFixtures / "gpus_intel_nvidia";
  struct C {
    std::vector<std::string> nodes;
    const char* slot;
    std::optional<std::size_t> expected;
  };
  const C cases[] = {
      {{"/dev/dri/renderD128", "/dev/dri/renderD129", ""}, "0000:01:00.0", 1},
      {{"", "/dev/dri/card1", "/dev/dri/renderD128"}, "0000:01:00.0", 1},
      {{"", "/dev/dri/card1", "/dev/dri/renderD128"}, "0000:00:02.0", 2},
      {{""}, "0000:01:00.0", std::nullopt},  // a machine without a GPU: only the software device
      {{"/dev/dri/renderD130", "/dev/dri/..", "/dev/dri/"}, "0000:01:00.0", std::nullopt},
      {{"/dev/dri/renderD128"}, "", std::nullopt},
  };
  for (const C& c : cases) EXPECT_EQ(PickDeviceBySlot(root, c.nodes, c.slot), c.expected) << c.slot;
}

TEST(GpuDevices, EnvironmentHoldsComparesSetAndUnset) {
  const std::map<std::string, std::string> env = {{"DRI_PRIME", "pci-0000_01_00_0"}, {"OTHER", "x"}};
  auto getenv = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const std::optional<std::string> unset;
  EXPECT_TRUE(EnvironmentHolds({{"DRI_PRIME", "pci-0000_01_00_0"}, {"__NV_PRIME_RENDER_OFFLOAD", unset}}, getenv));
  EXPECT_FALSE(EnvironmentHolds({{"DRI_PRIME", "pci-0000_00_02_0"}}, getenv));
  EXPECT_FALSE(EnvironmentHolds({{"OTHER", unset}}, getenv));
  EXPECT_FALSE(EnvironmentHolds({{"MISSING", "1"}}, getenv));
}

// The restart: the program starts once more with the switches in force (and
// a switch of the other kind gone), and only once.
TEST(GpuDevices, ApplyRestartsOnceWithTheSwitches) {
  char pattern[] = "/tmp/lumbrix-gpuenv-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path log = std::filesystem::path(pattern) / "log";
  ::setenv("__NV_PRIME_RENDER_OFFLOAD", "1", 1);
  SpawnRequest request;
  request.executable = LUMBRIX_CHILD_PROBE;
  request.arguments = {"gpu-env", log.string()};
  std::string error;
  auto child = ChildProcess::Start(request, &error);
  ::unsetenv("__NV_PRIME_RENDER_OFFLOAD");
  ASSERT_TRUE(child) << error;
  child->Wait();
  EXPECT_EQ(child->ExitCode(), 0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove_all(pattern);
  EXPECT_EQ(text.str(),
            "start\nstart\nDRI_PRIME=pci-0000_01_00_0\n__NV_PRIME_RENDER_OFFLOAD=(unset)\n"
            "__GLX_VENDOR_LIBRARY_NAME=(unset)\nLUMBRIX2_GPU=0000:01:00.0\n");
}

}  // namespace
}  // namespace lumbrix
