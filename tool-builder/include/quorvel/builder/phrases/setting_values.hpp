#pragma once
// A setting's value read from the plain text of the model's answer, by the
// kind of value the setting takes (refused when the text does not fit), the
// note that tells the person what changed, and a figure's title that names
// its new figure ("Total spent" becoming "Average spent").

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// The JSON value the text gives for the setting ("text", "date", "time",
// "words", "number", "yes_no", "choice" or "column"), or none when it does
// not fit the kind or the setting's limits. `columns` are the columns a
// "column" setting may name.
std::optional<core::json::Value> parse_setting_value(const library::PartOption& option, std::string_view text,
                                                     std::span<const ColumnSpec> columns);

// "“Timer”: Count down from is now 10 minutes." (or "… is on." / "… is off.").
std::string setting_change_note(std::string_view part_title, const library::PartOption& option,
                                const core::json::Value& value);

// The title with the old figure's word ("total", "sum"; "most", "top" …)
// replaced by the new figure's ("Average", "Number of" …), as a whole word;
// unchanged when none stands.
std::string aggregate_from_words(std::string_view title, std::string_view old_figure, std::string_view new_figure);

// The day "date" settings count from: today's local date, or the day a test
// fixes (none puts the clock back).
void fix_setting_today(std::optional<std::chrono::year_month_day> day);

}  // namespace quorvel::builder
