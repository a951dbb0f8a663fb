#pragma once
// Rewrite rules for the model's list of tool changes: each walks the changes
// in order and replaces some by new ones (with exactly "change", "list",
// "part" and "words", "none" where no list or part is named); every other
// change passes unchanged and the list keeps its order and length.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 16> kMarkRowPhrases{
    " mark anyone", " mark any ", " mark the ones",   " mark those",     " flag ",
    " warn me",     " turn red",  " turns red",       " go red",         " goes red",
    " in red",      " highlight", " colour the ones", " color the ones", " show me which ones are over",
    " stand out"};
inline constexpr std::array<std::string_view, 17> kComparisonPhrases{
    " over ",       " more than ", " under ",  " less than ", " below ",  " above ",   " late",  " overdue", " past ",
    " longer than", " older than", " within ", " at least ",  " run out", " ran over", " empty", " missing"};
inline constexpr std::array<std::string_view, 12> kViewChangePhrases{" only ",  " sort",      " order",  " flag",
                                                                     " hide ",  " highlight", " colour", " color",
                                                                     " filter", " first",     " top ",   " rows"};
inline constexpr std::array<std::string_view, 14> kWorkOutPrefixes{"work out the number of ",
                                                                   "work out how many ",
                                                                   "work out the ",
                                                                   "work out ",
                                                                   "calculate the number of ",
                                                                   "calculate the ",
                                                                   "calculate ",
                                                                   "show the number of ",
                                                                   "show how many ",
                                                                   "show the total ",
                                                                   "show the cost of ",
                                                                   "show the cost",
                                                                   "add up the ",
                                                                   "compute the "};
inline constexpr std::array<std::string_view, 15> kShowOnlyPhrases{
    " show me the ones", " show the ones", " show only",       " only the ones", " only show",
    " which ones",       " the ones that", " the ones with",   " those that",    " those with",
    " that have no",     " which have no", " that still need", " list the ones", " just the ones"};
inline constexpr std::array<std::string_view, 5> kCountWordsStarts{"number of", "count of", "how many", "total number",
                                                                   "tally of"};
inline constexpr std::array<std::string_view, 7> kPerGroupPhrases{" each ",    " per ",     " by ",      " at each ",
                                                                  " in each ", " on each ", " for each "};

using Changes = std::vector<core::json::Value>;
using Parts = std::span<const core::WidgetNode>;

// Whether the request asks to mark rows by a comparison (a mark phrase and a
// comparison phrase, over the request lower-cased, with commas, full stops and
// "'" as spaces, padded).
bool asks_to_mark_rows_by_comparison(std::string_view request);
// For a request that asks to mark rows by a comparison: the first add_column
// whose list has a plain, unlocked table becomes a change of that table worded
// as the request (clipped to 120 characters). `rewritten` is shared over the
// pass, so at most one change is rewritten.
void flag_request_column_to_grid_change(Changes& changes, Parts parts, std::string_view request, bool& rewritten);
// A change_part on a table worded "work out ...", "calculate ...", ... (and
// no view words) becomes an add_column of that table's list.
void count_request_to_column(Changes& changes, Parts parts);
// A show-only change_part on a part linked row by row to another list goes
// to that list's unlocked table.
void show_only_request_to_filter(Changes& changes, Parts parts, std::string_view request);
// An add_column worded as a count, with the request saying per what, becomes
// an add_part "a count of <table> by <column>".
void count_by_request_to_part(Changes& changes, Parts parts, std::string_view request);

}  // namespace quorvel::builder
