#pragma once
// The one amount a request sets as a goal (a savings target, a budget, a
// capacity), and the tool made to measure against it: per row of a table
// when things are priced or counted "each", else through its progress parts,
// or a total figure or a progress chart turned into a progress bar.

#include <array>
#include <optional>
#include <string_view>

#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// Words near which a number is a target.
inline constexpr std::array<std::string_view, 17> kTargetWords{
    "aim",   "cap",    "goal",   "need",   "goals",  "limit",   "quota",   "reach",    "outof",
    "needs", "target", "budget", "toward", "needed", "targets", "towards", "allowance"};
// Count words before "each" or "apiece".
inline constexpr std::array<std::string_view, 18> kEachCountWords{
    "ten",   "six",   "five",  "nine",   "four",   "forty",  "fifty",   "sixty",   "dozen",
    "seven", "eight", "three", "twelve", "twenty", "thirty", "fifteen", "hundred", "thousand"};
// The request measures progress toward the target.
inline constexpr std::array<std::string_view, 12> kTowardTargetPhrases{
    " left",    " to go", " remaining", " how far", " how close", " towards",
    " toward ", " reach", " against ",  " goal",    " target",    " so far"};
// Words of a chart title about progress.
inline constexpr std::array<std::string_view, 7> kProgressChartWords{"total",  "raised", "progress", "so far",
                                                                     "toward", "target", "goal"};

// The target amount, by the first reading that gives one: "of my/the/our"
// and an amount; the amount nearest a target word (four words either side,
// the first met on equal distance); the one amount of a request that speaks
// of a target or goal (small numbers and years passed over).
std::optional<double> target_from_words(std::string_view request);

// Writes the target into the tool: "row_targets" of the first table's first
// plain number column when the request prices or counts things each; else
// "target" of every progress bar, bullet chart and gauge; else, when the
// request speaks of progress, a total figure or a progress chart becomes a
// progress bar with that target.
void apply_target(std::string_view request, core::ToolChange& tool, double target);

// Boxes to type an amount in (input.number, input.slider) made for the
// amount the request gives, their titles naming it (a budget, a limit, a
// target): a box another part reads, or whose amount no other part holds,
// starts at that amount; one nobody reads while a table's row rule, a
// progress bar or a row target holds the amount already is not made.
void settle_amount_boxes(std::string_view request, core::ToolChange& tool);

}  // namespace quorvel::builder
