#pragma once
// The tool and its configuration text as the program holds them (generated at build time).
#include "sysinfo/tool_launcher.h"

namespace lumbrix {

// Empty binary when the program was built without the tool.
ToolData EmbeddedToolData();

}  // namespace lumbrix
