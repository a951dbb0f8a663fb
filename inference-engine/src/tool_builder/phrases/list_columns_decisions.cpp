/*
 * Gives the columns of a list from the first data.grid that is bound to its key and has columns,
 * sorted by kind; without such a grid the result is empty.
 */
#include "quorvel/builder/phrases/list_columns_decisions.hpp"

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/words/column_roles.hpp"

namespace quorvel::builder {

std::vector<ColumnSpec> columns_of_kind(std::span<const core::WidgetNode> parts, std::string_view list_key) {
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid" || part.binding_key != list_key) continue;
    // A grid without columns is passed over, so a later one with the same key can answer.
    if (!part.props.is_object() || !part.props.contains("columns")) continue;
    const auto texts = [&](std::string_view key) { return collect_json_strings_flat(part.props, key); };
    return columns_by_kind(texts("columns"), texts("number_columns"), texts("date_columns"), texts("tick_columns"),
                           texts("photo_columns"));
  }
  return {};
}

}  // namespace quorvel::builder
