#pragma once
// Counts and finds over a tool's parts, lists and requested changes. None of
// them changes its input.

#include <cstddef>
#include <span>
#include <string_view>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The parts whose widget_type is exactly "data.grid".
std::size_t count_grids(std::span<const core::WidgetNode> parts);

// The values that are objects whose "change" is the text "add_column".
std::size_t count_add_column_changes(std::span<const core::json::Value> changes);

// From `position` on, the first "data.grid" part bound to `key` (byte for
// byte); `position` moves past the part given, so the next call finds the
// next one. None at the end.
const core::WidgetNode* next_grid_for_list(std::span<const core::WidgetNode> parts, std::size_t& position,
                                           std::string_view key);

// How many parts from `position` on are "text.heading" or "text.banner"
// before the first part of another kind; 0 when the position is spent.
std::size_t leading_heading_count(std::span<const core::WidgetNode> parts, std::size_t position = 0);

// The last list other than the one keyed `key` whose spec has a non-empty
// "date_columns" array; none when no list qualifies.
const BuilderList* last_other_list_with_dates(std::span<const BuilderList> lists, std::string_view key);

}  // namespace quorvel::builder
