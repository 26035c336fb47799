#pragma once
// What the online flows read of the main window, handed over as plain texts
// so the package and request code stays pure; the lookups come as LookupTexts.
#include <string>

#include "sysinfo/machine_facts.h"  // LookupTexts

namespace lumbrix {

// 8-bit captions of the main window, each as its whole text.
struct MainWindowTexts {
  std::string result1;       // score line
  std::string os;
  std::string memory;        // video memory line
  std::string cpu;           // graphics processor line
  std::string pir;           // priority
  std::string label2;        // "    Benched in: " + duration
  std::string label1;        // "  Displayed in: " + duration
  std::string statusPanel0;  // version text, "v1.40a"
  std::string statusPanel1;  // date and time of the run
  std::string caption;       // window caption
  std::string hwbotLink;     // HwbotLink
};


}  // namespace lumbrix
