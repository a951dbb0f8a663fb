#pragma once
// Small tests the rule recipes run on request words, column names and the
// model's worked-out column answers. None of them fails.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/builder/new_tools/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// True when one of the phrases stands in the text (a plain substring test,
// blanks included), the phrases tried in list order.
bool contains_any_phrase(std::span<const std::string_view> phrases, std::string_view text);
bool contains_any_phrase(std::initializer_list<std::string_view> phrases, std::string_view text);

// True when a column of exactly that name holds exactly "money", or when one
// of the name's "_" pieces is exactly "price", "cost" or "fee".
bool column_is_money(std::span<const ColumnSpec> columns, std::string_view name);

// The stem of a JSON text: its snake key, "ies" cut from the end as often as
// it repeats, then every trailing "s", then every trailing "y"; none for a
// value that is not a text or a stem shorter than 3 bytes.
std::optional<std::string> option_stem(const core::json::Value& value);

// Whether an element of a worked-out column answer's "then" array is a
// further operand: a text, not "none", unlike the answer's "a" and "b" (an
// "a" or "b" that is no text counts as the empty text), and either "a fixed
// number" or one of the offered number columns.
bool is_extra_then_operand(const core::json::Value& answer, std::span<const std::string> number_columns,
                           const core::json::Value& element);

}  // namespace quorvel::builder
