#pragma once
// lumbrix2-cli bench --level low|med|high [--json]
// Runs one level on the headless canvas and prints what the window would show.
#include <QStringList>

namespace lumbrix {

// args[0] is "bench". Returns the process exit code.
int RunBenchCommand(const QStringList& args);

}  // namespace lumbrix
