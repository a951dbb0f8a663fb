#pragma once
// Three readers of the word and phrase layers under the names the wiring
// steps know them by. Each is the owning layer's one implementation.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/colour_stage.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/settle_props.hpp"

namespace quorvel::builder {

// The coloured stages a timer turns through, read from the request's words.
inline std::vector<ColourStage> colour_stages_from_words(std::string_view words) {
  return tone_for_colour_word(words);
}

// {"list", "column"} of the other list whose first column is the unit column.
inline std::optional<core::json::Value> list_columns_json(std::optional<std::string_view> unit,
                                                          std::span<const ListFirstColumn> others) {
  return list_column_json_for_word(unit, others);
}

// Whether the part's title asks to show only some rows.
inline bool asks_to_filter_rows(const core::WidgetNode& part) { return title_starts_with_filter_phrase(part); }

}  // namespace quorvel::builder
