#pragma once
// A figure is what its title says: a figure whose title asks for what it
// does not work out (hours under a count of rows, a cost per month added up
// from prices of different periods, doses taken today counted from ticks of
// no day) is titled for what it does work out, and the build's notes say
// what was asked and could not be made.

#include <array>
#include <string>
#include <string_view>

#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// Words of a title that name a measure or an amount of money, never a count
// of rows.
inline constexpr std::array<std::string_view, 40> kMeasureTitleWords{
    "hour",      "hours",    "hrs",    "minute", "minutes",   "mins",       "second",    "seconds",
    "secs",      "duration", "km",     "kms",    "kilometre", "kilometres", "kilometer", "kilometers",
    "mile",      "miles",    "metres", "meters", "distance",  "kg",         "kgs",       "kilos",
    "kilograms", "grams",    "pounds", "lbs",    "weight",    "litres",     "liters",    "ml",
    "cost",      "costs",    "price",  "prices", "money",     "amount",     "spent",     "spending"};

// The notes of a figure the tool cannot work out as its words ask: shown
// under a title of what it does work out ({} the asked title, then the new
// one), or left off ({} the asked title).
inline constexpr std::string_view kFigureRetitledNote =
    "You asked for a figure the tool cannot work out from its columns, \u201c{}\u201d, so it shows \u201c{}\u201d "
    "instead.";
inline constexpr std::string_view kFigureLeftOffNote =
    "You asked for a figure the tool cannot work out from its columns, \u201c{}\u201d, so it is not on the tool.";

// The note of a figure left off, filled with its title.
std::string figure_left_off_note(std::string_view title);

// Every unlocked big number and table of totals of a new tool, against the
// table of its list and the request: one that counts rows under the words
// of a measure, or keeps to a period ("today", "per month") that its rows
// cannot be kept to (a list with no date; amounts that the request gives
// for other periods), is titled for what it works out and a note says so.
void title_figures_for_what_they_work_out(core::ToolChange& tool, std::string_view request);

}  // namespace quorvel::builder
