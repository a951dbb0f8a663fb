/*
 * Gathers texts, values and positions from JSON arrays and objects into vectors, in the order of
 * the input and with repeats kept. Text collectors pass over elements that are not strings.
 * Several collectors just loop over a next_ function until it gives nullopt, with the cursor
 * carrying the position between calls; a NestedCursor does this for arrays inside an outer list.
 * Results made of string views borrow from the JSON they were read from, so that JSON must stay
 * alive and unchanged while they are used.
 */
#include "quorvel/builder/collections/json_collectors.hpp"

#include <algorithm>

#include "quorvel/builder/collections/recording_columns.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/plain_values.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

using kit::spaced;

// The test sees the stored string by reference, and a copy is made only for a text that passes.
template <class Keep>
std::vector<std::string> texts_where(const json::Value& array, Keep keep) {
  std::vector<std::string> out;
  for (const json::Value& element : json_array_elements(array))
    if (element.is_string() && keep(element.get_ref<const std::string&>())) out.push_back(element.get<std::string>());
  return out;
}

// A JSON number of a whole kind that is not negative (not a fraction, not a
// text).
bool is_whole_count(const json::Value& value) {
  // Numbers stored as unsigned are settled by the first test, so the signed read never meets one
  // too large for it. A signed 3 passes by the second test, while -1 and 3.0 are refused.
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

}  // namespace

std::vector<std::string> collect_json_strings_except_none(const json::Value& array) {
  std::vector<std::string> out;
  Cursor cursor = 0;
  while (auto text = next_json_string_except_none(array, cursor)) out.push_back(std::move(*text));
  return out;
}

std::vector<std::string_view> json_array_string_views(const json::Value& array) {
  std::vector<std::string_view> out;
  for (const json::Value& element : json_array_elements(array))
    if (element.is_string()) out.push_back(element.get_ref<const std::string&>());
  return out;
}

std::vector<std::string> json_strings_spaced(const json::Value& array) {
  std::vector<std::string> out;
  for (const json::Value& element : json_array_elements(array))
    if (element.is_string()) out.push_back(spaced(element.get<std::string>()));
  return out;
}

std::optional<std::string> next_action_into_words(const json::Value& actions, Cursor& cursor) {
  const auto elements = json_array_elements(actions);
  // Actions without a text "into" are skipped inside the loop, so nullopt means the end of the
  // array and not a gap in it.
  while (cursor < elements.size()) {
    const json::Value& into = json_member(elements[cursor++], "into");
    if (into.is_string()) return spaced(into.get<std::string>());
  }
  return std::nullopt;
}

std::vector<std::string> into_texts_spaced(const json::Value& actions) {
  std::vector<std::string> out;
  Cursor cursor = 0;
  while (auto text = next_action_into_words(actions, cursor)) out.push_back(std::move(*text));
  return out;
}

std::vector<std::string> recording_strings(const json::Value& array) {
  return texts_where(array, [](const std::string& text) { return underscore_split_next(text); });
}

// Elements with no plain text are dropped, so a position in the result need not match the position
// in the array.
std::vector<std::string> plain_texts_of_values(const json::Value& array) {
  std::vector<std::string> out;
  for (const json::Value& element : json_array_elements(array))
    if (auto text = value_as_plain_text(element)) out.push_back(std::move(*text));
  return out;
}

// The result follows the order of the keys, not that of the object. A key without a text leaves no
// gap, so the result alone does not tell which key a text came from.
std::vector<std::string> strings_under_keys(const json::Value& object, Keys keys) {
  std::vector<std::string> out;
  for (std::string_view key : keys) {
    const json::Value& value = json_member(object, key);
    if (value.is_string()) out.push_back(value.get<std::string>());
  }
  return out;
}

// The fields found come first, in key order, followed by a copy of each value in `more`; keys that
// yield no value are left out.
std::vector<json::Value> collect_json_field_clones(const json::Value& object, Keys keys,
                                                   std::span<const json::Value> more) {
  std::vector<json::Value> out;
  for (std::string_view key : keys)
    if (auto value = clone_json_field(object, key)) out.push_back(std::move(*value));
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

std::vector<std::string_view> column_object_names(const json::Value& array) {
  std::vector<std::string_view> out;
  for (const json::Value& element : json_array_elements(array)) {
    const json::Value& name = json_member(element, "name");
    if (name.is_string()) out.push_back(name.get_ref<const std::string&>());
  }
  return out;
}

// The outer cursor counts keys and the inner one counts elements under the current key. For keys
// a, b over {"a": ["x", 3], "b": ["y"]}, the first call returns x and leaves 0/1; the second skips
// the 3, moves on to 1/0, returns y and leaves 1/1.
std::optional<std::string> next_list_spec_string_under_key(const json::Value& spec, Keys keys, NestedCursor& cursor) {
  while (cursor.outer < keys.size()) {
    const auto elements = json_array_elements(json_member(spec, keys[cursor.outer]));
    while (cursor.inner < elements.size()) {
      const json::Value& element = elements[cursor.inner++];
      if (element.is_string()) return element.get<std::string>();
    }
    ++cursor.outer;
    // The inner position belongs to the array just finished. Kept for the next key, it would skip
    // that many of its first elements.
    cursor.inner = 0;
  }
  return std::nullopt;
}

std::vector<std::string> list_spec_strings_under_keys(const json::Value& spec, Keys keys) {
  std::vector<std::string> out;
  NestedCursor cursor;
  while (auto text = next_list_spec_string_under_key(spec, keys, cursor)) out.push_back(std::move(*text));
  return out;
}

std::vector<json::Value> first_values_copied(std::span<const json::Value> values, std::size_t limit) {
  // The smaller of the two counts keeps the end iterator inside the span: a limit of 5 over 3
  // values copies 3.
  return std::vector<json::Value>(values.begin(),
                                  values.begin() + static_cast<std::ptrdiff_t>(std::min(limit, values.size())));
}

std::optional<json::Value> next_row_button_action(const json::Value& row_buttons, NestedCursor& cursor) {
  const auto entries = json_array_elements(row_buttons);
  while (cursor.outer < entries.size()) {
    const auto actions = json_array_elements(json_member(entries[cursor.outer], "actions"));
    // Actions of any kind are accepted, so a plain test is enough where a search would need a
    // loop. After a button's last action the outer cursor still points at that button, and the
    // next call moves on.
    if (cursor.inner < actions.size()) return actions[cursor.inner++];
    ++cursor.outer;
    cursor.inner = 0;
  }
  return std::nullopt;
}

std::vector<json::Value> row_button_actions(const json::Value& row_buttons) {
  std::vector<json::Value> out;
  NestedCursor cursor;
  while (auto action = next_row_button_action(row_buttons, cursor)) out.push_back(std::move(*action));
  return out;
}

// The bound itself is excluded, and so is 0. A bound of 3 over [0, 1, 2, 3, "1"] gives $_OUTPUT_1
// and $_OUTPUT_2; a bound of 0 or 1 gives nothing.
std::vector<std::string> output_refs_for_indices(const json::Value& depends_on, std::uint64_t bound) {
  std::vector<std::string> out;
  for (const json::Value& element : json_array_elements(depends_on)) {
    // Has to come before the unsigned read below, which is meant only for whole numbers that are
    // not negative.
    if (!is_whole_count(element)) continue;
    const std::uint64_t n = element.get<std::uint64_t>();
    if (n >= 1 && n < bound) out.push_back("$_OUTPUT_" + std::to_string(n));
  }
  return out;
}

std::vector<json::Value> column_descriptions_json(std::span<const std::string> names, std::string_view leave_out,
                                                  const TableKinds& kinds) {
  std::vector<json::Value> out;
  Cursor cursor = 0;
  while (auto record = next_column_record(names, leave_out, kinds, cursor)) out.push_back(std::move(*record));
  return out;
}

// The results are positions in the whole span, not offsets from `start`, and a start at or past
// the end gives an empty list.
std::vector<std::size_t> filter_equal_to_next_parsed(std::span<const PartsSnapshot> snapshots, std::size_t start,
                                                     std::span<const core::WidgetNode> parts, std::size_t count) {
  std::vector<std::size_t> out;
  for (std::size_t i = start; i < snapshots.size(); ++i)
    if (equals_next_parsed_entry(snapshots[i], i, snapshots, parts, count)) out.push_back(i);
  return out;
}

}  // namespace quorvel::builder
