#pragma once
// Whether a column or value key speaks of someone or something being away.

#include <string_view>

namespace quorvel::builder {

// Plain substrings, so "sick_leave" and "skipped" count.
bool is_absence_word(std::string_view text);

}  // namespace quorvel::builder
