#pragma once
// The lists of a new tool read from the model's outline by word rules: the
// lists its needs name, what a second table holds, lists that repeat or
// only extend an earlier one, whether a template's pages speak of most of
// the lists, and the total or average needs the outline forgot.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// A list the builder plans: its name and its column entries ({name, holds},
// "text" when holds is missing).
struct PlannedList {
  std::string name;
  std::vector<core::json::Value> columns;
};

// A need that names a list starts with one of these ...
inline constexpr std::array<std::string_view, 6> kListPhraseStarts{"a table of ",  "the table of ", "a list of ",
                                                                   "the list of ", "a log of ",     "a register of "};
// ... and its name ends where one of these begins.
inline constexpr std::array<std::string_view, 12> kListPhraseEnds{
    " with ", ", ", ": ", " showing ", " where ", " that ", " for ", " by ", " in ", " on ", " from ", " to "};
// A list name never starts with one of these.
inline constexpr std::array<std::string_view, 8> kNotListNameWords{"who",   "how",   "what",  "when",
                                                                   "which", "where", "items", "things"};
// Words before what a second table holds.
inline constexpr std::array<std::string_view, 11> kSecondListStarts{
    "a table of ",        "a second table of ",   "another table of ", "a table showing ",
    "a table with only ", "a separate table of ", "a list of ",        "a log of ",
    "a new list of ",     "a list for ",          "a record of each "};
// What a second table holds ends where one of these begins.
inline constexpr std::array<std::string_view, 9> kSecondListEnds{
    ", ", ": ", " with ", " each with ", " each ", " that have ", " which have ", " in order", " and their "};

// The list names (2 to 4) that needs such as "a list of books I have read"
// and "a log of walks with the dog" give ("Books I have read", "Walks"); an
// empty list when fewer than two fit.
std::vector<std::string> list_items_from_phrase(std::span<const std::string> needs);

// What a second table is to hold ("A second table of payments, one row
// each." gives "Payments"); "List" when nothing is left.
std::string second_list_subject(std::string_view text);

// A small list that shares its first column with an earlier one gives that
// list its other columns (before a notes column); answers the names of the
// lists so merged, in order. The merged lists stay in `lists`.
std::vector<std::string> merge_lists_sharing_first_column(std::vector<PlannedList>& lists);

// The lists whose column keys are 70% or more those of an earlier list.
std::vector<std::string> near_duplicate_lists(std::span<const PlannedList> lists);

// Whether the phrases (a template's page texts) name at least half of the
// lists, by stems.
bool most_lists_named_in_phrases(std::span<const std::string> phrases, std::span<const std::string> list_names);

// The needs "the average …" and "the total …" (in that order) that the
// request asks for and the outline's needs lack, each naming the figure
// column the request speaks of.
std::vector<std::string> figure_needs_from_request(std::string_view request, std::span<const std::string> needs,
                                                   const core::json::Value& columns);

}  // namespace quorvel::builder
