/*
 * Collects texts and keys from JSON arrays, changing them on the way where needed: to snake case,
 * with spaces for underscores, or clipped in length. Elements that yield no text are passed over,
 * and repeats are kept. The worked-out keys and option stems come from next_ functions that resume
 * at the caller's cursor, each with a collector that runs it to the end from a fresh one.
 */
#include "quorvel/builder/collections/json_strings.hpp"

#include <algorithm>

#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

std::vector<std::string> collect_json_strings_flat(const json::Value& object, std::string_view key) {
  return collect_json_strings(json_member(object, key));
}

std::vector<std::string> snake_keys_of_named_objects(const json::Value& array) {
  std::vector<std::string> keys;
  for (const json::Value& element : json_array_elements(array)) {
    const json::Value& name = json_member(element, "name");
    if (name.is_string()) keys.push_back(library::snake_key(name.get_ref<const std::string&>()));
  }
  return keys;
}

std::vector<std::string> words_texts_spaced(const json::Value& array) {
  std::vector<std::string> texts;
  for (const json::Value& element : json_array_elements(array)) {
    const json::Value& words = json_member(element, "words");
    if (!words.is_string()) continue;
    std::string text = words.get<std::string>();
    // The replacement works on a copy, so the JSON keeps its underscores.
    std::replace(text.begin(), text.end(), '_', ' ');
    texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<std::string> collect_clipped_texts(const json::Value& array, std::size_t limit) {
  constexpr std::size_t kClipChars = 200;
  std::vector<std::string> texts;
  for (const json::Value& element : json_array_elements(array)) {
    // The limit counts texts kept, not elements read: with a limit of 2, [4, "a", "b", "c"] gives
    // a and b. A limit of 0 stops before the first element.
    if (texts.size() >= limit) break;
    if (!element.is_string()) continue;
    std::string text = clip_chars(element.get_ref<const std::string&>(), kClipChars);
    if (!text.empty()) texts.push_back(std::move(text));
  }
  return texts;
}

// Walks the "worked_out" entries of one list after another and skips entries without a key text.
// Lists with no entries are passed in the same call, so nullopt comes only after the last list.
std::optional<std::string> next_worked_out_key(std::span<const BuilderList> lists, NestedCursor& cursor) {
  while (cursor.outer < lists.size()) {
    const auto entries = json_array_elements(json_member(lists[cursor.outer].spec, "worked_out"));
    while (cursor.inner < entries.size()) {
      if (auto key = json_key_text(entries[cursor.inner++])) return key;
    }
    ++cursor.outer;
    // The next list starts from its first entry; the old position would skip some of its entries.
    cursor.inner = 0;
  }
  return std::nullopt;
}

std::vector<std::string> collect_worked_out_keys(std::span<const BuilderList> lists) {
  std::vector<std::string> keys;
  NestedCursor cursor;
  while (auto key = next_worked_out_key(lists, cursor)) keys.push_back(std::move(*key));
  return keys;
}

std::optional<std::string> next_option_stem(const json::Value& array, Cursor& cursor) {
  const auto elements = json_array_elements(array);
  while (cursor < elements.size()) {
    if (auto stem = option_stem(elements[cursor++])) return stem;
  }
  return std::nullopt;
}

std::vector<std::string> collect_option_stems(const json::Value& array) {
  std::vector<std::string> stems;
  Cursor cursor = 0;
  while (auto stem = next_option_stem(array, cursor)) stems.push_back(std::move(*stem));
  return stems;
}

}  // namespace quorvel::builder
