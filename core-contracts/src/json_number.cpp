// Number forms. Digits come from std::to_chars (shortest round trip, no
// locale); the layout follows the JSON forms the stored files use.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "quorvel/core/json.hpp"

namespace quorvel::core::json {
namespace {

// Shortest decimal digits of a finite, non-negative double and the decimal
// exponent such that value = 0.DIGITS × 10^point (point may be <= 0).
struct Decimal {
  char digits[32];
  int length = 0;
  int point = 0;
};

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// Below this an integer is exact, and so is its quotient's check.
constexpr double kDigitsBelow = 1e15;

// The digits of a value that is some integer m < 10^15 over 10^k, k <= 15,
// for the least such k: the shortest digits that read back as the value,
// as the general conversion gives them (fewer fraction digits mean fewer
// digits), found with a few multiplications instead of it. None when no
// such m, or more than one for that k, reads back as the value.
bool short_decimal(double value, Decimal& d) {
  for (int k = 0; k <= 15; ++k) {
    const double scaled = value * kPowersOfTen[k];
    if (scaled >= kDigitsBelow) return false;
    const double guess = std::nearbyint(scaled);
    int found = 0;
    std::uint64_t m = 0;
    for (double candidate : {guess - 1, guess, guess + 1}) {
      if (candidate < 1 || candidate / kPowersOfTen[k] != value) continue;
      ++found;
      m = static_cast<std::uint64_t>(candidate);
    }
    if (found == 0) continue;
    if (found > 1) return false;
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, m);
    const int length = static_cast<int>(r.ptr - buf);
    d.length = length;
    std::memcpy(d.digits, buf, static_cast<std::size_t>(length));
    d.point = length - k;
    // m carries no trailing zero unless k is 0 ("1000.0" is 1e3).
    while (d.length > 1 && d.digits[d.length - 1] == '0') --d.length;
    return true;
  }
  return false;
}

Decimal shortest(double value) {
  Decimal fast;
  if (short_decimal(value, fast)) return fast;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  Decimal d;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits[d.length++] = *p;
  }
  int exp = 0;
  if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp);
  // Drop trailing zeros so "1e21" keeps one digit.
  while (d.length > 1 && d.digits[d.length - 1] == '0') --d.length;
  d.point = exp + 1;
  return d;
}

}  // namespace

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Laid out in place, then added in one piece (never more than 25 bytes:
  // a sign, "0." and four zeros before 17 digits, or an exponent after
  // them).
  char buf[48];
  char* to = buf;
  const auto put = [&to](const char* from, std::size_t length) {
    std::memcpy(to, from, length);
    to += length;
  };
  const auto zeros = [&to](std::size_t count) {
    std::memset(to, '0', count);
    to += count;
  };
  if (std::signbit(value)) {
    *to++ = '-';
    value = -value;
  }
  if (value == 0) {
    put("0.0", 3);
  } else {
    const Decimal d = shortest(value);
    const int n = d.length;
    const int kk = d.point;  // position of the decimal point after the first digit
    const int k = kk - n;    // value = DIGITS × 10^k
    const auto exponent = [&to](int e) {
      *to++ = 'e';
      to = std::to_chars(to, to + 8, e).ptr;
    };
    if (k >= 0 && kk <= 16) {
      put(d.digits, static_cast<std::size_t>(n));
      zeros(static_cast<std::size_t>(k));
      put(".0", 2);
    } else if (kk > 0 && kk <= 16) {
      put(d.digits, static_cast<std::size_t>(kk));
      *to++ = '.';
      put(d.digits + kk, static_cast<std::size_t>(n - kk));
    } else if (kk > -5 && kk <= 0) {
      put("0.", 2);
      zeros(static_cast<std::size_t>(-kk));
      put(d.digits, static_cast<std::size_t>(n));
    } else if (n == 1) {
      *to++ = d.digits[0];
      exponent(kk - 1);
    } else {
      *to++ = d.digits[0];
      *to++ = '.';
      put(d.digits + 1, static_cast<std::size_t>(n - 1));
      exponent(kk - 1);
    }
  }
  out.append(buf, static_cast<std::size_t>(to - buf));
}

void append_float(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The float's own shortest digits, read back as the double they name,
  // print as those same digits in the double layout ("0.1", not
  // "0.10000000149011612").
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  double widened = 0;
  std::from_chars(buf, res.ptr, widened, std::chars_format::scientific);
  if (std::signbit(value) && widened == 0) widened = -0.0;
  append_double(out, widened);
}

std::string format_float(float value) {
  std::string out;
  append_float(out, value);
  return out;
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

std::string display_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) return out + "0.0";
  const Decimal d = shortest(value);
  const int n = d.length;
  const int kk = d.point;
  if (kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d.digits, n);
  } else if (kk >= n) {
    out.append(d.digits, n);
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  } else {
    out.append(d.digits, kk);
    out.push_back('.');
    out.append(d.digits + kk, n - kk);
  }
  return out;
}

namespace {
// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  auto digit = [&](std::size_t j) { return j < n && t[j] >= '0' && t[j] <= '9'; };
  if (i < n && t[i] == '-') ++i;
  if (!digit(i)) return false;
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}
}  // namespace

std::optional<double> parse_double(std::string_view text) {
  if (!is_json_number(text)) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> parse_int64(std::string_view text) {
  std::int64_t v = 0;
  if (text.empty() || text.front() == '+') return std::nullopt;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> parse_uint64(std::string_view text) {
  std::uint64_t v = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace quorvel::core::json
