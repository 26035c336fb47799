// Step 11 of the reset routine: the summary band's labels.
#include "app/main_window.h"
#include "app/system_summary.h"

namespace lumbrix {

void TMain::RefreshSystemSummary() {
  // The tool run and its lookups are not wired in yet: every lookup answers
  // its placeholder, as it does for an empty report.
  SummaryLookups lookups;
  std::string osDescription = "**";

  const SummaryTexts t = ComposeSummary(lookups);
  SetText(cpu, t.cpu);
  SetText(memory, t.memory);
  SetText(drv, t.drv);
  SetText(mboard, t.mboard);
  if (Text(os) == kSummaryPlaceholder) SetText(os, osDescription);
}

}  // namespace lumbrix
