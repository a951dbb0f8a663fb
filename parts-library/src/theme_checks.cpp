/*
 * Decides whether a value may stand under a theme key. The key picks one test, for a colour, a
 * size, a typeface list or a fixed set of words, and a key without a test is refused. The checks
 * only answer yes or no and change nothing.
 */
#include "quorvel/library/theme_checks.hpp"

#include <array>
#include <cstddef>

#include "theme_colour_keys.hpp"

namespace quorvel::library {
namespace {

// A fixed set that does not vary with the locale and accepts negative char values, which
// std::isspace does not.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts # with 3, 4, 6 or 8 hex digits: "#1a2b3c" passes and "#12345" fails. The length test
// comes first, so front() has a character to read.
bool is_colour(std::string_view text) {
  const std::size_t n = text.size();
  if (n != 4 && n != 5 && n != 7 && n != 9) return false;
  if (text.front() != '#') return false;
  for (std::size_t i = 1; i < n; ++i) {
    if (!is_hex_digit(text[i])) return false;
  }
  return true;
}

// One or two digits and "px": "8px" and "99px" pass, while "100px" and a bare "0" fail.
bool is_size(std::string_view text) {
  if (text.size() != 3 && text.size() != 4) return false;
  const std::size_t digits = text.size() - 2;
  for (std::size_t i = 0; i < digits; ++i) {
    if (!is_ascii_digit(text[i])) return false;
  }
  return text.substr(digits) == "px";
}

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (text == word) return true;
  }
  return false;
}

}  // namespace

// Blanks at the ends are ignored when testing the characters but still count towards the 160
// bytes. "Georgia, serif" passes; quotes, semicolons and brackets fail, so a value cannot close a
// style declaration.
bool is_typeface_list(std::string_view text) {
  std::string_view inner = trimmed(text);
  if (inner.empty() || text.size() > 160) return false;
  for (char c : inner) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != ' ' && c != ',' && c != '-') return false;
  }
  return true;
}

// Colours and sizes are judged without the blanks around them, but the style words are not: "
// flat" is refused.
bool theme_value_allowed(std::string_view key, std::string_view value) {
  std::string_view v = trimmed(value);
  if (one_of(key, detail::kThemeColourKeys)) return is_colour(v);
  if (key == "font_family" || key == "heading_font") return is_typeface_list(value);
  if (key == "border_radius") return is_size(v);
  // The style words are compared exactly, as the page compares them.
  if (key == "card_style") {
    return one_of(value, std::array<std::string_view, 5>{"outlined", "shadow", "flat", "ruled", "ink"});
  }
  if (key == "density") return one_of(value, std::array<std::string_view, 3>{"compact", "regular", "roomy"});
  if (key == "pattern") return one_of(value, std::array<std::string_view, 4>{"none", "grid", "dots", "lines"});
  if (key == "heading_case") return one_of(value, std::array<std::string_view, 2>{"normal", "upper"});
  if (key == "figure_font") return one_of(value, std::array<std::string_view, 3>{"mono", "sans", "serif"});
  // A new theme key is refused until it gets a branch above or a place among the colour keys.
  return false;
}

}  // namespace quorvel::library
