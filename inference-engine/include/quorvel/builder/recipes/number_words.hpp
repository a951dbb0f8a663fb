#pragma once
// Single words of a request read as numbers, and a word made singular for
// comparing.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::builder {

// "a", "an", "one" 1, "two" … "ten", "twelve" 12, "fifteen" 15, "twenty" 20,
// "thirty" 30, "forty" 40, "forty-five" 45, "sixty" 60, "ninety" 90, "half"
// 0.5 (exact, case-sensitive); any other word read as a decimal number
// (sign, point, exponent); none otherwise.
std::optional<double> number_word_value(std::string_view word);

// Leading "$" skipped and every "," removed, read as a decimal number; else
// the whole word, unchanged, as one of the lower-case number words ("a" …
// "twelve", "fifteen", "twenty" … "ninety" by tens, "dozen" 12, "hundred"
// 100, "thousand" 1000); none otherwise.
std::optional<double> parse_amount_or_word(std::string_view word);

// The word lower-cased (full mapping) with its trailing run of "s" cut.
std::string singular_lower(std::string_view word);

}  // namespace quorvel::builder
