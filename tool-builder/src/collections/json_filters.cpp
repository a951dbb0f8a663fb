/*
 * Removes values from JSON vectors in place by rules on their texts and members, and reads or
 * joins values spread over a chain of segments. The removers differ only in the predicate they
 * hand to remove_values, where true means the value goes. Removing neighbouring repeats has its
 * own pass, because that choice depends on the last value kept. The chain helpers append to the
 * caller's vector without clearing it, or return pointers into the segments.
 */
#include "quorvel/builder/collections/json_filters.hpp"

#include <algorithm>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "collections/in_place.hpp"
#include "collections/text_set.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

using Values = std::vector<json::Value>;

bool members_equal(const json::Value& a, const json::Value& b, std::string_view key) {
  return json::json_equal(json_member(a, key), json_member(b, key));
}

// The predicate says what to drop, the opposite sense of the `keep` tests used elsewhere.
template <class Goes>
void remove_values(Values& values, Goes goes) {
  detail::remove_in_order(values, goes);
}

}  // namespace

void remove_json_text_from_array(Values& values, std::string_view text) {
  remove_values(values, [&](const json::Value& v) { return kit::is_text(v, text); });
}

void remove_json_texts_in_list(Values& values, std::span<const std::string> texts) {
  // An empty list can match nothing, so neither the set nor the pass is needed.
  if (texts.empty()) return;
  const detail::TextSet set(texts);
  remove_values(values,
                [&](const json::Value& v) { return v.is_string() && set.contains(v.get_ref<const std::string&>()); });
}

void remove_money_column_names(Values& values, std::span<const ColumnSpec> columns) {
  remove_values(values, [&](const json::Value& v) {
    return v.is_string() && column_is_money(columns, v.get_ref<const std::string&>());
  });
}

void dedupe_consecutive_json_values(Values& values) {
  // Each value is compared with the last one kept, so a run shrinks to its
  // first value.
  std::size_t kept = 0;
  // Traced on [1, 1, 2, 1]: the second 1 is skipped, 2 moves to slot 1, the last 1 moves to slot
  // 2, and the tail from slot 3 is erased. The last 1 stays because only neighbours are compared.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (kept > 0 && json::json_equal(values[kept - 1], values[i])) continue;
    // Until the first drop both positions are equal, and the test avoids moving a value onto
    // itself.
    if (kept != i) values[kept] = std::move(values[i]);
    ++kept;
  }
  values.erase(values.begin() + static_cast<std::ptrdiff_t>(kept), values.end());
}

void remove_objects_with_key(Values& objects, std::string_view key) {
  remove_values(objects, [&](const json::Value& o) { return kit::is_text(o, "key", key); });
}

void remove_objects_with_same_key(Values& objects, const json::Value& given) {
  // The key is copied, so it stays the same during the removal even if `given` is one of the
  // objects being moved about.
  const json::Value key = json_member(given, "key");
  remove_values(objects, [&](const json::Value& o) { return json::json_equal(json_member(o, "key"), key); });
}

// An entry goes if it is the column itself or lists it under "of": removing price also drops a
// total with "of" [price, qty]. It is a single pass by this one name, so an entry that in turn
// names total stays.
void remove_entries_of_column(Values& entries, std::string_view column) {
  remove_values(entries, [&](const json::Value& entry) {
    if (kit::is_text(entry, "key", column)) return true;
    const auto of = json_array_elements(json_member(entry, "of"));
    return std::any_of(of.begin(), of.end(), [&](const json::Value& v) { return kit::is_text(v, column); });
  });
}

void remove_objects_column_equals(Values& objects, std::string_view column) {
  remove_values(objects, [&](const json::Value& o) { return kit::is_text(o, "column", column); });
}

void remove_objects_column_is_text(Values& objects, std::string_view column) {
  remove_objects_column_equals(objects, column);
}

// Both members must agree with the same other object. Sharing "column" with one and "when" with
// another is not enough to be removed.
void remove_objects_sharing_column_and_when(Values& objects, std::span<const json::Value> others) {
  if (others.empty()) return;
  remove_values(objects, [&](const json::Value& o) {
    return std::any_of(others.begin(), others.end(), [&](const json::Value& other) {
      return members_equal(o, other, "column") && members_equal(o, other, "when");
    });
  });
}

void remove_reveal_actions(Values& actions) {
  remove_values(actions, [](const json::Value& a) { return kit::is_text(a, "do", "reveal"); });
}

// Actions other than reveal stay. Without parts every reveal goes; with exactly one list, any card
// at all is enough and the action's own "list" is not consulted. Otherwise some card must be bound
// to the list that the action names.
void remove_reveal_actions_without_card(Values& actions, std::span<const core::WidgetNode> parts,
                                        std::span<const BuilderList> lists) {
  // The lists the tool's cards show, gathered once: a tool holds few cards.
  std::vector<std::string_view> card_lists;
  for (const core::WidgetNode& part : parts)
    if (part.widget_type == "data.card") card_lists.push_back(part.binding_key);
  remove_values(actions, [&](const json::Value& action) {
    if (!kit::is_text(action, "do", "reveal")) return false;
    if (parts.empty()) return true;
    if (lists.size() == 1) return card_lists.empty();
    const json::Value& list = json_member(action, "list");
    const std::string_view key = list.is_string() ? std::string_view(list.get_ref<const std::string&>()) : "";
    return std::find(card_lists.begin(), card_lists.end(), key) == card_lists.end();
  });
}

void remove_rounding_steps(Values& steps) {
  remove_values(steps, [](const json::Value& s) {
    return kit::is_text(s, "do", "round_up") || kit::is_text(s, "do", "round");
  });
}

void remove_multiply_by_money_steps(Values& steps, std::span<const ColumnSpec> columns) {
  remove_values(steps, [&](const json::Value& s) {
    // Only multiplying is affected; a step that adds or divides by a money column stays.
    if (!kit::is_text(s, "do", "multiply")) return false;
    const json::Value& by = json_member(s, "by");
    return by.is_string() && column_is_money(columns, by.get_ref<const std::string&>());
  });
}

// Returns true for an action to keep, so it cannot serve as a removal predicate unless negated. An
// action is refused only when all three hold: it is a set, its column equals the given "marks",
// and both name the same list.
bool keeps_action_not_setting_marks(const json::Value& given, const json::Value& action) {
  const bool sets_marks = kit::is_text(action, "do", "set") &&
                          json::json_equal(json_member(action, "column"), json_member(given, "marks")) &&
                          members_equal(action, given, "list");
  return !sets_marks;
}

void collect_json_strings_of_chain(std::vector<std::string>& texts, JsonChain chain) {
  for (const auto& segment : chain)
    for (const json::Value& v : segment)
      if (v.is_string()) texts.push_back(v.get<std::string>());
}

void collect_step_by_columns(std::vector<std::string>& texts, JsonChain chain) {
  for (const auto& segment : chain)
    for (const json::Value& step : segment) {
      const json::Value& by = json_member(step, "by");
      if (by.is_string()) texts.push_back(by.get<std::string>());
    }
}

// No segment may lie inside `values`, since inserting can move its storage while the segment is
// being read.
void extend_json_values_from_chain(Values& values, JsonChain chain) {
  for (const auto& segment : chain) values.insert(values.end(), segment.begin(), segment.end());
}

// The pointers stay valid only as long as the segments' values are neither moved nor destroyed.
std::vector<const json::Value*> collect_json_value_refs(JsonChain chain) {
  std::vector<const json::Value*> refs;
  for (const auto& segment : chain)
    for (const json::Value& v : segment) refs.push_back(&v);
  return refs;
}

std::vector<std::string> props_array_texts(const core::WidgetNode& part, std::string_view key) {
  return collect_json_strings(json_member(part.props, key));
}

std::vector<std::string> tick_columns_of_part(const core::WidgetNode& part) {
  return props_array_texts(part, "tick_columns");
}

}  // namespace quorvel::builder
