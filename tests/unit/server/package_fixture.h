#pragma once
// Result packages for the service's tests: one written by the program's own
// writer, and hand-made archives for what the writer never makes.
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
