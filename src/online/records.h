#pragma once
// The two INI records of a result package.
#include <string>
#include <string_view>

#include "base/ini_profile.h"
#include "base/time_text.h"
#include "online/online_texts.h"

namespace lumbrix {

inline constexpr const char* kDisplayRecordName = "data.offset";
inline constexpr const char* kRecordSection = "RESULT";
inline constexpr const char* kMissingVersion = "+#.";

// The display record's values, as the loader puts them into the main window.
struct DisplayRecord {
  std::string res1, os, memory, cpu, pir, bentime, showtime, datetime, hwbot, version;
};

// The submit dialog's result texts.
struct ResultTexts {
  std::string points = "0.0";  // hwpoint
  std::string read = "0", write = "0", copy = "0", latency = "0";
};

// Section "RESULT", ten keys from the window's texts (HWBOT from its HwbotLink).
IniProfile MakeDisplayRecord(const MainWindowTexts& window);
// Values come back trimmed; VERSION defaults to "+#.", the others to "".
DisplayRecord ReadDisplayRecord(const IniProfile& record);

// Seven sections; `now` gives BENCHVALITIME.
IniProfile MakeSubmissionRecord(const ResultTexts& results, const MainWindowTexts& window,
                                const LookupTexts& lookups, std::string_view hwbotRequest,
                                const LocalTime& now);

// "    Benched in: 00h 01m 23s 456ms 789µs" with prefix "Benched in: " gives
// "00:01:23:456:789". "ms " goes before "s " and "m ".
std::string ConvertTimeLine(std::string_view line, std::string_view prefix);

}  // namespace lumbrix
