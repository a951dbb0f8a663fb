/*
 * Writes numbers and JSON values as text, with whole numbers shown without a decimal part. Whole
 * values outside the int64 range are held at its nearest end.
 */
#include "quorvel/builder/words/plain_values.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "float_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

std::string format_number_plain(double number) {
  if (std::isfinite(number) && std::trunc(number) == number) {
    constexpr double kLow = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    constexpr double kHigh = 9223372036854775808.0;  // 2^63, the first value past the range
    // The bounds are tested before the cast, because casting a double that int64 cannot hold is
    // undefined. So 1e19 gives 9223372036854775807, while 3.0 gives "3".
    if (number >= kHigh) return std::to_string(std::numeric_limits<std::int64_t>::max());
    if (number <= kLow) return std::to_string(std::numeric_limits<std::int64_t>::min());
    return std::to_string(static_cast<std::int64_t>(number));
  }
  return detail::number_text(number);
}

std::optional<std::string> value_as_plain_text(const core::json::Value& value) {
  if (value.is_string()) return kit::spaced(value.get_ref<const std::string&>());
  // Integers are handled before the general number case, since a double would lose digits above
  // 2^53.
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const std::uint64_t n = value.get<std::uint64_t>();
      return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::to_string(std::numeric_limits<std::int64_t>::max())
                 : std::to_string(n);
    }
    return std::to_string(value.get<std::int64_t>());
  }
  if (value.is_number()) return format_number_plain(value.get<double>());
  return std::nullopt;
}

}  // namespace quorvel::builder
