#pragma once
// Where a program's results go: files named on the command line and standard
// output. A target that cannot take the result is told before the work that
// makes it, and a failed write to standard output is never a silent success.
#include <filesystem>
#include <optional>
#include <string>

namespace lumbrix {

enum class WriteWay {
  kReplaceWhole,  // WriteFileAtomically: a regular file or none, in a folder that takes new files
  kInPlace,       // opened and written as it is: a device or a pipe too
};

// Why `file` could not take a write made later; nothing when it can. "-" is
// standard output. Writes nothing: a probe file is removed at once, and a full
// device is found by a write of no bytes.
std::optional<std::string> WriteTargetProblem(const std::filesystem::path& file, WriteWay way);

// The last step of a command-line program: flushes standard output and returns
// `status`, unless the output was lost. A reader that went away (a closed
// pipe) gives 128 + SIGPIPE without a word, as the signal would; any other
// failure is said on stderr as "PROGRAM: cannot write the output: REASON" and
// gives 1 (or `status` when that is already a failure).
int FinishStandardOutput(const char* program, int status);

}  // namespace lumbrix
