#pragma once
// Props of the parts that write rows into one of the tool's lists (a marked
// picture, an event log, a clock): for the first list whose columns fit, a
// JSON object naming the list and the columns to write; none when no list
// fits. Members marked "?" are left out when no column was found for them.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 10> kEventKindFragments{"type",     "kind", "what",  "which", "sighting",
                                                                      "category", "sort", "thing", "event", "button"};
inline constexpr std::array<std::string_view, 3> kTimePieces{"at", "time", "when"};
inline constexpr std::array<std::string_view, 2> kDatePieces{"date", "day"};

// {"list", "value_column", "name_column"?, "date_column"?}: the value column
// is the first number column holding the first wanted word that hits.
std::optional<core::json::Value> marked_picture_props_json(std::span<const std::string_view> wanted,
                                                           std::span<const BuilderList> lists);
// {"list", "kind", "date"?, "time"?}; the time column may be a date column.
std::optional<core::json::Value> event_log_props_json(std::span<const BuilderList> lists);
// {"list", "date"?, "time"?}; the time column is never a date column.
std::optional<core::json::Value> date_time_props_json(std::span<const BuilderList> lists);

}  // namespace quorvel::builder
