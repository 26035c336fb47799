#pragma once
// lumbrix2's command line: --help and --version, answered before a display is
// looked for; the window itself takes no options.

#include <optional>

namespace lumbrix {

// The exit status when the command line ends the program before the window:
// 0 after the help or the version, 2 after an option or argument it does not
// take (Qt's own, such as -platform, are left to Qt). Nothing when the window opens.
std::optional<int> AnswerWindowOptions(int argc, char** argv);

}  // namespace lumbrix
