#pragma once
// A setting's value written as plain text (as the part-settings decision
// gets it from the model) turned into the value stored, the note that tells
// the person what changed, and a figure's title when what it shows changes.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/builder/new_tools/builder_list.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// The value to store for the text, by the setting's `takes` ("text", "date",
// "time", "words", "number", "yes_no", "choice", "column"); none when the
// text does not fit the setting (its bounds, steps, choices, the kind of the
// column it names) or the setting takes anything else. Dates named in words
// count from today's local date.
std::optional<core::json::Value> parse_setting_value(const library::PartOption& option, std::string_view text,
                                                     std::span<const ColumnSpec> columns);

// "“{title}”: {Name} is on." for true, "... is off." for false, otherwise
// "“{title}”: {Name} is now {value}{ unit}." with the value's display text;
// Name is the setting's name trimmed, its first letter upper-cased.
std::string setting_change_note(std::string_view title, const library::PartOption& option,
                                const core::json::Value& value);

// The title with the first word of the old figure ("total": total, sum;
// "count": number of, count of, how many; "lowest": lowest, least, smallest;
// "highest": highest, most, biggest, largest, top; "average": average, mean)
// that stands in it as a whole word replaced by the new figure's heading
// ("Highest", "Average", "Lowest", "Number of", else "Total"; lower-cased
// unless it begins the title). Unchanged when no such word stands in it.
std::string aggregate_from_words(std::string_view title, std::string_view old_figure, std::string_view new_figure);

}  // namespace quorvel::builder
