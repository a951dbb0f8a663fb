/*
 * Turns one column change into edits of the props of the parts bound to a list. The change's words
 * become the column key and its list is settled first; without both, nothing happens. Control then
 * goes one of three ways: the column is taken out, handed to the roll-up step because a grid
 * already shows it, or added with a kind read from the request. The add and remove helpers pass
 * over boards and locked parts, and set state.changed for the steps that follow.
 */
#include <algorithm>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/phrases/named_columns.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The shown columns stand beside the kind lists, so one loop clears a removed column from all of
// them.
constexpr std::array<std::string_view, 6> kKindKeys = {"number_columns", "money_columns", "date_columns",
                                                       "tick_columns",   "photo_columns", "columns"};

// The props key that lists the columns of a kind; none for text.
std::optional<std::string> kind_key(std::string_view holds) {
  // "date" gives "date_columns"; text or an unknown kind gives none, and the column then joins no
  // kind list.
  if (holds == "number" || holds == "money" || holds == "date" || holds == "tick" || holds == "photo")
    return std::string(holds) + "_columns";
  return std::nullopt;
}

void append_text(json::Value& props, const std::string& key, const std::string& text) {
  json::Value& list = props[key];
  // A missing key starts as null and becomes an empty array here; another value that is not an
  // array is replaced. A text already listed is not added twice.
  if (!list.is_array()) list = json::Value::array();
  if (std::find(list.begin(), list.end(), json::Value(text)) == list.end()) list.push_back(text);
}

// A part that takes the list's columns: bound to it, props an object with
// "columns", not a board, and not locked.
bool takes_columns(const core::WidgetNode& part, std::string_view list) {
  return part.binding_key == list && part.props.is_object() && part.props.contains("columns") &&
         part.widget_type != "data.kanban" && !is_locked(part);
}

// Unlike takes_columns, this counts locked grids too.
bool shows_column(const core::WidgetNode& part, std::string_view list, std::string_view key) {
  if (part.widget_type != "data.grid" || part.binding_key != list || !part.props.is_object()) return false;
  const auto columns = part.props.find("columns");
  return columns != part.props.end() && columns->is_array() &&
         std::find(columns->begin(), columns->end(), json::Value(std::string(key))) != columns->end();
}

}  // namespace

void apply_added_column(ChangeState& state, std::string_view key, std::string_view list, std::string_view holds) {
  const std::string column(key);
  for (core::WidgetNode& part : state.parts()) {
    if (!takes_columns(part, list)) continue;
    append_text(part.props, "columns", column);
    if (part.widget_type == "data.grid") {
      // A money column is a number column as well, so it ends up in "columns", "number_columns"
      // and "money_columns".
      if (holds == "money") append_text(part.props, "number_columns", column);
      if (const std::optional<std::string> kinds = kind_key(holds)) append_text(part.props, *kinds, column);
    }
    state.changed = true;
  }
}

void remove_column_from_parts(ChangeState& state, std::string_view key, std::string_view list) {
  const std::string column(key);
  for (core::WidgetNode& part : state.parts()) {
    if (!takes_columns(part, list)) continue;
    // The removals below do not say whether they took anything, so the props are compared with
    // this copy at the end.
    const json::Value before = part.props;
    for (const std::string_view kinds : kKindKeys) {
      auto it = part.props.find(std::string(kinds));
      if (it != part.props.end() && it->is_array())
        remove_json_text_from_array(it->get_ref<json::Value::array_t&>(), column);
    }
    if (auto worked = part.props.find("worked_out"); worked != part.props.end() && worked->is_array())
      remove_entries_of_column(worked->get_ref<json::Value::array_t&>(), column);
    if (auto rules = part.props.find("row_rules"); rules != part.props.end() && rules->is_array())
      remove_objects_column_is_text(rules->get_ref<json::Value::array_t&>(), column);
    // A filter or sort on the removed column goes whole, as it would name a column no longer
    // there; one on another column stays.
    if (auto only = part.props.find("only");
        only != part.props.end() && only->is_object() && only->value("column", json::Value()) == json::Value(column))
      part.props.erase("only");
    if (auto sort = part.props.find("sort");
        sort != part.props.end() && sort->is_object() && sort->value("column", json::Value()) == json::Value(column))
      part.props.erase("sort");
    if (!json::json_equal(before, part.props)) state.changed = true;
  }
}

boost::asio::awaitable<void> column_change(ChangeState& state, const ChangeFields& change, const json::Value& raw) {
  if (change.words.empty()) co_return;
  const std::string key = library::snake_key(change.words);
  std::string list;
  for (const ChangeList& known : state.lists)
    if (known.name == change.list) list = known.name;
  // An unknown list name falls back to the first list.
  if (list.empty() && !state.lists.empty()) list = state.lists.front().name;
  if (key.empty() || list.empty()) co_return;

  if (change.change == "remove_column") {
    remove_column_from_parts(state, key, list);
    co_return;
  }
  // A column some grid already shows is not added again.
  if (std::any_of(state.parts().begin(), state.parts().end(),
                  [&](const core::WidgetNode& part) { return shows_column(part, list, key); })) {
    auto task = rollup_column_change(state, key, list);
    co_await std::move(task);
    co_return;
  }
  // The count tells the kind reader whether this is the only added column among the changes. When
  // the words give no kind, the column is text.
  const std::size_t add_columns =
      static_cast<std::size_t>(std::count_if(state.changes.begin(), state.changes.end(), [](const json::Value& c) {
        return change_fields(c).change == "add_column";
      }));
  std::string holds = column_kind_from_words(state.request_text, change.words, add_columns == 1).value_or("text");
  const json::Value options =
      raw.is_object() && raw.contains("options") && raw["options"].is_array() ? raw["options"] : json::Value();
  // Two or more options make a choice column: each unlocked grid of the list stores them under the
  // column's key, replacing earlier ones. The kind then becomes text, whatever the words said, so
  // the column joins no kind list. Fewer than two options are ignored.
  if (options.is_array() && options.size() >= 2) {
    for (core::WidgetNode& part : state.parts()) {
      if (part.widget_type != "data.grid" || part.binding_key != list || is_locked(part)) continue;
      if (!part.props.is_object()) part.props = json::Value::object();
      json::Value& choices = part.props["choice_columns"];
      if (choices.is_null()) choices = json::Value::object();
      if (choices.is_object()) choices[key] = options;
    }
    holds = "text";
  }
  apply_added_column(state, key, list, holds);
}

}  // namespace quorvel::builder
