#pragma once
// In-place filters over lists of JSON values (texts, actions, row rules,
// worked-out entries and their steps), the tests callers drop objects by,
// and collectors that gather texts or values out of several arrays.
//
// The filters visit the values once, first to last, keep the order of those
// that stay and remove every value their test rejects. Where values are
// compared, JSON equality is strict (5 and 5.0 differ) and a member an object
// lacks counts as null.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/collectors.hpp"

namespace quorvel::builder {

// The values a collector reads out of several arrays, in order: each segment
// is one array's elements (or the part of it still to be read).
using JsonChain = std::initializer_list<std::span<const core::json::Value>>;

// ---- texts held as JSON values ---------------------------------------------
void remove_json_text_from_array(std::vector<core::json::Value>& values, std::string_view text);
void remove_json_texts_in_list(std::vector<core::json::Value>& values, std::span<const std::string> texts);
// Every text that column_is_money accepts for the columns.
void remove_money_column_names(std::vector<core::json::Value>& values, std::span<const ColumnSpec> columns);
// Every value equal to the value kept just before it.
void dedupe_consecutive_json_values(std::vector<core::json::Value>& values);

// ---- objects -----------------------------------------------------------------
// "key" equal to the text (a missing "key" never matches).
void remove_objects_with_key(std::vector<core::json::Value>& objects, std::string_view key);
// "key" equal to the given object's "key" (missing on either side is null).
void remove_objects_with_same_key(std::vector<core::json::Value>& objects, const core::json::Value& given);
// Worked-out entries whose "key" is the name or whose "of" array holds it.
void remove_entries_of_column(std::vector<core::json::Value>& entries, std::string_view column);
// "column" equal to the name as a JSON text.
void remove_objects_column_equals(std::vector<core::json::Value>& objects, std::string_view column);
void remove_objects_column_is_text(std::vector<core::json::Value>& objects, std::string_view column);
// Objects for which the second list has one with an equal "column" and an
// equal "when".
void remove_objects_sharing_column_and_when(std::vector<core::json::Value>& objects,
                                            std::span<const core::json::Value> others);
// Actions whose "do" is "reveal".
void remove_reveal_actions(std::vector<core::json::Value>& actions);
// "reveal" actions that no "data.card" part can show: with no parts every
// such action goes; with exactly one list it stays when any part is a card;
// otherwise it stays when a card is bound to the action's "list".
void remove_reveal_actions_without_card(std::vector<core::json::Value>& actions,
                                        std::span<const core::WidgetNode> parts, std::span<const BuilderList> lists);
// Steps whose "do" is "round_up" or "round".
void remove_rounding_steps(std::vector<core::json::Value>& steps);
// Steps whose "do" is "multiply" and whose "by" is a money column.
void remove_multiply_by_money_steps(std::vector<core::json::Value>& steps, std::span<const ColumnSpec> columns);

// ---- tests callers keep or drop objects by --------------------------------------
// False for a "set" action whose "column" equals the given action's "marks"
// and whose "list" equals its "list".
bool keeps_action_not_setting_marks(const core::json::Value& given, const core::json::Value& action);
// True when the object's "of" is an array whose every text element is
// "none", "today" or one of the names (other elements passed over); the
// library's (quorvel/library/collectors.hpp).
using library::of_columns_all_known;

// ---- collectors over several arrays -------------------------------------------------
// Appends a copy of every text value.
void collect_json_strings_of_chain(std::vector<std::string>& texts, JsonChain chain);
// Appends a copy of each step's text "by".
void collect_step_by_columns(std::vector<std::string>& texts, JsonChain chain);
// Appends a copy of every value.
void extend_json_values_from_chain(std::vector<core::json::Value>& values, JsonChain chain);
// Views of every value (valid while the arrays live).
std::vector<const core::json::Value*> collect_json_value_refs(JsonChain chain);
// Copies of the text elements of the array under `key` in the part's props.
std::vector<std::string> props_array_texts(const core::WidgetNode& part, std::string_view key);
std::vector<std::string> tick_columns_of_part(const core::WidgetNode& part);

}  // namespace quorvel::builder
