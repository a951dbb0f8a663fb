/*
 * Turns text into doubles and doubles into text. Reading checks the whole text against a small
 * grammar first and only then lets std::from_chars compute the value. The sign is taken off
 * beforehand and multiplied back in, so ordinary, overflowing and infinite values share one path
 * for it.
 */
#include "float_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "quorvel/core/json.hpp"

namespace quorvel::builder::detail {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether `body` (no sign) is digits with an optional point and exponent;
// sets `negative_exponent` when the exponent carries a minus.
bool is_decimal_body(std::string_view body, bool& negative_exponent) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  // One digit on either side of the point is enough, so "5." and ".5" pass while "." and "e5" stop
  // here.
  if (digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    // Written only when the exponent has a sign, so the caller must start it at false.
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative_exponent = body[i++] == '-';
    std::size_t exponent_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == body.size();
}

}  // namespace

std::optional<double> read_decimal(std::string_view text, bool non_finite_words) {
  std::string_view body = text;
  bool negative = false;
  // std::from_chars accepts no leading plus. Only one sign comes off, so "+-5" fails the grammar
  // check.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (non_finite_words) {
    if (equals_ascii_lower(body, "inf") || equals_ascii_lower(body, "infinity"))
      return sign * std::numeric_limits<double>::infinity();
    if (equals_ascii_lower(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  }
  bool negative_exponent = false;
  if (!is_decimal_body(body, negative_exponent)) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // The same error covers too large and too small, and value is left untouched, so the exponent's
  // sign decides: "1e999" gives infinity, "1e-999" zero.
  if (error == std::errc::result_out_of_range)
    return sign * (negative_exponent ? 0.0 : std::numeric_limits<double>::infinity());
  if (error != std::errc{} || end != body.data() + body.size()) return std::nullopt;
  return sign * value;
}

std::string number_text(double value) {
  if (!std::isfinite(value)) return "null";
  std::string text = core::json::display_double(value);
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  // Must follow the trim, so that "-0.0" becomes "-0" and then "0".
  if (text == "-0") text = "0";
  return text;
}

}  // namespace quorvel::builder::detail
