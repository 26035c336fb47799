#pragma once
// lumbrix2-cli history [--json] [--limit N] | history show ID [--json]
// lumbrix2-cli compare ID ID [--json]
// The results the window and bench stored, newest first; one result whole;
// two side by side.
#include <QStringList>

#include <cstdint>

namespace lumbrix {

inline constexpr int kDefaultHistoryLimit = 20;

int ListHistory(bool json, int limit);
int ShowHistoryEntry(std::int64_t id, bool json);
int CompareHistoryEntries(std::int64_t first, std::int64_t second, bool json);

// args[0] is the command word. Return the process exit code.
int RunHistoryCommand(const QStringList& args);
int RunCompareCommand(const QStringList& args);

}  // namespace lumbrix
