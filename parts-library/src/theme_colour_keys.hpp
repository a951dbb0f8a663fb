#pragma once
// The theme fields that hold a colour, in the order a theme lists them.

#include <array>
#include <string_view>

namespace quorvel::library::detail {

inline constexpr std::array<std::string_view, 6> kThemeColourKeys = {"canvas_bg",   "card_bg",      "text_color",
                                                                     "muted_color", "accent_color", "border_color"};

}  // namespace quorvel::library::detail
