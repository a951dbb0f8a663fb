/*
 * Runs a table of theme keys and values through theme_value_allowed and compares each answer with
 * the expected one, so a changed rule shows up as a named row.
 */
#include "quorvel/library/theme_checks.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::library {
namespace {

TEST(PageThemeChecks, ValuesByKey) {
  struct Case {
    const char* key;
    std::string value;
    bool allowed;
  };
  // The rows sit on the edges of each rule: hex colours of 3, 4, 6 or 8 digits pass while 5 fail,
  // and a font of 160 bytes passes while 161 fail. Spaces around a colour are accepted, yet " ink"
  // is refused as a card style. Values with ";" or "}" must fail, and so must a key such as "id".
  const std::vector<Case> cases = {
      {"accent_color", "#fff", true},
      {"accent_color", "#ffff", true},
      {"canvas_bg", "#1F2937", true},
      {"border_color", "#1F2937AA", true},
      {"card_bg", " #1f2937 ", true},
      {"text_color", "#12345", false},
      {"muted_color", "1F2937", false},
      {"muted_color", "#GGG", false},
      {"muted_color", "", false},
      {"muted_color", "#fff;}", false},
      {"border_radius", "8px", true},
      {"border_radius", "12px", true},
      {"border_radius", "8 px", false},
      {"border_radius", "100px", false},
      {"border_radius", "px", false},
      {"border_radius", "8em", false},
      {"font_family", "Segoe UI, sans-serif", true},
      {"font_family", "'Segoe UI'", false},
      {"font_family", "Inter; color: red", false},
      {"font_family", "   ", false},
      {"font_family", "Caf\xC3\xA9", false},
      {"font_family", std::string(160, 'a'), true},
      {"font_family", std::string(161, 'a'), false},
      {"heading_font", "Georgia, serif", true},
      {"card_style", "ink", true},
      {"card_style", "Ink", false},
      {"card_style", " ink", false},
      {"density", "regular", true},
      {"pattern", "none", true},
      {"heading_case", "upper", true},
      {"figure_font", "serif", true},
      {"figure_font", "cursive", false},
      {"id", "anything", false},
      {"", "#fff", false},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(theme_value_allowed(c.key, c.value), c.allowed) << c.key << " = '" << c.value << "'";
  }
}

}  // namespace
}  // namespace quorvel::library
