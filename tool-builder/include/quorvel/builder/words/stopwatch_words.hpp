#pragma once
// Whether words ask for a stopwatch: a clock worked by start, stop and the
// like.

#include <array>
#include <string_view>

namespace quorvel::builder {

// Words that ask for a clock to be worked: start, stop and the like.
inline constexpr std::array<std::string_view, 11> kStopwatchActionWords = {
    " start", " stop", " pause", " reset", " lap", " record", " resume", " end ", " finish", " begin", " time "};

// Words that name the clock itself.
inline constexpr std::array<std::string_view, 6> kStopwatchClockWords = {" stopwatch", " timer",     " timing",
                                                                         " lap",       " the clock", " session"};

// True when the text, lower-cased, with every ".", "," and "'" deleted and
// one space put before and after it, holds one of the action words and also
// one of the clock words.
bool asks_for_stopwatch(std::string_view text);

}  // namespace quorvel::builder
