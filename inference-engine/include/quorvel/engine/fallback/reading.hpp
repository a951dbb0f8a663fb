#pragma once
// Reading new input for a mini app without the model: who was paid, what
// kind of spending it was, how much, on which day, and a note.

#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::engine {

// The reading of `text`: an object with exactly the keys `amount` (a double,
// 0 when none is found, null when the digits are too long for a double),
// `category`, `date` (today's UTC date), `notes` and `vendor`. Never fails;
// reads nothing but the text and the clock.
core::json::Value parse_new_input(std::string_view text);

}  // namespace quorvel::engine
