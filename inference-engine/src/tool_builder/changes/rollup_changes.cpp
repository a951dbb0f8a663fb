/*
 * Answers a request for a column the table already has. If the request uses rollup words and a
 * second table shows rows of the same list, the model is asked for a worked-out entry, which is
 * added to the list's tables. In the other cases a note says that the column exists, and the parts
 * stay as they are.
 */
#include <algorithm>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/decisions/rollup_column.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

std::string spaced(std::string_view key) {
  std::string text(key);
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// The key column is the first name in "columns"; a missing, empty or non-text entry gives false.
bool is_key_column(const core::WidgetNode& table, std::string_view key) {
  if (!table.props.is_object()) return false;
  const auto columns = table.props.find("columns");
  return columns != table.props.end() && columns->is_array() && !columns->empty() && columns->front().is_string() &&
         columns->front().get_ref<const std::string&>() == key;
}

// Only an answer of 1 counts as yes.
bool is_worked_out(const core::WidgetNode& table, std::string_view key) {
  if (!table.props.is_object()) return false;
  const auto worked = table.props.find("worked_out");
  return worked != table.props.end() && any_item_has_key(&*worked, key) == 1;
}

}  // namespace

boost::asio::awaitable<void> rollup_column_change(ChangeState& state, std::string_view key, std::string_view list) {
  const core::WidgetNode* first = find_grid_bound_to(state.parts(), list);
  const core::WidgetNode* second = find_grid_showing_rows_of(state.parts(), list);
  const std::string padded = " " + core::unicode::to_lower(state.request_text) + " ";
  const bool asks = std::any_of(kRollupWords.begin(), kRollupWords.end(),
                                [&](std::string_view w) { return padded.find(w) != std::string::npos; });
  // The key column is kept out, as is a column that is worked out already, which would otherwise
  // get a second entry.
  if (asks && first != nullptr && second != nullptr && !is_key_column(*first, key) && !is_worked_out(*first, key)) {
    // The pointers lead into state.parts(), which may change while the model is awaited, so the
    // tables are copied first.
    const core::WidgetNode first_copy = *first;
    const core::WidgetNode second_copy = *second;
    auto task = plan_rollup_column(state.engine.model, state.request_text, key, first_copy, second_copy);
    const std::optional<json::Value> entry = co_await std::move(task);
    if (entry) {
      for (core::WidgetNode& w : state.parts()) {
        // Goes over all the parts, not just the first table found, so that unlocked tables of the
        // same list get the same entry.
        if (w.widget_type != "data.grid" || w.binding_key != list || is_locked(w) || !w.props.is_object()) continue;
        // A missing "worked_out" comes into being here as null and is made an array; a value of
        // another type is left alone.
        json::Value& worked = w.props["worked_out"];
        if (worked.is_null()) worked = json::Value::array();
        if (worked.is_array()) worked.push_back(*entry);
      }
      state.result.notes.push_back("“" + spaced(key) + "” is now filled in by the tool from the list “" +
                                   second_copy.title + "”.");
      state.changed = true;
      co_return;
    }
  }
  // Also reached when the model was asked but gave no entry.
  state.result.notes.push_back("The table already has a column for that, “" + spaced(key) + "”.");
}

}  // namespace quorvel::builder
