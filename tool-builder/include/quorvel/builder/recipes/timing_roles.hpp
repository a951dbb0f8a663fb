#pragma once
// The list a settle part settles and the columns a timer logs its runs into,
// chosen by the column names alone. Lists are walked from the last to the
// first, so of two fitting lists the later one wins.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The duration words the wiring pass hands to timing_column_roles.
inline constexpr std::array<std::string_view, 13> kDurationWords{
    "duration", "minutes", "mins",     "seconds",    "secs",     "hours", "length",
    "took",     "elapsed", "lap_time", "time_taken", "how_long", "time"};

// The latest list with an amount (a money or number column that is not
// worked out) and a column naming who paid; null when none has both.
const BuilderList* find_payer_column(std::span<const BuilderList> lists);

// Not a date or tick column, naming no allowance or limit, and equal to a
// duration word as a whole or by one of its "_" pieces.
bool is_duration_column(std::string_view column, std::span<const std::string> date_columns,
                        std::span<const std::string> tick_columns, std::span<const std::string_view> duration_words);

// The first column of the list, other than the duration column and the tick
// columns, one of whose "_" pieces is one of the words.
std::optional<std::string> first_column_with_word(const BuilderList& list, std::string_view duration_column,
                                                  std::span<const std::string> tick_columns,
                                                  std::span<const std::string_view> words);

// The timer's "log" object for the latest list with a duration column:
// "list", "duration", "unit" ("seconds", "minutes", "hours" or "clock") and,
// when found, "date", "start", "end", "gap", "number" and "by" (the first
// rows-of link shown in that list, whose from list is appended to
// `taken_lists`). None without such a list.
std::optional<core::json::Value> timing_column_roles(std::span<const BuilderList> lists,
                                                     std::span<const std::string_view> duration_words,
                                                     std::string_view request, std::span<const RowsOfLink> links,
                                                     std::vector<std::string>& taken_lists);

}  // namespace quorvel::builder
