#pragma once
// Whether a new column of a list is typed by hand or worked out, for each
// row, from the rows of a second list that belong to it (each visit to one
// place, each weighing to one animal): the model's answer
// ("column_from_other_list") checked against the second table.

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The "column_from_other_list" instructions, sent whole.
std::string_view column_from_other_list_prompt();

// The worked-out entry {"key", "op": "from_list", "list", "by", "name",
// "take", and "column" / "date" as the take needs} that the caller adds to
// the first list's table parts; none when the column is typed, the second
// table's link lacks "by" or "from_column" (no request), or the answer does
// not fit the second table. Never fails.
boost::asio::awaitable<std::optional<core::json::Value>> plan_rollup_column(ModelAccess& engine,
                                                                            std::string_view request,
                                                                            std::string_view column_key,
                                                                            const core::WidgetNode& first_table,
                                                                            const core::WidgetNode& second_table);

}  // namespace quorvel::builder
