#pragma once
// The columns of a list with their kinds, as the table part that shows the
// list holds them.

#include <span>
#include <string_view>
#include <vector>

#include "quorvel/builder/new_tools/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// The columns of the first data.grid part bound to the list whose props
// hold "columns", each with its kind by that part's kind lists ("number",
// "date", "tick", "photo", else "text"); empty when there is no such part.
std::vector<ColumnSpec> columns_of_kind(std::span<const core::WidgetNode> parts, std::string_view list_key);

}  // namespace quorvel::builder
