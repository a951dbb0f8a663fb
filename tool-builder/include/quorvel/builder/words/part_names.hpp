#pragma once
// The names of part kinds as a person reads them.

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::builder {

// Part kinds and the plain names a person reads in notes and labels.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kPlainNames{{
    {"data.map", "map"},
    {"data.grid", "table"},
    {"data.card", "card"},
    {"data.plan", "plan to scale"},
    {"viz.metric", "big number"},
    {"data.steps", "steps one at a time"},
    {"data.wheel", "wheel to spin"},
    {"data.letter", "letter"},
    {"data.settle", "who owes whom"},
    {"data.detail", "one row in full"},
    {"text.banner", "heading"},
    {"action.press", "button"},
    {"action.timer", "stopwatch"},
    {"action.workings", "working-out sheet"},
    {"media.picture_work", "picture to work on"},
    {"data.booking_chart", "booking chart"},
}};

// The plain name of a part kind ("table" for data.grid), else the library
// part's name lower-cased, else the kind itself.
std::string part_plain_name(std::string_view kind);

}  // namespace quorvel::builder
