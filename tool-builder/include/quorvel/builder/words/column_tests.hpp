#pragma once
// Tests over one column: whether the request names it, whether it holds
// dates, whether it is a plain figure, a state column or a JSON column that
// reads as a ColumnSpec. Column names are snake keys; a piece of a name is a
// text between "_" (empty pieces count); the spaced name has "_" as spaces.
// A prepared request is lower-cased and padded with one space at each end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// Columns that hold a part's working state rather than the user's data.
inline constexpr std::array<std::string_view, 19> kStateColumnNames{"picked",
                                                                    "chosen",
                                                                    "selected",
                                                                    "current",
                                                                    "running",
                                                                    "timer",
                                                                    "timing",
                                                                    "is_picked",
                                                                    "is_chosen",
                                                                    "is_selected",
                                                                    "is_current",
                                                                    "is_running",
                                                                    "stopwatch",
                                                                    "stopwatch_state",
                                                                    "stopwatch_running",
                                                                    "stopwatch_started",
                                                                    "timer_running",
                                                                    "timer_state",
                                                                    "currently_selected"};
// Pieces never matched by column_name_has_listed_word ("thi" is "this" cut).
inline constexpr std::array<std::string_view, 20> kColumnStopPieces{
    "thi",  "month", "week", "year", "per", "of", "the", "total", "number", "count",
    "time", "a",     "each", "so",   "far", "in", "to",  "date",  "day",    "all"};
inline constexpr std::array<std::string_view, 16> kWhoOrDayColumnNames{
    "by",    "who",    "kid",    "day",     "when",     "done",        "whose",       "owner",
    "child", "person", "status", "weekday", "assignee", "assigned_to", "responsible", "day_of_week"};
inline constexpr std::array<std::string_view, 6> kRunningTotalNames{"so_far",    "to_date",   "in_total",
                                                                    "this_week", "this_year", "this_month"};

// ---- matchers over a column name ----------------------------------------

// One piece of the name equals one of the wanted words.
bool column_words_match_any(std::string_view name, std::span<const std::string_view> wanted);
// Not taken, and the request holds " <spaced name> " or, failing that, the
// spaced name without its trailing s run, as a whole word.
bool column_newly_named_in_request(std::string_view name, std::span<const std::string> taken,
                                   std::string_view prepared);
// The request holds " <spaced name> ", or a word beginning with one of the
// name's pieces of 4 bytes or more.
bool column_words_in_request(std::string_view name, std::string_view prepared);
// Chosen already, or named as a whole in the request.
bool column_chosen_or_named(std::string_view name, std::span<const std::string> chosen, std::string_view prepared);
// No part's props "actions" (as compact JSON) holds "column":"<name>".
bool column_unused_by_actions(std::string_view name, std::span<const core::WidgetNode> parts);
// A piece is "today" or "todays".
bool name_has_word_today(std::string_view name);
// Neither skipped name, and its stem ("ies", s run, "y" cut) is one of the words.
bool column_stem_in_words(std::string_view name, std::string_view skip, std::string_view other_skip,
                          std::span<const std::string> words);
// A piece, s run cut, that is no stop piece and equals a wanted word.
bool column_name_has_listed_word(std::string_view name, std::span<const std::string_view> wanted);
// Whether a number column is a plain figure rather than a total or a
// combination of the list's single-word columns (`single_word_columns`: the
// names without "_", each with its s run cut; `captured`: the filler words).
bool is_plain_number_column(std::string_view name, const core::json::Value& column, bool list_has_worked_out,
                            std::span<const std::string_view> captured,
                            std::span<const std::string> single_word_columns);

// ---- tests over one JSON object -----------------------------------------

// The entry's "key" has a piece of 4 bytes or more equal to a white-space
// word of the text, both with their s runs cut.
bool key_has_word(const core::json::Value& entry, std::string_view text);
bool column_holds_date(const core::json::Value& column);
bool is_not_state_column(const core::json::Value& column);
// {snake_key(name), holds or "text"}; none without a usable name.
std::optional<ColumnSpec> column_spec_from_json(const core::json::Value& column);

// ---- counting and simple name tests -------------------------------------

// How many names stand in the text as " <spaced name>" (first_published also
// through " year"); each name counts once.
std::size_t count_columns_named_in_text(std::span<const std::string> names, std::string_view text);
// 2 absent; 1 for a name that says who or which day; else 0.
std::uint8_t is_who_or_day_column(std::optional<std::string_view> name);

// ---- date-column tests ----------------------------------------------------

bool is_date_column_of_part(std::string_view name, const core::WidgetNode& part, std::span<const std::string> skip);
bool is_date_column_for_filter(std::string_view name, const core::WidgetNode& part, std::span<const std::string> skip);
// True exactly when the row-rules prompt shows the column as a date.
bool is_date_column_for_rules(std::string_view name, std::span<const std::string> number_columns,
                              std::span<const std::string> tick_columns, std::span<const std::string> photo_columns,
                              std::span<const std::string> date_columns);

}  // namespace quorvel::builder
