#pragma once
// Which column a part that puts its rows into groups (a bar or ring chart, a
// table of totals) groups them by, when its title names none: asked of the
// model ("group_column") among the columns of its list that hold words, so
// that "how many wins each player has" counts the winners, not the games in
// the list's first text column.

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// The "group_column" instructions, sent whole.
std::string_view group_column_prompt();

// For each unlocked part among `parts` (or among those of `part_ids`) of a
// kind that groups its rows, grouped by a column (no period) that its title's
// words do not name, over a list whose table has two or more columns that
// hold words: the model's pick among those columns becomes its "fields"
// "group". No request for any other part; a failed request or an answer
// outside the columns leaves the part as it was. Never fails.
boost::asio::awaitable<void> choose_group_columns(ModelAccess& engine, std::string_view request,
                                                  std::vector<core::WidgetNode>& parts,
                                                  std::optional<std::span<const std::string>> part_ids,
                                                  const std::atomic<bool>& stop);

}  // namespace quorvel::builder
