#pragma once
// One collector per area of the report. Each reads below a SysRoot and adds
// only what it could read; nothing is filled in for a fact it could not.
#include <optional>
#include <string>

#include "platform/pci_names.h"
#include "siv/gpu_queries.h"
#include "siv/renderer.h"
#include "siv/report.h"
#include "siv/sysfs.h"

namespace lumbrix::siv {

// Processors Information: name, clocks, turbo. The bus clock is a machine
// fact the kernel does not publish (the processor's own report of it, when it gives one).
void CollectProcessor(const SysRoot& sys, std::optional<double> busClockMhz, ReportSection& section);
// The core voltage from a hardware monitor whose input is labelled as such.
void CollectCoreVoltage(const SysRoot& sys, ReportSection& section);
// Chipset: the host bridge, the ISA/LPC bridge and the uncore clock.
void CollectBridges(const SysRoot& sys, PciNames& names, ReportSection& chipset);
// Chipset memory items and, when spd is given, the Memory SPD module blocks.
void CollectMemory(const SysRoot& sys, bool readSmbios, ReportSection& chipset, ReportSection* spd);
// DMI: the BIOS and baseboard blocks.
void CollectDmi(const SysRoot& sys, ReportSection& section);
// Display Adapters: adapter 0 is the OpenGL renderer (when known), with the
// facts of its DRM device; every other DRM card follows, the chosen GPU
// (its bus address, chosenGpu; empty: none) first among them.
// queries may be null (no driver is asked).
void CollectDisplays(const SysRoot& sys, PciNames& names, GpuQueries* queries,
                     const std::optional<RendererInfo>& renderer, ReportSection& section,
                     const std::string& chosenGpu = {});

}  // namespace lumbrix::siv
