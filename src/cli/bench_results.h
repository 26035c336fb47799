#pragma once
// What lumbrix2-cli adds to a level beyond its printed lines: the machine's
// facts and the load-curve picture.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "results/level_record.h"

namespace lumbrix {

// Facts of this machine from a fresh run of the system-information tool.
std::vector<MachineFact> ReadMachineFacts();

// PNG, or SVG by the name; false after a line on stderr.
bool WriteLoadCurve(const std::string& file, const ResultRecord& record, const char* command);

}  // namespace lumbrix
