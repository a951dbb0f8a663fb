#pragma once
// Phrase detectors that tell which one part a request asks for: a sheet that
// works typed figures out, an interval timer, a booking chart, a printed
// thing filled in for each row, a picture to measure or mark. Each takes the
// request words (lower-cased, one blank at each end) unless it says it makes
// its own form, and none fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

// " calculator", or a typing phrase (" type in", " enter ", ...) together
// with an answer phrase (" work out", " tell me", ...).
bool asks_to_type_and_work_out(std::string_view words);

// An interval workout: rounds (1 to 99), then work, rest and warning times in
// seconds (rest and warning 0 when not asked for).
struct IntervalTimer {
  unsigned count = 0;
  double work_seconds = 0;
  double rest_seconds = 0;
  double warn_seconds = 0;

  bool operator==(const IntervalTimer&) const = default;
};
// Reads its own form of the text (lower-cased, punctuation as blanks).
std::optional<IntervalTimer> parse_interval_timer(std::string_view text);

// A grid of times or nights against what is booked.
bool asks_for_booking_chart(std::string_view words);

// The title of a thing filled in once per row and printed ("Letter",
// "Labels", "Receipt", "Ticket", ...); none for anything else, and for a
// request that asks for text to be written for the person.
std::optional<std::string> printed_thing_title(std::string_view words);

// The works asked for on one picture, in this order and each once:
// "stamp", "area", "length", "angle", "draw", "words", "sign"; none when
// the request names no picture or asks for none of them.
std::optional<std::vector<std::string>> picture_work_from_words(std::string_view words);
// "Plan to measure", "Mark and count", "Photo to measure", "Photo with the
// sign on it" or "Picture to mark up", by the works.
std::string picture_work_title(const std::vector<std::string>& works);

}  // namespace quorvel::builder
