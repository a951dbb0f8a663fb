#pragma once

// Checks on the values of a tool theme. A theme reaches a page's style sheet
// as plain text, so only values of a known, harmless form may pass.

#include <string_view>

namespace quorvel::library {

// True when `value` is an acceptable value for the theme field `key`:
// - canvas_bg, card_bg, text_color, muted_color, accent_color, border_color:
//   "#" and hexadecimal digits, 4, 5, 7 or 9 characters in all;
// - font_family and the style key heading_font: a list of typeface names
//   (see is_typeface_list);
// - border_radius: one or two ASCII digits followed by "px";
// - the style keys card_style, density, pattern, heading_case, figure_font:
//   one of their fixed words.
// Surrounding white space is ignored except for the style words, which are
// compared exactly. Any other key answers false.
bool theme_value_allowed(std::string_view key, std::string_view value);

// True when the trimmed text is not empty, the text is at most 160 bytes and
// every character is an ASCII letter or digit, a space, "," or "-".
bool is_typeface_list(std::string_view text);

}  // namespace quorvel::library
