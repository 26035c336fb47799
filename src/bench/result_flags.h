#pragma once
// Honest flags on a result: facts that change what its score means.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpu_load.h"

namespace lumbrix {

struct ResultFlag {
  std::string name;   // stable key: "software-renderer", "frame-rate-cap", "unsteady-machine"
  std::string title;  // "Software renderer"
  std::string text;   // "the score measures the processor"
};

// The GL renderer string names a rasteriser that runs on the processor.
bool IsSoftwareRenderer(std::string_view renderer);

struct FrameCap {
  double rateHz = 0;  // refresh rate / multiple
  int multiple = 1;   // frames last this many refresh periods
  double share = 0;   // part of the frames within 3 % of a multiple of the period
};
// Most frames (three in four, at least 10 frames) last within 3 % of one to
// four refresh periods. No answer without a refresh rate.
std::optional<FrameCap> DetectFrameCap(std::span<const std::int64_t> frameMicros, double refreshHz);

struct Unsteadiness {
  double otherCores = 0;     // highest load of other processes over one stretch, in cores
  double frequencyDrop = 0;  // largest fall of the fastest processor's clock below an earlier sample, 0..1
};
// Over consecutive samples of a level (its start and every run end).
Unsteadiness MeasureUnsteadiness(std::span<const CpuSample> samples);
// More than half a core used by others, or a clock fall of more than 15 %.
bool IsUnsteady(const Unsteadiness& u);

ResultFlag SoftwareRendererFlag();
ResultFlag FrameCapFlag(const FrameCap& cap);
ResultFlag UnsteadyMachineFlag();

}  // namespace lumbrix
