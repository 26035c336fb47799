#pragma once
// What the online flows read of the main window and of the system-information
// lookups, handed over as plain texts so the package and request code stays pure.
#include <string>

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

// Lookup answers as the lookups give them (their placeholders included).
struct LookupTexts {
  std::string processorName;     // GetProcessorName
  std::string coreSpeed;         // GetCoreSpeed
  std::string coreVoltage;       // GetCoreVoltage
  std::string uncoreFrequency;   // GetUncoreFrequency
  std::string systemKind;        // GetSystemKind
  std::string boardModel;        // GetBoardModel
  std::string boardVendor;       // GetBoardVendor
  std::string biosVersion;       // GetBiosVersion
  std::string fsbClock;          // GetFsbClock
  std::string chipset;           // GetChipset
  std::string memoryType;        // GetMemoryType
  std::string memoryRatio;       // GetMemoryRatio
  std::string memoryFrequency;   // GetMemoryFrequency
  std::string memoryTimings;     // GetMemoryTimings
  std::string memoryChannels;    // GetMemoryChannels
  std::string memorySize;        // GetMemorySize
  std::string memoryBandwidth;   // GetMemoryBandwidth
  std::string windowsName;       // CleanWindowsVersionName
  bool isWow64 = false;          // 64-bit system
};

}  // namespace lumbrix
