#pragma once
// Whether a big number's title says that not every row counts.

#include <string_view>

namespace quorvel::builder {

// True when the lower-cased text holds one of 37 status phrases (" unpaid",
// " overdue", " this month", " with ", ...); otherwise, only when
// `counts_rows` is set, true when a word of the text that is not a filler
// word ("of", "total", "number", "items", ...) has a stem the table title's
// words do not have.
bool find_status_word(std::string_view text, std::string_view table_title, bool counts_rows);

}  // namespace quorvel::builder
