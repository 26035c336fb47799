#pragma once
// What the GPU drivers tell an ordinary user beyond sysfs: amdgpu's info
// query on the render node (libdrm) and NVIDIA's management library (NVML,
// loaded at run time when present). Tests hand in their own answers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lumbrix::siv {

// Rated figures of one GPU: the highest clocks it may run, not the clocks of the moment.
struct GpuFacts {
  std::optional<double> coreMhz, memoryMhz;
  std::optional<std::uint64_t> memoryMb;
  std::optional<std::uint32_t> busWidth;
  std::optional<std::string> memoryType;
};

class GpuQueries {
public:
  virtual ~GpuQueries() = default;
  // renderNode is the node's path as the tool may open it ("/dev/dri/renderD128").
  virtual std::optional<GpuFacts> Amdgpu(const std::filesystem::path& renderNode) = 0;
  // pciAddress as sysfs names the device: "0000:01:00.0".
  virtual std::optional<GpuFacts> Nvidia(const std::string& pciAddress) = 0;
};

// amdgpu's vram_type codes (AMDGPU_VRAM_TYPE_*) as names.
std::optional<std::string> AmdgpuVramTypeName(std::uint32_t type);

// The drivers themselves. NVML is loaded on first use from nvmlLibrary
// ("libnvidia-ml.so.1"); an empty name leaves NVIDIA's driver unasked.
class DriverQueries : public GpuQueries {
public:
  explicit DriverQueries(std::string nvmlLibrary);
  ~DriverQueries() override;
  DriverQueries(const DriverQueries&) = delete;
  DriverQueries& operator=(const DriverQueries&) = delete;

  std::optional<GpuFacts> Amdgpu(const std::filesystem::path& renderNode) override;
  std::optional<GpuFacts> Nvidia(const std::string& pciAddress) override;

private:
  struct Nvml;
  std::string nvmlLibrary_;
  Nvml* nvml_ = nullptr;
  bool nvmlTried_ = false;
};

}  // namespace lumbrix::siv
