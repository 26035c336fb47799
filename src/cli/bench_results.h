#pragma once
// What lumbrix2-cli adds to a level beyond its printed lines: the machine's
// facts, the history entry, the load-curve picture, JSON of a stored result
// and the summary of repeated levels.
#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/repeat_stats.h"
#include "results/level_record.h"
#include "results/result_history.h"

namespace lumbrix {

// Facts of this machine from a fresh run of the system-information tool.
std::vector<Fact> ReadSummaryFacts();

// Adds time, facts, priority, program version and machine as the window does.
void CompleteRecord(LevelRecord& record, const std::vector<Fact>& facts);

// The history at $XDG_DATA_HOME (or ~/.local/share); null with a message naming the cause.
std::unique_ptr<ResultHistory> OpenHistory(std::string& message);

// Stores the record; a history that cannot take it only costs a line on stderr.
std::optional<std::int64_t> StoreInHistory(const LevelRecord& record, const char* command);

// PNG, or SVG by the name; false after a line on stderr.
bool WriteLoadCurve(const std::string& file, const LevelRecord& record, const char* command);

QJsonObject RunStatsJson(const RunRecord& run);
QJsonArray FlagsJson(const std::vector<ResultFlag>& flags);
QJsonObject RecordJson(const LevelRecord& record);  // everything the history keeps
QJsonObject EntryJson(const HistoryEntry& entry);   // one line of a listing

// --repeat: the scores, their mean, standard deviation and 95 % confidence interval.
std::vector<std::string> RepeatSummaryLines(std::span<const double> scores);
QJsonObject RepeatSummaryJson(std::span<const double> scores);

std::string FormatNumber(double value, int decimals);

}  // namespace lumbrix
