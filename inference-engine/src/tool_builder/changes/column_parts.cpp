// A column written into, or taken out of, every part that shows its list:
// the shown columns, the lists of columns of each kind, the fields a card
// shows or reveals, the worked-out entries and the row rules.

#include <algorithm>
#include <array>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 5> kDatePieces = {"due", "date", "expiry", "deadline", "birthday"};
constexpr std::array<std::string_view, 8> kMoneyPieces = {"fee",  "cost", "paid",  "owed",
                                                          "rent", "wage", "price", "amount"};
constexpr std::array<std::string_view, 24> kNumberPieces = {
    "km",     "age",    "qty",     "sets",    "reps",    "count",    "hours",    "score",
    "kilos",  "width",  "total",   "number",  "weight",  "litres",   "height",   "length",
    "nights", "points", "reading", "mileage", "minutes", "quantity", "odometer", "distance"};
constexpr std::array<std::string_view, 3> kLastWhenWords = {" day ", " date ", " when "};

// The arrays a removed column leaves, in the order they are cleared.
constexpr std::array<std::string_view, 8> kColumnArrays = {
    "columns", "number_columns", "money_columns", "date_columns", "tick_columns", "photo_columns", "show", "reveal"};

template <std::size_t N>
bool any_piece_in(const std::vector<std::string_view>& pieces, const std::array<std::string_view, N>& words) {
  return std::any_of(pieces.begin(), pieces.end(), [&](std::string_view piece) {
    return std::find(words.begin(), words.end(), piece) != words.end();
  });
}

std::vector<std::string_view> key_pieces(std::string_view key) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= key.size();) {
    const std::size_t end = std::min(key.find('_', start), key.size());
    pieces.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// A typed column's kind read from the words of its own name.
std::string kind_from_name(std::string_view key, std::string_view request) {
  const std::vector<std::string_view> pieces = key_pieces(key);
  const std::string padded = " " + core::unicode::to_lower(request) + " ";
  const bool last_when =
      key.starts_with("last_") && std::any_of(kLastWhenWords.begin(), kLastWhenWords.end(),
                                              [&](std::string_view w) { return padded.find(w) != std::string::npos; });
  if (any_piece_in(pieces, kDatePieces) || key.ends_with("_on") || last_when) return "date";
  if (any_piece_in(pieces, kMoneyPieces)) return "money";
  if (any_piece_in(pieces, kNumberPieces)) return "number";
  return "text";
}

// The props lists a typed column of the kind joins.
std::vector<std::string_view> kind_lists(std::string_view kind) {
  if (kind == "number") return {"number_columns"};
  if (kind == "money") return {"number_columns", "money_columns"};
  if (kind == "date") return {"date_columns"};
  if (kind == "tick") return {"tick_columns"};
  if (kind == "photo") return {"photo_columns"};
  return {};
}

bool holds_text(const json::Value& array, std::string_view text) {
  return std::any_of(array.begin(), array.end(),
                     [&](const json::Value& v) { return v.is_string() && v.get_ref<const std::string&>() == text; });
}

// The member under `key`, an empty array put there when it is missing.
json::Value& member_or_array(json::Value& props, std::string_view key) {
  auto it = props.find(key);
  if (it == props.end()) it = props.emplace(std::string(key), json::Value::array()).first;
  return *it;
}

// A part that shows the list's columns: bound to it, with "columns" in its
// props, not a board (a board's columns are its stages), and not locked.
bool shows_list_columns(const core::WidgetNode& part, std::string_view list) {
  return part.binding_key == list && part.props.is_object() && part.props.contains("columns") &&
         part.widget_type != "data.kanban" && !is_locked(part);
}

}  // namespace

void apply_added_column(ChangeState& state, std::string_view key, std::string_view list, std::string_view holds,
                        const std::optional<json::Value>& entry) {
  std::string kind = entry ? "text" : std::string(holds);
  if (kind == "text") kind = kind_from_name(key, state.request_text);
  for (core::WidgetNode& part : state.parts()) {
    if (!shows_list_columns(part, list)) continue;
    json::Value& columns = part.props["columns"];
    if (columns.is_array() && !holds_text(columns, key)) {
      columns.push_back(std::string(key));
      state.changed = true;
    }
    if (!entry) {
      for (const std::string_view name : kind_lists(kind)) {
        json::Value& typed = member_or_array(part.props, name);
        if (typed.is_array() && !holds_text(typed, key)) typed.push_back(std::string(key));
      }
      continue;
    }
    state.changed = true;
    json::Value& worked = member_or_array(part.props, "worked_out");
    if (!worked.is_array()) continue;
    remove_objects_with_same_key(worked.get_ref<json::Value::array_t&>(), *entry);
    worked.push_back(*entry);
  }
}

void remove_column_from_parts(ChangeState& state, std::string_view key, std::string_view list) {
  for (core::WidgetNode& part : state.parts()) {
    if (!shows_list_columns(part, list)) continue;
    const json::Value& columns = part.props["columns"];
    // The first column names each row, and a table keeps at least two.
    if (columns.is_array() && !columns.empty() && columns.front().is_string() &&
        columns.front().get_ref<const std::string&>() == key)
      continue;
    if (part.widget_type == "data.grid" && (!columns.is_array() || columns.size() < 3)) continue;

    for (const std::string_view name : kColumnArrays) {
      const auto it = part.props.find(name);
      if (it == part.props.end() || !it->is_array()) continue;
      const std::size_t before = it->size();
      remove_json_text_from_array(it->get_ref<json::Value::array_t&>(), key);
      if (it->size() < before) state.changed = true;
    }
    if (const auto worked = part.props.find("worked_out"); worked != part.props.end() && worked->is_array())
      remove_entries_of_column(worked->get_ref<json::Value::array_t&>(), key);
    if (const auto rules = part.props.find("row_rules"); rules != part.props.end() && rules->is_array())
      remove_objects_column_is_text(rules->get_ref<json::Value::array_t&>(), key);
  }
}

}  // namespace quorvel::builder
