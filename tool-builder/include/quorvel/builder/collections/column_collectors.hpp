#pragma once
// Collectors that project and filter a list's columns: column objects of a
// spec or a model answer, {name, holds} pairs, and bare column names. Each
// keeps the columns in their given order (repeats stay) and applies one test,
// its own or one of the words layer's column tests. Texts compare exactly.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

using Names = std::span<const std::string>;

// snake_key of each object's text "name" (no text: the empty name); empty
// keys dropped.
std::vector<std::string> snake_keys_nonempty(const core::json::Value& columns);
// Copies of the objects whose (object, key) is_plain_number_column accepts;
// `keys` is parallel to the objects.
std::vector<core::json::Value> filter_plain_number_columns(const core::json::Value& columns, Names keys,
                                                           bool list_has_worked_out,
                                                           std::span<const std::string_view> captured,
                                                           Names single_word_columns);
// Copies of the objects is_not_state_column accepts.
std::vector<core::json::Value> filter_non_state_columns(const core::json::Value& columns);
// {name, "number" when among `number_columns`, else "text"} per text element.
std::vector<ColumnSpec> columns_from_names(const core::json::Value& names, Names number_columns);
// The columns whose holds is exactly "money".
std::vector<const ColumnSpec*> money_column_refs(std::span<const ColumnSpec> columns);
// The "money" or "number" columns whose name has one of the wanted words.
std::vector<const ColumnSpec*> filter_columns_with_listed_word(std::span<const ColumnSpec> columns,
                                                               std::span<const std::string_view> wanted);
// (name, "date_columns" for a date name, else "") per text element.
std::vector<std::pair<std::string, std::string>> names_with_date_list_key(const core::json::Value& names);
// The names holding none of "photo", "picture" and "image".
std::vector<std::string_view> non_picture_columns(Names names);
// After the first `skip` names, those column_chosen_or_named accepts.
std::vector<std::string_view> filter_columns_chosen_or_named(Names names, std::size_t skip, Names chosen,
                                                             std::string_view prepared);
std::vector<std::string_view> texts_in_list(Names texts, Names listed);
std::vector<std::string_view> texts_in_neither_list(Names names, Names first, Names second);
// The names other than `value` (when it is a text) and in no entry of `listed`.
std::vector<std::string_view> texts_other_than_value_not_in_list(Names names, const core::json::Value& value,
                                                                 Names listed);
// A copy of each row's cell at `column`, rows without it and empty cells
// passed over.
std::vector<std::string> cells_at_column(std::span<const std::vector<std::string>> rows, std::size_t column);

}  // namespace quorvel::builder
