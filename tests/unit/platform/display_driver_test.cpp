/*
 * Checks how the display driver is named: from an OpenGL version string, and from fixture folders
 * under LUMBRIX_FIXTURES/platform. Each tree case runs DrmCardModule and DrmDriverVersion on the
 * same folder, so a module and its version are checked together.
 */
#include "platform/display_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbrix {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(LUMBRIX_FIXTURES) / "platform";

TEST(DisplayDriver, DriverPartOfGlVersionStrings) {
  struct C {
    std::string version, expected;
  };
  // The driver part follows the version number and any profile words. Runs of blanks shrink to one
  // and trailing blanks go; a bare version or an empty string gives empty text.
  const C cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", "Mesa 22.3.6"},
      {"4.5 (Core Profile) Mesa 22.3.6", "Mesa 22.3.6"},
      {"3.1 Mesa 22.3.6", "Mesa 22.3.6"},
      {"2.1 Mesa 23.2.1-1ubuntu3.1~22.04.2", "Mesa 23.2.1-1ubuntu3.1~22.04.2"},
      {"4.6.0 NVIDIA 535.54.03", "NVIDIA 535.54.03"},
      {"4.6.14756 Compatibility Profile Context 20.45.40.123", "20.45.40.123"},
      {"OpenGL ES 3.2 Mesa 22.3.6", "Mesa 22.3.6"},
      {"4.5 (Compatibility Profile)  Mesa   22.3.6 ", "Mesa 22.3.6"},
      {"2.1", ""},
      {"", ""},
  };
  for (const C& c : cases) EXPECT_EQ(DriverPartOfGlVersion(c.version), c.expected) << c.version;
}

TEST(DisplayDriver, DrmCardsAndModules) {
  struct C {
    const char* tree;
    std::string module, version;
  };
  // A module without its own version reports the kernel release. A module that is named but not
  // loaded keeps its name with an empty version.
  const C cases[] = {
      {"drm_nvidia", "nvidia", "535.54.03"},       // a module with its own version
      {"drm_amdgpu", "amdgpu", "6.1.0-13-amd64"},  // in-tree: the kernel's release
      {"drm_virtio", "virtio_gpu", "6.1.0-13-amd64"},  // "-" in the driver name
      {"drm_nodriver", "", ""},
      {"drm_unloaded", "ghost", ""},               // no such module loaded
      {"absent_tree", "", ""},
  };
  for (const C& c : cases) {
    EXPECT_EQ(DrmCardModule(kFixtures / c.tree), c.module) << c.tree;
    EXPECT_EQ(DrmDriverVersion(kFixtures / c.tree), c.version) << c.tree;
  }
  // Only the module asked for is read; a module absent from the tree gives empty text.
  EXPECT_EQ(KernelModuleVersion(kFixtures / "drm_nvidia", "nvidia"), "535.54.03");
  EXPECT_EQ(KernelModuleVersion(kFixtures / "drm_nvidia", "amdgpu"), "");
  // Names that would leave the tree are refused.
  EXPECT_EQ(KernelModuleVersion(kFixtures / "drm_nvidia", "../module/nvidia"), "");
  EXPECT_EQ(KernelModuleVersion(kFixtures / "drm_nvidia", ".."), "");
  // DrmCardModule also takes a card name; a path step out of the folder and a card the fixture
  // lacks both give empty text.
  EXPECT_EQ(DrmCardModule(kFixtures / "drm_nvidia", "../drm/card0"), "");
  EXPECT_EQ(DrmCardModule(kFixtures / "drm_nvidia", "card1"), "");
}

}  // namespace
}  // namespace lumbrix
