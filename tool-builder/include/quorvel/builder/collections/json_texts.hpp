#pragma once
// Collectors that read texts, keys, positions and rows out of model answers,
// part props and list specs. Elements are visited in array order (object
// members in key order) and kept in that order; a value of another kind is
// passed over; a missing array gives an empty list. Views point into the
// caller's JSON.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

using Names = std::span<const std::string>;

// Every text element (the same as json_array_string_views).
std::vector<std::string_view> collect_json_str_refs(const core::json::Value& array);
// Every text element trimmed; those that are then empty dropped.
std::vector<std::string> collect_trimmed_json_strings(const core::json::Value& array);
// Every text element trimmed and lower-cased, kept at 1 to 23 bytes.
std::vector<std::string> icon_words_from_json(const core::json::Value& array);
// Every text element trimmed and lower-cased, kept when is_clean_search_word
// accepts it, at most `limit`.
std::vector<std::string> search_words_from_json(const core::json::Value& array, std::size_t limit);
// The text "key" of each object.
std::vector<std::string_view> object_key_texts(const core::json::Value& array);
// The text elements equal to no entry of `listed`.
std::vector<std::string_view> json_strings_not_in_list(const core::json::Value& array, Names listed);
// The keys of an object, in key order; anything else gives none.
std::vector<std::string> object_keys_copied(const core::json::Value& value);
// The text values of an object's members, in key order.
std::vector<std::string_view> collect_object_string_values(const core::json::Value& object);
// For each text element, the position of the first offered text equal to it.
std::vector<std::size_t> offered_positions_of_answers(const core::json::Value& answers, Names offered);
// The positions (over all elements) of the entries key_has_word accepts.
std::vector<std::size_t> filter_keys_with_word(const core::json::Value& entries, std::string_view words);
// The elements is_extra_then_operand accepts.
std::vector<const core::json::Value*> filter_extra_then_operands(const core::json::Value& then,
                                                                 const core::json::Value& answer, Names number_columns);
// The next object of `items` as a row: copied, "id" set to "row-" and the
// first 8 hexadecimal digits of a fresh random UUID, and a "date" that is
// null or a text that, trimmed and lower-cased, is empty, "now", "today" or
// "unknown" replaced by `date`.
std::optional<core::json::Value> next_new_item_row(const core::json::Value& items, std::string_view date,
                                                   Cursor& cursor);
std::vector<core::json::Value> rows_from_new_items(const core::json::Value& items, std::string_view date);

}  // namespace quorvel::builder
