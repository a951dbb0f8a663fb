/*
 * Steps through parts and column names and returns one column, grid or record per call. The
 * stepping functions take a cursor owned by the caller, move it past what they examined and return
 * nullopt at the end, so a loop from a zero cursor covers the input once, provided the input does
 * not change between calls. The last two compare grids with an index of earlier parts and use a
 * two-level cursor, because one grid can yield several columns.
 */
#include "quorvel/builder/collections/table_columns.hpp"

#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/list_differences.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

using kit::listed;

// Matches "date" only as a word set off by underscores at either end of the name: "due_date" and
// "date_paid" pass, "update" and "dated" do not.
bool is_date_name(std::string_view name) {
  return name == "date" || name.ends_with("_date") || name.starts_with("date_");
}

// The next text element of `array` at or after `cursor`.
const std::string* next_text(const json::Value& array, Cursor& cursor) {
  const auto elements = json_array_elements(array);
  while (cursor < elements.size()) {
    const json::Value& element = elements[cursor++];
    // Points at the text inside the array instead of copying it, so the result is good only while
    // the array lives unchanged.
    if (element.is_string()) return &element.get_ref<const std::string&>();
  }
  return nullptr;
}

}  // namespace

PartsBefore::PartsBefore(std::span<const core::WidgetNode> parts) {
  // The index stores addresses of the caller's parts, which must outlive it. try_emplace keeps the
  // first part when an id occurs twice, so later ones cannot be found.
  by_id_.reserve(parts.size());
  for (const core::WidgetNode& part : parts) by_id_.try_emplace(part.id, &part);
}

// Null means the id was not among the earlier parts, and the comparisons below then treat the part
// as new.
const core::WidgetNode* PartsBefore::find(std::string_view id) const {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::optional<FilterColumnOption> next_row_filter_part_column(std::span<const core::WidgetNode> parts,
                                                              std::string_view list_key, Names taken, Cursor& cursor) {
  while (cursor < parts.size()) {
    const core::WidgetNode& part = parts[cursor++];
    const json::Value& link = json_member(part.props, "link");
    if (!kit::is_text(json_member(link, "kind"), "per_row") || !kit::is_text(json_member(link, "list"), list_key))
      continue;
    // A linked part that gives no option does not end the search; the loop goes on to the next
    // part.
    if (auto option = new_filter_column_option(part, taken)) return option;
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> next_added_column(const json::Value& names, Cursor& cursor) {
  const std::string* name = next_text(names, cursor);
  if (name == nullptr) return std::nullopt;
  // The second text names the extra list the column belongs on, and is empty when there is none:
  // "due_date" gives "date_columns", "city" gives "".
  return std::pair<std::string, std::string>{*name, is_date_name(*name) ? "date_columns" : ""};
}

std::optional<ColumnSpec> next_column_from_name(const json::Value& names, Names number_columns, Cursor& cursor) {
  const std::string* name = next_text(names, cursor);
  if (name == nullptr) return std::nullopt;
  return ColumnSpec{*name, listed(number_columns, *name) ? "number" : "text"};
}

// Drops only the exact text "none"; "None" and an empty text are returned.
std::optional<std::string> next_json_string_except_none(const json::Value& array, Cursor& cursor) {
  while (const std::string* text = next_text(array, cursor))
    if (*text != "none") return *text;
  return std::nullopt;
}

std::optional<GridView> next_table_columns(std::span<const core::WidgetNode> parts, Cursor& cursor) {
  while (cursor < parts.size()) {
    const core::WidgetNode& part = parts[cursor++];
    if (part.widget_type != "data.grid") continue;
    const json::Value& page = json_member(part.props, "page");
    return GridView{part.binding_key, page.is_string() ? page.get<std::string>() : std::string(),
                    props_array_texts(part, "columns")};
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::vector<std::string>>> next_table_plain_columns(
    std::span<const core::WidgetNode> parts, Cursor& cursor) {
  while (cursor < parts.size()) {
    const core::WidgetNode& part = parts[cursor++];
    if (part.widget_type != "data.grid") continue;
    const std::vector<std::string> numbers = props_array_texts(part, "number_columns");
    const std::vector<std::string> ticks = props_array_texts(part, "tick_columns");
    const std::vector<std::string> columns = props_array_texts(part, "columns");
    std::vector<std::string> plain;
    // Starts again at 0 for each grid, since it walks that grid's columns while the cursor walks
    // the parts.
    std::size_t pos = 0;
    while (auto name = next_column_in_neither(columns, pos, numbers, ticks)) plain.emplace_back(*name);
    // A grid with no plain columns is still returned, with an empty list, so nullopt means only
    // that the parts have run out.
    return std::pair<std::string, std::vector<std::string>>{part.binding_key, std::move(plain)};
  }
  return std::nullopt;
}

std::optional<std::string> next_column_with_type_note(Names names, std::string_view leave_out, Names date_columns,
                                                      Names number_columns, Cursor& cursor) {
  while (cursor < names.size()) {
    const std::string& name = names[cursor++];
    if (name == leave_out) continue;
    // Dates are tested first, so a name on both lists gets "(date)". A name on neither list is
    // returned bare, whereas next_column_with_kind marks it "(text)".
    if (listed(date_columns, name)) return name + " (date)";
    if (listed(number_columns, name)) return name + " (number)";
    return name;
  }
  return std::nullopt;
}

std::optional<std::string> next_column_with_kind(Names names, Names excluded, Names money_columns, Names number_columns,
                                                 Names tick_columns, Names date_columns, Cursor& cursor) {
  while (cursor < names.size()) {
    const std::string& name = names[cursor++];
    if (listed(excluded, name)) continue;
    std::string_view kind = "text";
    // The order of the tests decides for a name on several lists: money, number, tick, then date.
    // A "fee" listed as both money and number gives "fee (money)".
    if (listed(money_columns, name)) {
      kind = "money";
    } else if (listed(number_columns, name)) {
      kind = "number";
    } else if (listed(tick_columns, name)) {
      kind = "tick";
    } else if (listed(date_columns, name)) {
      kind = "date";
    }
    return name + " (" + std::string(kind) + ")";
  }
  return std::nullopt;
}

// Gathers the kind lists once, so that next_column_record can run for column after column without
// reading the props again.
TableKinds TableKinds::of(const json::Value& props) {
  TableKinds kinds;
  kinds.money_columns = collect_json_strings(json_member(props, "money_columns"));
  kinds.number_columns = collect_json_strings(json_member(props, "number_columns"));
  kinds.date_columns = collect_json_strings(json_member(props, "date_columns"));
  kinds.tick_columns = collect_json_strings(json_member(props, "tick_columns"));
  kinds.photo_columns = collect_json_strings(json_member(props, "photo_columns"));
  kinds.worked_out = json_member(props, "worked_out");
  return kinds;
}

// Builds a record with the column's name and what it holds, plus a "worked" member when the column
// is calculated from others by a usable formula.
std::optional<json::Value> next_column_record(Names names, std::string_view leave_out, const TableKinds& kinds,
                                              Cursor& cursor) {
  while (cursor < names.size()) {
    const std::string& name = names[cursor++];
    if (name == leave_out) continue;
    // Only the first entry with the column's key is looked at.
    json::Value worked;
    for (const json::Value& entry : json_array_elements(kinds.worked_out)) {
      if (!kit::is_text(json_member(entry, "key"), name)) continue;
      const json::Value& of = json_member(entry, "of");
      const json::Value& op = json_member(entry, "op");
      const bool joins = kit::is_text(op, "add") || kit::is_text(op, "divide") ||
                         kit::is_text(op, "multiply") || kit::is_text(op, "subtract");
      // At least two operands are required because of[0] and of[1] are read directly. With fewer,
      // or with another op, worked stays null and the column's kind comes from the lists alone.
      if (joins && of.is_array() && of.size() >= 2) {
        json::Value more = json::Value::array();
        // Operands after the first two go into "more": [p, q, r, s] gives a = p, b = q and more =
        // [r, s]. With exactly two, more is an empty array.
        for (std::size_t i = 2; i < of.size(); ++i) more.push_back(of[i]);
        const json::Value& steps = json_member(entry, "steps");
        // Separates a missing "steps", which becomes an empty array, from one that is present,
        // which is passed on as it stands.
        const bool has_steps = entry.is_object() && entry.contains("steps");
        worked = json::Value{{"a", of[0]},
                             {"b", of[1]},
                             {"more", std::move(more)},
                             {"op", op},
                             {"steps", has_steps ? steps : json::Value::array()}};
      }
      break;
    }
    std::string_view holds = "text";
    // A usable formula makes the column a number even when no list names it. Money is tested
    // earlier and still wins, while date, tick and photo come later and lose to the formula.
    if (listed(kinds.money_columns, name)) {
      holds = "money";
    } else if (listed(kinds.number_columns, name) || !worked.is_null()) {
      holds = "number";
    } else if (listed(kinds.date_columns, name)) {
      holds = "date";
    } else if (listed(kinds.tick_columns, name)) {
      holds = "tick";
    } else if (listed(kinds.photo_columns, name)) {
      holds = "photo";
    }
    json::Value record = json::Value::object();
    record["holds"] = holds;
    record["name"] = name;
    // A column without a formula has no "worked" member at all, not a null one. The kind must be
    // settled before this move, since it depends on worked.
    if (!worked.is_null()) record["worked"] = std::move(worked);
    return record;
  }
  return std::nullopt;
}

// The outer cursor stays on a grid until its dates are used up, so the next call resumes inside
// the same grid at the inner position.
std::optional<ColumnPair> next_new_last_date_column(std::span<const core::WidgetNode> parts, const PartsBefore& before,
                                                    NestedCursor& cursor) {
  while (cursor.outer < parts.size()) {
    const core::WidgetNode& part = parts[cursor.outer];
    if (part.widget_type == "data.grid") {
      const auto dates = json_array_elements(json_member(part.props, "date_columns"));
      const core::WidgetNode* earlier = before.find(part.id);
      const json::Value& earlier_columns =
          earlier != nullptr ? json_member(earlier->props, "columns") : json_member(json::Value(), "");
      while (cursor.inner < dates.size()) {
        const json::Value& date = dates[cursor.inner++];
        if (!date.is_string()) continue;
        const std::string& name = date.get_ref<const std::string&>();
        if (!name.starts_with("last_")) continue;
        // The name is looked for among all the earlier columns, not just the date ones, so an
        // existing column that has only become a date column is not reported.
        const auto had = json_array_elements(earlier_columns);
        if (std::any_of(had.begin(), had.end(), [&](const json::Value& v) { return kit::is_text(v, name); }))
          continue;
        return ColumnPair{part.binding_key, name};
      }
    }
    // Both levels must change together. After a grid with 2 dates the inner position is 2, and
    // keeping it would skip the first two dates of the next grid.
    ++cursor.outer;
    cursor.inner = 0;
  }
  return std::nullopt;
}

// Grids whose props have an "only" key are passed over, the same test that unfiltered_grid_refs
// makes.
std::optional<ColumnPair> next_new_tick_column(std::span<const core::WidgetNode> parts, const PartsBefore& before,
                                               NestedCursor& cursor) {
  while (cursor.outer < parts.size()) {
    const core::WidgetNode& part = parts[cursor.outer];
    const bool filtered = part.props.is_object() && part.props.contains("only");
    if (part.widget_type == "data.grid" && !filtered) {
      const std::vector<std::string> ticks = tick_columns_of_part(part);
      const core::WidgetNode* earlier = before.find(part.id);
      // A grid with no earlier part is compared with an empty list, so all its tick columns count
      // as new.
      const std::vector<std::string> had =
          earlier != nullptr ? tick_columns_of_part(*earlier) : std::vector<std::string>{};
      while (cursor.inner < ticks.size()) {
        const std::string& name = ticks[cursor.inner++];
        if (!listed(had, name)) return ColumnPair{part.binding_key, name};
      }
    }
    ++cursor.outer;
    cursor.inner = 0;
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
