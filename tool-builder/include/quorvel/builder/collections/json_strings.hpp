#pragma once
// Collectors that turn one JSON array (or the lists of a tool) into a plain
// list of texts. Texts are copied byte for byte; elements of another kind are
// skipped; a value that is not an array gives an empty list; nothing fails.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The text elements of the member under `key` when that member is an array.
std::vector<std::string> collect_json_strings_flat(const core::json::Value& object, std::string_view key);
// snake_key of each object's text "name" (an empty key stays).
std::vector<std::string> snake_keys_of_named_objects(const core::json::Value& array);
// Each object's text "words" with every "_" a space.
std::vector<std::string> words_texts_spaced(const core::json::Value& array);
// At most `limit` texts, each through clip_chars with 200 characters; a text
// that clips to nothing is dropped and does not count.
std::vector<std::string> collect_clipped_texts(const core::json::Value& array, std::size_t limit);
// The text "key" of each entry of each list's spec "worked_out", list after
// list.
std::vector<std::string> collect_worked_out_keys(std::span<const BuilderList> lists);
std::optional<std::string> next_worked_out_key(std::span<const BuilderList> lists, NestedCursor& cursor);
// option_stem of each element that has one.
std::vector<std::string> collect_option_stems(const core::json::Value& array);
std::optional<std::string> next_option_stem(const core::json::Value& array, Cursor& cursor);

}  // namespace quorvel::builder
