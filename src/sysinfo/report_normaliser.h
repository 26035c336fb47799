#pragma once
// The tool's report, turned into one KEY "VALUE" line per item. No Qt, no GL.
#include "base/text.h"

namespace lumbrix {

// Raw report lines in, normalised lines out (fewer than three lines: none).
TextLines NormaliseReport(const TextLines& raw);

}  // namespace lumbrix
