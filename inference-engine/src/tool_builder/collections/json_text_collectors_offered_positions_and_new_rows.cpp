/*
 * Turns JSON values into plain lists: the keys of an object, table rows made from new items, and
 * short lower-case icon words.
 */
#include "quorvel/builder/collections/json_text_collectors_offered_positions_and_new_rows.hpp"

#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"

namespace quorvel::builder {

namespace {

// A date the model left for the program to fill in.
bool is_placeholder_date(const core::json::Value& date) {
  // Null and blank text count as placeholders, and so does " Today ", since case and outer space
  // are ignored. A number does not.
  if (date.is_null()) return true;
  if (!date.is_string()) return false;
  const std::string lower = core::unicode::to_lower(core::unicode::trim(date.get_ref<const std::string&>()));
  return lower.empty() || lower == "now" || lower == "today" || lower == "unknown";
}

}  // namespace

std::vector<std::string> object_keys_copied(const core::json::Value& value) {
  std::vector<std::string> keys;
  if (!value.is_object()) return keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  return keys;
}

std::vector<core::json::Value> rows_from_new_items(const core::json::Value& new_items, std::string_view date) {
  std::vector<core::json::Value> rows;
  if (!new_items.is_array()) return rows;
  for (const auto& item : new_items) {
    if (!item.is_object()) continue;
    core::json::Value row = item;
    // Replaces an id the item came with, using the first eight characters of a fresh UUID.
    row["id"] = "row-" + core::new_uuid_v4().substr(0, 8);
    // A placeholder is filled in, but an item without a "date" key gets none, and a real date is
    // kept.
    if (const auto found = row.find("date"); found != row.end() && is_placeholder_date(*found))
      *found = std::string(date);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> icon_words_from_json(const core::json::Value& array) {
  // Counted in bytes after trimming, so accented letters use up more of it. A longer word is
  // dropped, not cut.
  constexpr std::size_t kMaxWordBytes = 23;
  std::vector<std::string> words;
  if (!array.is_array()) return words;
  for (const core::json::Value& element : array) {
    if (!element.is_string()) continue;
    std::string word = core::unicode::to_lower(core::unicode::trim(element.get_ref<const std::string&>()));
    if (!word.empty() && word.size() <= kMaxWordBytes) words.push_back(std::move(word));
  }
  return words;
}

}  // namespace quorvel::builder
