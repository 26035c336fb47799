/*
 * Builds the summary band's four texts by joining the lookup strings with fixed separators;
 * unknown "**" values pass into the result unchanged.
 */
#include "app/system_summary.h"

namespace lumbrix {

SummaryTexts ComposeSummary(const SummaryLookups& l) {
  SummaryTexts t;
  t.cpu = l.gpuName + ", " + l.gpuCoreClock + "/" + l.gpuShaderClock + " MHz";
  t.memory = l.gpuMemoryType + "-" + l.gpuMemoryClock + " (" + l.gpuEffectiveMemoryClock + ") MHz, " +
             l.gpuMemorySize + " MByte, " + l.gpuMemoryBusWidth + "-bit Bus";
  t.drv = l.displayDriver;
  t.mboard = l.boardModel;
  return t;
}

}  // namespace lumbrix
