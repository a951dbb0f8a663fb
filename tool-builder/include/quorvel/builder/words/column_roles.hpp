#pragma once
// Roles given to a list's columns by their names alone: who takes part in a
// draw, what weights it, who has had a turn, what to spread over teams, an
// exchange rate, what one list needs of another. Names are visited in the
// given order and the first that passes is the answer (a copy). Names and
// request texts are lower case; fragments match anywhere in a name.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 22> kPresenceWords{
    "here",        "present",   "in_",      "playing",   "attend",     "coming",   "available", "turned_up",
    "going",       "active",    "included", "today",     "fish",       "on_shift", "entered",   "racing",
    "taking_part", "competing", "tonight",  "this_week", "this_month", "rostered"};
inline constexpr std::array<std::string_view, 23> kNotTakingPartFragments{
    "away",        "absent",   "closed", "out",   "skip",     "exclude", "injured", "sick",
    "unavailable", "not_",     "done",   "left",  "sold",     "retired", "weekend", "know",
    "learn",       "finished", "wrong",  "right", "builders", "holiday", "rest"};
inline constexpr std::array<std::string_view, 8> kWeightFragments{"ticket", "entries", "entry",  "chance",
                                                                  "weight", "votes",   "shares", "goes"};
inline constexpr std::array<std::string_view, 7> kHideFragments{"cross", "archiv", "aside", "hidden",
                                                                "hide",  "struck", "ruled"};
inline constexpr std::array<std::string_view, 7> kTurnFragments{"turn", "picked", "drawn", "had",
                                                                "won",  "hosted", "chosen"};
inline constexpr std::array<std::string_view, 9> kSpreadPhrases{
    " each team", " each side", " every team", " per team", " on each", " in each", " one on ", " split up", " apart"};
inline constexpr std::array<std::string_view, 5> kNeedPrefixes{"need_", "needs_", "wants_", "requires_", "must_have_"};

using Names = std::span<const std::string>;

// Holds a presence word and does not begin with "not_".
bool is_presence_word(std::string_view name);
std::optional<std::string> find_absent_column(Names names);
std::optional<std::string> find_weight_column(Names names);
// Not in `pass_over` (the part's columns before a change), and hidden-like.
std::optional<std::string> find_hide_column(Names names, Names pass_over);
std::optional<std::string> find_turn_taken_column(Names tick_columns, std::string_view pass_over);
// A presence tick column that is not away-like and not the action's "column".
std::optional<std::string> find_among_ticked_column(Names tick_columns, const core::json::Value& action);
// A tick column named in a request that asks to spread over teams.
std::optional<std::string> find_spread_column(Names tick_columns, std::string_view request);
// A number column with a piece equal to the code and a piece "fx",
// "exchange" or "rate".
std::optional<std::string> find_exchange_rate_column(Names number_columns, std::string_view code);
// (a "need_<thing>" tick column, the other list's first tick column holding the thing).
std::optional<std::pair<std::string, std::string>> find_need_column(Names tick_columns, Names other_tick_columns);
// A piece of 4 characters or more equal to a word of the request, both with
// trailing "s" then "ed" cut.
std::optional<std::string> find_column_word_in_request(Names names, std::string_view request);

// A table whose rows come from another list: (list key, from, from_column, by).
struct RowsOfLink {
  std::string list;
  std::string from;
  std::string from_column;
  std::string by;
};
// The list the request names first and where; `best` unless some list is
// named strictly earlier.
std::optional<std::pair<std::string, std::size_t>> match_items_to_list_titles(
    std::span<const CandidateList> lists, std::span<const RowsOfLink> links, std::string_view prepared,
    std::optional<std::pair<std::string, std::size_t>> best);
// {name, holds}: "number", "date", "tick", "photo" by the first list holding
// the name, else "text".
std::vector<ColumnSpec> columns_by_kind(Names names, Names number_columns, Names date_columns, Names tick_columns,
                                        Names photo_columns);
// Keeps the names with a piece "today" or "todays".
void column_has_today_word(std::vector<std::string>& names);

}  // namespace quorvel::builder
