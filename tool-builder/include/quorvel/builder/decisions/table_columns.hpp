#pragma once
// The columns of one table of a tool, asked of the model from what the tool
// is for and what the person wrote about the table.

#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"

namespace quorvel::builder {

// The "table_columns" instructions, sent whole.
std::string_view table_columns_prompt();

// The answer's columns, in its order: objects {"holds": one of the column
// kinds, "name": the name made a snake key (at most 28 characters)}; entries
// that are not such objects are left out. None for blank table words (no
// request), a failed request, or an answer without a fitting "columns" list
// (more than 10 is not one). Callers read them with parse_column_specs and
// apply their own rules for fewer than two. Never fails.
boost::asio::awaitable<std::optional<std::vector<core::json::Value>>> name_table_columns(ModelAccess& engine,
                                                                                         std::string_view about,
                                                                                         std::string_view table_words);

}  // namespace quorvel::builder
