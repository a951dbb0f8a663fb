#pragma once
// Whether a table's number columns add up, judged by what each column holds
// and what the request says rather than by its name alone: a mark "out of
// 100" is a score of one thing, and the weight of a harvest's crops adds up
// where a person's weight each morning does not.

#include <array>
#include <string_view>

#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// Pieces of a column's name that weigh something.
inline constexpr std::array<std::string_view, 2> kWeightPieces{"weight", "weights"};
// Words of a request that make a weight that of a body, read over time.
inline constexpr std::array<std::string_view, 12> kBodyWeightPhrases{
    " my weight", " his weight",   " her weight", " their weight", " our weight",  "'s weight",
    "s' weight",  " weigh myself", " weigh in",   " body",         " lose weight", " losing weight"};

// Writes each table's props "sums" ({column: adds up}, keys in byte order)
// for the number columns the request judges: false for one the request
// gives "out of" a number ("marks out of 100"); true for a weight of things
// that a text column names, when the request speaks of no body's weight.
// Other columns are left to their names; a table with none judged keeps
// no "sums".
void judge_column_sums(core::ToolChange& tool, std::string_view request);

}  // namespace quorvel::builder
