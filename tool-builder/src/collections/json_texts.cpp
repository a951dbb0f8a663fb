/*
 * Reads texts, keys and positions out of JSON supplied to the builder, and makes table rows from
 * new items. Texts are trimmed, lowered or filtered where the collector calls for it, and elements
 * of the wrong kind are passed over rather than reported. Several results are views, pointers or
 * positions that refer back to the input, so they are good only while it stays unchanged. Rows are
 * the exception: each is a full copy that gets its own id and, where needed, a date.
 */
#include "quorvel/builder/collections/json_texts.hpp"

#include "quorvel/builder/collections/json_collectors.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// A date the model left for the program to fill in.
bool is_placeholder_date(const json::Value& date) {
  // Null counts as a date to fill in, but other kinds that are not text, such as a number, are
  // left as they are. Case and outer spaces do not matter, so " Today " counts too.
  if (date.is_null()) return true;
  if (!date.is_string()) return false;
  const std::string lower = unicode::to_lower(unicode::trim(date.get_ref<const std::string&>()));
  return lower.empty() || lower == "now" || lower == "today" || lower == "unknown";
}

// The caller must have checked that the value is a string, because get_ref demands one.
std::string lowered_trimmed(const json::Value& text) {
  return unicode::to_lower(unicode::trim(text.get_ref<const std::string&>()));
}

}  // namespace

std::vector<std::string_view> collect_json_str_refs(const json::Value& array) {
  return json_array_string_views(array);
}

std::vector<std::string> collect_trimmed_json_strings(const json::Value& array) {
  std::vector<std::string> out;
  for (const json::Value& element : json_array_elements(array)) {
    if (!element.is_string()) continue;
    const std::string_view trimmed = unicode::trim(element.get_ref<const std::string&>());
    // The trimmed view points into the JSON string, and emplace_back makes the owned copy that is
    // returned.
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::vector<std::string> icon_words_from_json(const json::Value& array) {
  // The limit is in bytes, not characters: twelve letters of two bytes each make 24 and are
  // refused.
  constexpr std::size_t kMaxWordBytes = 23;
  std::vector<std::string> out;
  for (const json::Value& element : json_array_elements(array)) {
    if (!element.is_string()) continue;
    std::string word = lowered_trimmed(element);
    if (!word.empty() && word.size() <= kMaxWordBytes) out.push_back(std::move(word));
  }
  return out;
}

std::vector<std::string> search_words_from_json(const json::Value& array, std::size_t limit) {
  std::vector<std::string> out;
  for (const json::Value& element : json_array_elements(array)) {
    // Only accepted words count towards the limit, so refused ones do not use up places.
    if (out.size() >= limit) break;
    if (!element.is_string()) continue;
    std::string word = lowered_trimmed(element);
    if (is_clean_search_word(word)) out.push_back(std::move(word));
  }
  return out;
}

std::vector<std::string_view> object_key_texts(const json::Value& array) {
  std::vector<std::string_view> out;
  for (const json::Value& element : json_array_elements(array)) {
    const json::Value& key = json_member(element, "key");
    if (key.is_string()) out.push_back(key.get_ref<const std::string&>());
  }
  return out;
}

std::vector<std::string_view> json_strings_not_in_list(const json::Value& array, Names listed) {
  const detail::TextSet set(listed);
  std::vector<std::string_view> out;
  for (std::string_view text : json_array_string_views(array))
    if (!set.contains(text)) out.push_back(text);
  return out;
}

std::vector<std::string> object_keys_copied(const json::Value& value) {
  std::vector<std::string> keys;
  // Anything but an object gives an empty list, so an array's positions never turn up as keys.
  if (!value.is_object()) return keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  return keys;
}

std::vector<std::string_view> collect_object_string_values(const json::Value& object) {
  std::vector<std::string_view> out;
  if (!object.is_object()) return out;
  for (const auto& [key, member] : object.items())
    if (member.is_string()) out.push_back(member.get_ref<const std::string&>());
  return out;
}

// Gives one position for each answer that is offered, in the order of the answers. With a, b, a
// offered, the answers [a, c, b] give 0 and 1: c is dropped, and the break stops a at its first
// match. A repeated answer repeats its position.
std::vector<std::size_t> offered_positions_of_answers(const json::Value& answers, Names offered) {
  std::vector<std::size_t> out;
  for (std::string_view answer : json_array_string_views(answers))
    for (std::size_t i = 0; i < offered.size(); ++i)
      if (offered[i] == answer) {
        out.push_back(i);
        break;
      }
  return out;
}

std::vector<std::size_t> filter_keys_with_word(const json::Value& entries, std::string_view words) {
  std::vector<std::size_t> out;
  const auto elements = json_array_elements(entries);
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (key_has_word(elements[i], words)) out.push_back(i);
  return out;
}

// The pointers lead into `then`, which must outlive the result.
std::vector<const json::Value*> filter_extra_then_operands(const json::Value& then, const json::Value& answer,
                                                           Names number_columns) {
  std::vector<const json::Value*> out;
  for (const json::Value& element : json_array_elements(then))
    if (is_extra_then_operand(answer, number_columns, element)) out.push_back(&element);
  return out;
}

std::optional<json::Value> next_new_item_row(const json::Value& items, std::string_view date, Cursor& cursor) {
  const auto elements = json_array_elements(items);
  while (cursor < elements.size()) {
    const json::Value& item = elements[cursor++];
    if (!item.is_object()) continue;
    // The row is a copy, so setting the id and the date leaves `items` untouched.
    json::Value row = item;
    // Takes the first 8 characters of a fresh UUID, and replaces any id the item brought with it.
    row["id"] = "row-" + core::new_uuid_v4().substr(0, 8);
    // Only a "date" member that is present can be filled in. An item without one gets no date, and
    // a real date is kept.
    if (const auto found = row.find("date"); found != row.end() && is_placeholder_date(*found))
      *found = std::string(date);
    return row;
  }
  return std::nullopt;
}

std::vector<json::Value> rows_from_new_items(const json::Value& items, std::string_view date) {
  std::vector<json::Value> rows;
  Cursor cursor = 0;
  while (auto row = next_new_item_row(items, date, cursor)) rows.push_back(std::move(*row));
  return rows;
}

}  // namespace quorvel::builder
