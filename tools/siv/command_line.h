#pragma once
// The tool's command line: [--root DIR] -txt=BASE. "-txt=BASE" writes the
// report to BASE + ".txt". BASE is passed unquoted, so a base with blanks may
// arrive split over several arguments; they are joined with single blanks.
// "--root DIR" reads the machine below DIR (a dump of another machine).
#include <optional>
#include <string>
#include <vector>

namespace lumbrix::siv {

struct CommandLine {
  std::optional<std::string> reportBase;  // set when the command line is valid
  std::optional<std::string> root;        // "--root DIR"
  std::string error;                      // why not, otherwise
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace lumbrix::siv
