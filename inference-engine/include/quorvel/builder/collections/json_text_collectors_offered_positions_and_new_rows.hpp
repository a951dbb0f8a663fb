#pragma once
// Collectors over JSON objects and arrays: an object's keys, the rows a mini
// app's state update adds and the nouns suggested for an icon's picture.
// None of them fails.

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The keys of `value` when it is an object, in its order (ascending byte
// order); any other value gives an empty list.
std::vector<std::string> object_keys_copied(const core::json::Value& value);

// The same, under the name the state update uses.
inline std::vector<std::string> json_object_keys(const core::json::Value& object) {
  return object_keys_copied(object);
}

// For each element of `new_items` that is an object, in order, a copy whose
// `id` is "row-" and 8 fresh random hexadecimal digits (replacing any), and
// whose `date`, when present and null or a text that trimmed and lower-cased
// is empty, "now", "today" or "unknown", is `date`. Other elements give
// nothing; a value that is not an array gives an empty list.
std::vector<core::json::Value> rows_from_new_items(const core::json::Value& new_items, std::string_view date);

// The text elements of `array`, each trimmed and lower-cased, kept when the
// result is 1 to 23 bytes long (measured after lower-casing); other elements
// are skipped, order and repeats stay. A value that is not an array gives an
// empty list.
std::vector<std::string> icon_words_from_json(const core::json::Value& array);

}  // namespace quorvel::builder
