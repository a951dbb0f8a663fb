#pragma once
// Parts a request names outright (a voice recorder, a stopwatch, a board of
// cards, a wheel to spin, a box to write in, a map ...), recognised by phrase
// rules alone, with the title the part gets; and five of the detectors those
// rules consult.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::builder {

struct NamedPart {
  std::string kind;
  std::string title;

  bool operator==(const NamedPart&) const = default;
};

// The first rule that applies, in a fixed order (recording, timer, board,
// booking chart, wheel, steps, who owes whom, working out, plan, picture
// work, printed thing, box to write in, button, flash cards, map, picture to
// mark, signature, one row in full); none when no rule applies. Builds its
// own request words from the text.
std::optional<NamedPart> special_part_for_request(std::string_view text);

// Each takes request words (lower-cased, one blank at each end).
bool asks_for_board(std::string_view words);
bool asks_for_wheel(std::string_view words);
bool asks_one_at_a_time(std::string_view words);
bool asks_who_owes_whom(std::string_view words);
bool asks_to_drag_to_scale(std::string_view words);

}  // namespace quorvel::builder
