#pragma once
// Whether a list stands whole: a table read as one thing (a ladder, a
// fixture list, a draw) rather than rows that each belong to another list.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 18> kWholeListTitleWords{
    " ladder",       " leaderboard", " leader board", " results", " placings", " standings",
    " points table", " summary",     " totals",       " draw",    " drawn ",   " fixture",
    " schedule",     " roster",      " timetable",    " bracket", " everyone", " whole "};

// Pairs of column name ends that say two sides meet (home and away).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPairedColumnEnds{{
    {"_a", "_b"},
    {"_1", "_2"},
    {"_one", "_two"},
    {"home", "away"},
    {"winner", "loser"},
    {"from_", "to_"},
    {"first_", "second_"},
}};

// True when the title, lower-cased and padded, holds one of
// kWholeListTitleWords, or when for one pair some column begins with, ends
// with or equals the first and some column the second.
bool title_suits_draw_or_fixtures(std::string_view title, std::span<const std::string> columns);

}  // namespace quorvel::builder
