/*
 * Parses [--root DIR] -txt=BASE. It removes an optional leading --root and its folder, then joins
 * the remaining arguments with single blanks and trims them. The result must start with a
 * case-insensitive "-txt=" followed by a base that does not end in '/'. On any failure reportBase
 * stays unset and error says why.
 */
#include "siv/command_line.h"

#include "base/text.h"

namespace lumbrix::siv {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  std::vector<std::string>::const_iterator first = args.begin();
  if (!args.empty() && args[0] == "--root") {
    if (args.size() < 2 || args[1].empty() || args[1].find('\0') != std::string::npos) {
      result.error = "no folder after --root";
      return result;
    }
    first += 2;
  }
  std::string joined;
  for (auto it = first; it != args.end(); ++it) {
    const std::string& a = *it;
    if (!joined.empty()) joined += ' ';
    joined += a;
  }
  joined = Trim(joined);
  if (joined.find('\0') != std::string::npos) {
    result.error = "the command line holds a zero byte";
    return result;
  }
  // Also accepts "-TXT=a"; a shorter string simply fails the comparison.
  if (UpperCase(joined.substr(0, 5)) != "-TXT=") {
    result.error = joined.empty() ? "no report given" : "unknown option: " + joined;
    return result;
  }
  std::string base = joined.substr(5);
  if (base.empty() || base.back() == '/') {
    result.error = "no report file name after -txt=";
    return result;
  }
  result.reportBase = std::move(base);
  // The root is set only after every check passes, so a failed parse never carries one.
  if (first != args.begin()) result.root = args[1];
  return result;
}

}  // namespace lumbrix::siv
