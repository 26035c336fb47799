#pragma once
// lumbrix2-cli bench --level low|med|high [--json] [--quiet] [--output FILE] [--size WxH]
// Runs one level on the headless canvas and prints what the window would show,
// with its progress on stderr.
#include <QStringList>

namespace lumbrix {

// args[0] is "bench". Returns the process exit code.
int RunBenchCommand(const QStringList& args);

}  // namespace lumbrix
