#pragma once
// The few list helpers the fitting of parts needs. They are the tool
// builder's collection helpers in their smallest form; when the tool builder
// carries its own, these give way to them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::library::collections {

// The pieces of `text` between characters that are no letter or digit
// (Unicode), empty pieces dropped, in order.
std::vector<std::string> alnum_words(std::string_view text);

// False when `entry` has no "of" array; else whether every text element of
// it is "none", "today" or one of `known` (other elements do not count).
bool of_columns_all_known(std::span<const std::string> known, const core::json::Value& entry);

// The texts of `first` that equal no element of the four lists, in order,
// repeats kept.
std::vector<std::string> texts_in_none_of_four_lists(std::span<const std::string> first,
                                                     std::span<const std::string> a,
                                                     std::span<const std::string> b,
                                                     std::span<const std::string> c,
                                                     std::span<const std::string> d);

// Letters and digits as the key rules count them: ASCII letters and digits,
// and non-ASCII characters that are Alphabetic or numeric.
bool is_letter_or_digit(char32_t c);

}  // namespace quorvel::library::collections
