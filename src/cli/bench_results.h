#pragma once
// What lumbrix2-cli adds to a level beyond its printed lines: the machine's
// facts, the history entry and the load-curve picture.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "results/level_record.h"
#include "results/result_history.h"

namespace lumbrix {

// Facts of this machine from a fresh run of the system-information tool.
std::vector<MachineFact> ReadMachineFacts();

// Adds time, machine facts and hash, priority and program version as the window does.
void CompleteRecord(ResultRecord& record, const std::vector<MachineFact>& machine);

// The history at $XDG_DATA_HOME (or ~/.local/share); null with a message naming the cause.
std::unique_ptr<ResultHistory> OpenHistory(std::string& message);

// Stores the record; a history that cannot take it only costs a line on stderr.
std::optional<std::int64_t> StoreInHistory(const ResultRecord& record, const char* command);
// Adds the repeat summary to the stored record of a set's last level.
void StoreRepeatInHistory(std::int64_t id, const RepeatRecord& repeat, const char* command);

// PNG, or SVG by the name; false after a line on stderr.
bool WriteLoadCurve(const std::string& file, const ResultRecord& record, const char* command);

}  // namespace lumbrix
