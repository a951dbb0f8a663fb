#pragma once
// Reading a decimal number out of a table cell without the C locale: an
// optional sign, digits with an optional decimal point (".5" and "5." too),
// an optional exponent. A value too large for a double reads as an infinity,
// one too small as zero. With `non_finite_words`, "inf", "infinity" and
// "nan" (any letter case) are read as well.

#include <optional>
#include <string_view>

namespace quorvel::builder::detail {

std::optional<double> read_decimal(std::string_view text, bool non_finite_words);

}  // namespace quorvel::builder::detail
