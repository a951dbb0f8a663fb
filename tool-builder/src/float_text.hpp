#pragma once
// Reading a decimal number out of a table cell without the C locale: an
// optional sign, digits with an optional decimal point (".5" and "5." too),
// an optional exponent. A value too large for a double reads as an infinity,
// one too small as zero. With `non_finite_words`, "inf", "infinity" and
// "nan" (any letter case) are read as well.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::builder::detail {

std::optional<double> read_decimal(std::string_view text, bool non_finite_words);

// A number as people and the model read it: the shortest digits that read
// back to the same value, never an exponent, no fraction for a whole number
// ("5", "0.5", "1500", "-2.25"). Not finite: "null", as the JSON writer has it.
std::string number_text(double value);

}  // namespace quorvel::builder::detail
