// An added column the list's table already shows: before the person is told
// the table has it, the roll-up decision may find that the column is really
// worked out from a second list whose rows belong to this one (the latest
// weight of each animal, the number of jobs of each customer).

#include <algorithm>

#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/decisions/rollup_column.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The list's key column: the first of the table's columns.
bool is_key_column(const core::WidgetNode& table, std::string_view key) {
  if (!table.props.is_object()) return false;
  const auto columns = table.props.find("columns");
  return columns != table.props.end() && columns->is_array() && !columns->empty() && columns->front().is_string() &&
         columns->front().get_ref<const std::string&>() == key;
}

bool is_worked_out(const core::WidgetNode& table, std::string_view key) {
  if (!table.props.is_object()) return false;
  const auto worked = table.props.find("worked_out");
  return worked != table.props.end() && any_item_has_key(&*worked, key) == 1;
}

// The entry appended to the "worked_out" of every unlocked table of the
// list; a "worked_out" of another kind than an array is left as it is.
// True when some table took it.
bool add_entry_to_tables(std::vector<core::WidgetNode>& parts, std::string_view list, const json::Value& entry) {
  bool taken = false;
  for (core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid" || part.binding_key != list || is_locked(part) || !part.props.is_object())
      continue;
    auto worked = part.props.find("worked_out");
    if (worked == part.props.end()) worked = part.props.emplace("worked_out", json::Value::array()).first;
    if (!worked->is_array()) continue;
    worked->push_back(entry);
    taken = true;
  }
  return taken;
}

}  // namespace

boost::asio::awaitable<void> rollup_column_change(ChangeState& state, std::string_view key, std::string_view list) {
  const core::WidgetNode* first = find_grid_bound_to(state.parts(), list);
  const core::WidgetNode* second = find_grid_showing_rows_of(state.parts(), list);
  const std::string padded = " " + core::unicode::to_lower(state.request_text) + " ";
  const bool asks = std::any_of(kRollupWords.begin(), kRollupWords.end(),
                                [&](std::string_view w) { return padded.find(w) != std::string::npos; });
  if (asks && first != nullptr && second != nullptr && !is_key_column(*first, key) && !is_worked_out(*first, key)) {
    const core::WidgetNode first_copy = *first;
    const core::WidgetNode second_copy = *second;
    const std::string request = state.request_text;
    const std::string column(key);
    auto task = plan_rollup_column(state.engine.model, request, column, first_copy, second_copy);
    const std::optional<json::Value> entry = co_await std::move(task);
    // Said only when a table really works it out: the list's tables may
    // all be locked.
    if (entry && add_entry_to_tables(state.parts(), list, *entry)) {
      state.result.notes.push_back("“" + kit::spaced(key) +
                                   "” is now filled in by the tool from the list “" + second_copy.title + "”.");
      state.changed = true;
      co_return;
    }
  }
  state.result.notes.push_back("The table already has a column for that, “" + kit::spaced(key) + "”.");
}

}  // namespace quorvel::builder
