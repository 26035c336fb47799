#pragma once
// Result packages for tests: inputs as the submit dialog fills them, and a
// package the program's own writer made from them.
#include <filesystem>
#include <string>
#include <vector>

#include "online/result_package.h"

namespace lumbrix::test {

struct PackageMemory {
  std::string type = "DDR4", channels = "Dual", clockMhz = "1600";
  std::string scoreLine = " Reached graphic score: 123.4 FPS";
};

// Inputs as the submit dialog fills them, with a noisy screenshot so the
// package reaches its minimum size. `pixels` must outlive the inputs.
PackageInputs SubmitInputs(const PackageMemory& memory, std::vector<std::uint8_t>& pixels);
// The bytes of a package the writer made in `folder` (removed again).
std::string WrittenPackage(const PackageMemory& memory, const std::filesystem::path& folder);

}  // namespace lumbrix::test
