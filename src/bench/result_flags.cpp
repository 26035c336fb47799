#include "bench/result_flags.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace lumbrix {

bool IsSoftwareRenderer(std::string_view renderer) {
  const std::string r = UpperCase(std::string(renderer));
  // zink on lavapipe names llvmpipe; "Software Rasterizer" is the classic swrast.
  for (const char* name : {"LLVMPIPE", "SOFTPIPE", "SWRAST", "SOFTWARE RASTERIZER", "SWIFTSHADER", "LAVAPIPE"})
    if (r.find(name) != std::string::npos) return true;
  return false;
}

std::optional<FrameCap> DetectFrameCap(std::span<const std::int64_t> frameMicros, double refreshHz) {
  constexpr int kMaxMultiple = 4;
  if (!(refreshHz > 0) || frameMicros.size() < 10) return std::nullopt;
  const double period = 1e6 / refreshHz;
  int near[kMaxMultiple + 1] = {};
  std::size_t nearAny = 0;
  for (std::int64_t t : frameMicros) {
    const int k = static_cast<int>(std::lround(t / period));
    if (k < 1 || k > kMaxMultiple) continue;
    if (std::abs(t - k * period) > 0.03 * k * period) continue;
    ++near[k];
    ++nearAny;
  }
  if (nearAny * 4 < frameMicros.size() * 3) return std::nullopt;
  const int best = static_cast<int>(std::max_element(near + 1, near + kMaxMultiple + 1) - near);
  return FrameCap{refreshHz / best, best, static_cast<double>(nearAny) / frameMicros.size()};
}

Unsteadiness MeasureUnsteadiness(std::span<const CpuSample> samples) {
  Unsteadiness u;
  std::uint32_t fastest = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const CpuSample& s = samples[i];
    if (fastest > 0 && s.maxFrequencyKHz > 0)
      u.frequencyDrop = std::max(u.frequencyDrop, 1.0 - static_cast<double>(s.maxFrequencyKHz) / fastest);
    fastest = std::max(fastest, s.maxFrequencyKHz);
    if (i == 0) continue;
    const CpuSample& p = samples[i - 1];
    if (s.totalTicks <= p.totalTicks || s.cpus <= 0) continue;
    const double total = static_cast<double>(s.totalTicks - p.totalTicks);
    const double busy = total - (static_cast<double>(s.idleTicks) - static_cast<double>(p.idleTicks));
    const double own = static_cast<double>(s.ownTicks) - static_cast<double>(p.ownTicks);
    u.otherCores = std::max(u.otherCores, (busy - own) / (total / s.cpus));
  }
  return u;
}

bool IsUnsteady(const Unsteadiness& u) { return u.otherCores > 0.5 || u.frequencyDrop > 0.15; }

ResultFlag SoftwareRendererFlag() {
  return {"software-renderer", "Software renderer", "the score measures the processor"};
}

ResultFlag FrameCapFlag(const FrameCap& cap) {
  return {"frame-rate-cap", "Frame-rate cap",
          "capped by vertical sync at " + FormatFixed(cap.rateHz, 0) + " Hz"};
}

ResultFlag UnsteadyMachineFlag() {
  return {"unsteady-machine", "Unsteady machine", "the machine was busy or throttled"};
}

}  // namespace lumbrix
