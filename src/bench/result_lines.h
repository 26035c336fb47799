#pragma once
// The texts a finished level leaves in the window, shared by the window and
// lumbrix2-cli so both print the same. 8-bit Windows-1252; no Qt.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumbrix {

// " Reached graphic (Low) score: 123.4 FPS/sec." with " (*)" unless every run
// met the frame floor. levelItem is the selector's text as shown.
std::string ScoreLine(std::string_view levelItem, std::string_view score, bool allRunsPassed);
// What that mark (and "(failed)" in lumbrix2-cli's history) means, for the
// places that explain it.
inline constexpr std::string_view kFailedLevelNote =
    "a run counted fewer than 10 frames in its timed seconds, so the level ended there; the runs it did not "
    "reach count as 0, and the score is lower than a finished level's.";
// "    Benched in: " + duration of the elapsed time.
std::string BenchedLine(std::int64_t elapsedMicroseconds);
// "  Displayed in: " + duration of elapsed x 0.00326363, cut to whole microseconds.
std::string DisplayedLine(std::int64_t elapsedMicroseconds);

}  // namespace lumbrix
