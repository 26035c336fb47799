#pragma once
// What lumbrix2-cli adds to a level beyond its printed lines: the machine's
// facts, the load-curve picture, JSON of a stored result and the summary of
// repeated levels.
#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/repeat_stats.h"
#include "results/level_record.h"

namespace lumbrix {

// Facts of this machine from a fresh run of the system-information tool.
std::vector<Fact> ReadSummaryFacts();

// PNG, or SVG by the name; false after a line on stderr.
bool WriteLoadCurve(const std::string& file, const LevelRecord& record, const char* command);

QJsonObject RunStatsJson(const RunRecord& run);
QJsonArray FlagsJson(const std::vector<ResultFlag>& flags);
QJsonObject RecordJson(const LevelRecord& record);  // everything the history keeps

// --repeat: the scores, their mean, standard deviation and 95 % confidence interval.
std::vector<std::string> RepeatSummaryLines(std::span<const double> scores);
QJsonObject RepeatSummaryJson(std::span<const double> scores);

std::string FormatNumber(double value, int decimals);

}  // namespace lumbrix
