#pragma once
// What a request asks of a timer, a tap counter or a press button, read by
// fixed word rules: an interval workout, the colours a timer turns, one
// button tapped along or pressed to see the time since, a count that stops
// at a number, once a day.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/colour_stage.hpp"

namespace quorvel::builder {

// Words of rounds of an interval workout.
inline constexpr std::array<std::string_view, 5> kRoundsWords{"sets", "reps", "rounds", "circuits", "intervals"};
// Words near a duration that make it the rest ...
inline constexpr std::array<std::string_view, 7> kRestWords{"rest",    "rests",    "break", "breaks",
                                                            "between", "recovery", "off"};
// ... or the warning before the end.
inline constexpr std::array<std::string_view, 3> kWarningWords{"warn", "warns", "warning"};
// Words between a colour and its time.
inline constexpr std::array<std::string_view, 4> kColourTimeWords{"after", "from", "when", "at"};
// One button tapped along to a beat ...
inline constexpr std::array<std::string_view, 10> kTapAlongPhrases{
    " tap along",    " taps along",    " tapping along",  " tap in time",  " tap with each",
    " tap for each", " tap each time", " tap every time", " tap on every", " tap the beat"};
// ... counted as a rate.
inline constexpr std::array<std::string_view, 6> kRatePhrases{" per minute", " a minute", " the rate",
                                                              " tempo",      " how fast", " beats per"};
// Words never taken as the label of a tap-along button.
inline constexpr std::array<std::string_view, 7> kNotTapLabelWords{"times", "many", "taps", "the", "are", "was", "for"};
// One button pressed when something happens ...
inline constexpr std::array<std::string_view, 12> kOneButtonPhrases{
    " one button",        " a button i press",   " button i press",  " button i tap",
    " button to press",   " button i hit",       " a button to tap", " press when i",
    " press each time i", " press every time i", " tap when i",      " tap each time i"};
// ... showing the time since the last press.
inline constexpr std::array<std::string_view, 6> kTimeSincePhrases{
    " since the last", " since my last", " how long since", " time since", " since i last", " long ago i last"};
// The label of such a button ends before one of these.
inline constexpr std::array<std::string_view, 6> kLabelStopWords{"a", "so", "to", "and", "then", "with"};
// A count that stops at a number.
inline constexpr std::array<std::string_view, 8> kStopAtPhrases{" stop me at ", " stops at ",      " stop at ",
                                                                " sample of ",  " until i reach ", " until i get to ",
                                                                " count to ",   " out of "};
// Something that may happen only once a day.
inline constexpr std::array<std::string_view, 22> kOnceADayPhrases{" once a day",
                                                                   " once each day",
                                                                   " once per day",
                                                                   " one draw a day",
                                                                   " one draw per day",
                                                                   " one draw each day",
                                                                   " second time on the same day",
                                                                   " twice on the same day",
                                                                   " twice in a day",
                                                                   " twice in one day",
                                                                   " twice the same day",
                                                                   " again the same day",
                                                                   " again that day",
                                                                   " a second draw",
                                                                   " second draw",
                                                                   " run twice",
                                                                   " run a second time",
                                                                   " pressing till",
                                                                   " keep pressing",
                                                                   " kept pressing",
                                                                   " press it again and again",
                                                                   " only once today"};

// An interval workout: rounds (1 to 99), work, rest and warning seconds
// (rest and warning 0 when not asked for).
struct IntervalTimer {
  unsigned count = 0;
  double work_seconds = 0;
  double rest_seconds = 0;
  double warn_seconds = 0;

  bool operator==(const IntervalTimer&) const = default;
};

// A button tapped along to a beat (counted per minute) or pressed to show
// the time since the last press, with its label.
struct TapAlong {
  std::string label;
  bool per_minute = false;  // else: the time since the last press

  bool operator==(const TapAlong&) const = default;
};

// "8 rounds of 45 seconds on 15 seconds off": the rounds' count before a
// rounds word, and the work, rest and warning durations told apart by the
// words near them; none without a count or a work duration.
std::optional<IntervalTimer> parse_interval_timer(std::string_view text);

// The colours a timer turns ("amber after 4 minutes"), the first mention of
// each colour, by time.
std::vector<ColourStage> tone_for_colour_word(std::string_view text);

// One button tapped along to a beat, or pressed when something happens to
// see the time since; its label from the words.
std::optional<TapAlong> asks_for_tap_along(std::string_view text);

// The number a count stops at, 2 or more ("stop at 20", "count to a
// hundred" gives 100); none when the text asks for no such stop.
std::optional<double> asks_to_stop_at_number(std::string_view text);

bool asks_once_a_day(std::string_view text);

// Words before "time" that make it the hour of something ("the time each
// one is due", "what time the bus leaves") rather than a verb ...
inline constexpr std::array<std::string_view, 5> kClockTimeLeads{"the", "what", "which", "a", "at"};
// ... or words of the hour follow it ("time each visitor arrives") ...
inline constexpr std::array<std::string_view, 13> kClockTimeVerbs{"arrive", "arrives", "leave",  "leaves", "starts",
                                                                  "begins", "opens",   "closes", "due",    "wake",
                                                                  "wakes",  "gets",    "goes"};
// ... unless a word of how long follows it ("the time each lap takes").
inline constexpr std::array<std::string_view, 9> kHowLongWords{"take",  "takes",  "took", "taking", "last",
                                                               "lasts", "lasted", "long", "spent"};
// The padded text with each "time" that names the hour of something taken
// out (led by kClockTimeLeads, or followed within four words by
// kClockTimeVerbs, and by no kHowLongWords within five), so that no phrase of a timing
// ask (" time each ", " time the ", " time my ") is read in it.
std::string without_clock_times(std::string_view padded_text);

}  // namespace quorvel::builder
