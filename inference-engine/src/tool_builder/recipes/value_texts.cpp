/*
 * Turns numbers and JSON values into plain text and gathers the columns an answer names. The
 * readers check types before they look, so a missing or wrongly typed member gives a fallback such
 * as the empty text or "none". then_columns builds on then_columns_sorted, and both return sorted
 * lists without duplicates.
 */
#include "quorvel/builder/recipes/value_texts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quorvel/builder/collections/json_collectors.hpp"
#include "tool_builder/float_text.hpp"

namespace quorvel::builder {

std::string format_number_plain(double number) {
  if (std::isfinite(number) && std::trunc(number) == number) {
    constexpr double kLow = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    constexpr double kHigh = 9223372036854775808.0;  // 2^63, the first value past the range
    // Casting a double outside the int64 range is undefined, so whole numbers are held at the
    // limits first: 1e300 gives "9223372036854775807".
    if (number >= kHigh) return std::to_string(std::numeric_limits<std::int64_t>::max());
    if (number <= kLow) return std::to_string(std::numeric_limits<std::int64_t>::min());
    return std::to_string(static_cast<std::int64_t>(number));
  }
  // Fractions, infinities and NaN end up here.
  return detail::number_text(number);
}

std::optional<std::string> value_as_plain_text(const core::json::Value& value) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
  }
  // Integers are handled before the is_number test, which is true for them too; going through
  // double would lose digits above 2^53.
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const std::uint64_t n = value.get<std::uint64_t>();
      // Held at the int64 maximum, as format_number_plain does for large doubles.
      return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::to_string(std::numeric_limits<std::int64_t>::max())
                 : std::to_string(n);
    }
    return std::to_string(value.get<std::int64_t>());
  }
  if (value.is_number()) return format_number_plain(value.get<double>());
  return std::nullopt;
}

std::string json_string_field(const core::json::Value& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string action_text_source(const core::json::Value& action, std::string_view key) {
  if (!action.is_object()) return "none";
  const auto it = action.find(key);
  if (it == action.end()) return "none";
  if (it->is_string()) return it->get_ref<const std::string&>() == "*" ? "the whole row" : it->get<std::string>();
  if (it->is_object()) return "the_text_box";
  // A number, boolean, array or null is read as if the key were missing.
  return "none";
}

std::vector<std::string> then_columns_sorted(const core::json::Value& answer) {
  std::vector<std::string> texts;
  if (answer.is_object())
    if (const auto then = answer.find("then"); then != answer.end()) texts = collect_json_strings_except_none(*then);
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::vector<std::string> then_columns(std::string_view a, std::string_view b, const core::json::Value& answer) {
  std::vector<std::string> texts = then_columns_sorted(answer);
  texts.emplace_back(a);
  texts.emplace_back(b);
  // Sorted again because a and b stand at the end and unique drops only equal neighbours: a "then"
  // of qty and price with a = price and b = cost gives cost, price, qty.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

}  // namespace quorvel::builder
