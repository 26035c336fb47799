#pragma once
// The machine's facts a result keeps: the summary's five labels and every
// lookup value, named alike for the window and lumbrix2-cli. No Qt.
#include <vector>

#include "online/online_texts.h"
#include "results/level_record.h"
#include "sysinfo/summary.h"

namespace lumbrix {

// Labels and lookups as the summary gives them (Windows-1252); the facts are UTF-8.
std::vector<Fact> SummaryFacts(const SummaryLabels& labels, const LookupTexts& lookups);

}  // namespace lumbrix
