// Step 11 of the reset routine: the summary band's labels from a fresh run of
// the system-information tool.
#include "app/main_window.h"
#include "sysinfo/summary.h"
#include "sysinfo/tfsiv.h"

namespace lumbrix {

void TMain::RefreshSystemSummary() {
  if (!FSIV) return;
  try {
    FSIV->button1Click();
  } catch (...) {
    // A failed tool run leaves the report empty or partial; the lookups then
    // answer their placeholders.
  }
  SummaryLabels labels;
  auto show = [&] {
    SetText(cpu, labels.cpu);
    SetText(memory, labels.memory);
    SetText(drv, labels.drv);
    SetText(mboard, labels.mboard);
  };
  try {
    ComposeSummaryLabels(FSIV->siv_temp, FSIV->Facts(), labels);
  } catch (...) {
    // The OS description could not be made: the other labels stand, os keeps
    // its placeholder and the error goes on to the user.
    show();
    throw;
  }
  show();
  if (Text(os) == kSummaryPlaceholder) SetText(os, labels.os);
}

}  // namespace lumbrix
