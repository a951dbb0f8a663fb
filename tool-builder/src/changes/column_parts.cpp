// A column written into, or taken out of, every part that shows its list:
// the shown columns, the lists of columns of each kind, the fields a card
// shows or reveals, the worked-out entries and the row rules.

#include <algorithm>
#include <array>

#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/changes/table_overrides.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/library.hpp"
#include "words/word_kit.hpp"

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
// A column named for a person ("who paid", "whose turn") holds a name.
constexpr std::array<std::string_view, 3> kWhoPieces = {"who", "whom", "whose"};

// The arrays a removed column leaves, in the order they are cleared.
constexpr std::array<std::string_view, 8> kColumnArrays = {
    "columns", "number_columns", "money_columns", "date_columns", "tick_columns", "photo_columns", "show", "reveal"};

// A typed column's kind read from the words of its own name.
std::string kind_from_name(std::string_view key, std::string_view request) {
  const std::string padded = " " + core::unicode::to_lower(request) + " ";
  const bool last_when = key.starts_with("last_") && contains_any_phrase(kLastWhenWords, padded);
  if (column_words_match_any(key, kDatePieces) || key.ends_with("_on") || last_when) return "date";
  if (column_words_match_any(key, kWhoPieces)) return "text";
  if (column_words_match_any(key, kMoneyPieces)) return "money";
  if (column_words_match_any(key, kNumberPieces)) return "number";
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

bool names_column(const json::Value& setting, std::string_view key) {
  if (!setting.is_object()) return false;
  const auto column = setting.find("column");
  return column != setting.end() && column->is_string() && column->get_ref<const std::string&>() == key;
}

// Takes out the row filter (or its second test), the order and the chooser
// that name the column; true when one went.
bool drop_settings_naming(json::Value& props, std::string_view key) {
  bool dropped = false;
  if (const auto only = props.find("only"); only != props.end()) {
    if (names_column(*only, key)) {
      props.erase(only);
      dropped = true;
    } else if (only->is_object() && only->contains("also") && names_column((*only)["also"], key)) {
      only->erase("also");
      dropped = true;
    }
  }
  if (const auto sort = props.find("sort"); sort != props.end() && names_column(*sort, key)) {
    props.erase(sort);
    dropped = true;
  }
  if (const auto by = props.find("choose_by");
      by != props.end() && by->is_string() && by->get_ref<const std::string&>() == key) {
    props.erase(by);
    dropped = true;
  }
  return dropped;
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

// The kind lists a column that was worked out joins once it is filled in:
// the kind of what its recipe gave, so that it still shows, sorts and adds
// up as before. Money when one of its operands is a money column.
std::vector<std::string_view> kinds_of_worked(const json::Value& entry, std::span<const std::string> money) {
  const std::string op = entry.value("op", std::string());
  const std::string take = entry.value("take", std::string());
  if (op == "date_plus_days" || op == "next_yearly" || (op == "from_list" && (take == "latest" || take == "earliest")))
    return {"date_columns"};
  if (op == "time_in" || (op == "from_list" && take != "count" && take != "sum" && take != "average")) return {};
  const bool sums =
      op == "add" || op == "subtract" || op == "multiply" || op == "running_total" || op == "running_balance";
  if (sums)
    for (const json::Value& operand : entry.value("of", json::Value::array()))
      if (operand.is_string() && kit::listed(money, operand.get_ref<const std::string&>()))
        return {"number_columns", "money_columns"};
  return {"number_columns"};
}

// Whether a recipe reads the column taken out of the list: a recipe of the
// list's own table through its operands, its steps or the row's column a
// figure of another list is matched by; a recipe of another list's table
// through the figure it takes from this list (the column it sums or dates,
// or the column its rows are matched by).
bool reads_taken_column(const json::Value& entry, bool own_list, std::string_view list, std::string_view key) {
  if (own_list) return kit::listed(columns_read_by_entry(entry), key);
  if (!kit::is_text(entry, "op", "from_list") || !kit::is_text(entry, "list", list)) return false;
  return kit::is_text(entry, "column", key) || kit::is_text(entry, "by", key) || kit::is_text(entry, "date", key);
}

// The columns of the part worked out from the column taken out of the list
// (`taken_from` is the title of its table): their recipes go with it, so
// they are no longer worked out; they stay, keep the figures they hold as
// figures of their kind, and the notes say so. A column the person works
// out with a sum of their own that does not read the column goes on being
// worked out by it. Every recipe that reads the column is taken out.
void keep_columns_worked_from(ChangeState& state, core::WidgetNode& part, std::string_view key, std::string_view list,
                              bool own_list, std::span<const std::string> money, std::string_view taken_from) {
  json::Value& worked = part.props["worked_out"];
  const std::vector<std::string> shown = json_string_list_at(part.props, "columns");
  std::vector<std::pair<std::string, std::vector<std::string_view>>> kept;
  for (const json::Value& entry : worked) {
    if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string()) continue;
    const std::string column = entry["key"].get<std::string>();
    if (column == key || !kit::listed(shown, column) || !reads_taken_column(entry, own_list, list, key)) continue;
    if (const json::Value* own = typed_sum_of(state.engine.data, part.id, column);
        own != nullptr && !kit::listed(columns_read_by_entry(*own), key))
      continue;
    kept.emplace_back(column, kinds_of_worked(entry, money));
  }
  for (const auto& [column, kinds] : kept) {
    for (const std::string_view name : kinds) {
      json::Value& typed = member_or_array(part.props, name);
      if (typed.is_array() && !kit::holds_text(typed, column)) typed.push_back(column);
    }
    const std::string note = "\u201c" + kit::spaced(column) + "\u201d was worked out from \u201c" + kit::spaced(key) +
                             "\u201d, which was taken out of \u201c" + std::string(taken_from) +
                             "\u201d: it keeps the figures it has, and from now on you fill it in.";
    if (!kit::listed(state.result.notes, note)) state.result.notes.push_back(note);
  }
  json::Value::array_t& entries = worked.get_ref<json::Value::array_t&>();
  // remove_entries_of_column sees a recipe's operands; the other ways of
  // reading the column count as well.
  if (own_list) remove_entries_of_column(entries, key);
  std::erase_if(entries, [&](const json::Value& entry) { return reads_taken_column(entry, own_list, list, key); });
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a formula names the column of the list ("SUM(jobs.price)").
bool formula_names_column(std::string_view formula, std::string_view list, std::string_view key) {
  const std::string name = std::string(list) + "." + std::string(key);
  for (std::size_t at = formula.find(name); at != std::string_view::npos; at = formula.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if ((at == 0 || !is_name_char(formula[at - 1])) && (end == formula.size() || !is_name_char(formula[end])))
      return true;
  }
  return false;
}

// Whether one of the part's column settings (a chart's group or amount
// column, say) is the column.
bool setting_names_column(const core::WidgetNode& part, std::string_view key) {
  for (const library::PartOption& option : library::options_of_part(part.widget_type)) {
    if (option.takes != "column") continue;
    const std::optional<json::Value> value = core::json_value_at_path(part.props, option.prop);
    if (value && value->is_string() && value->get_ref<const std::string&>() == key) return true;
  }
  return false;
}

}  // namespace

void apply_added_column(ChangeState& state, std::string_view key, std::string_view list, std::string_view holds,
                        const std::optional<json::Value>& entry) {
  // A worked-out column joins no kind list, so only a typed one's kind is read.
  std::string kind(holds);
  if (!entry && kind == "text") kind = kind_from_name(key, state.request_text);
  for (core::WidgetNode& part : state.parts()) {
    if (!shows_list_columns(part, list)) continue;
    json::Value& columns = part.props["columns"];
    if (columns.is_array() && !kit::holds_text(columns, key)) {
      columns.push_back(std::string(key));
      state.changed = true;
    }
    if (!entry) {
      for (const std::string_view name : kind_lists(kind)) {
        json::Value& typed = member_or_array(part.props, name);
        if (typed.is_array() && !kit::holds_text(typed, key)) typed.push_back(std::string(key));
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
  std::optional<std::string> taken_from;  // the title of the first part that shows the list and lost the column
  for (core::WidgetNode& part : state.parts()) {
    if (!shows_list_columns(part, list)) continue;
    const json::Value& columns = part.props["columns"];
    // The first column names each row, and a table keeps at least two.
    if (columns.is_array() && !columns.empty() && columns.front().is_string() &&
        columns.front().get_ref<const std::string&>() == key)
      continue;
    if (part.widget_type == "data.grid" && (!columns.is_array() || columns.size() < 3)) continue;

    const bool has_entries = part.props.contains("worked_out") && part.props["worked_out"].is_array();
    const std::vector<std::string> money = json_string_list_at(part.props, "money_columns");
    for (const std::string_view name : kColumnArrays) {
      const auto it = part.props.find(name);
      if (it == part.props.end() || !it->is_array()) continue;
      const std::size_t before = it->size();
      remove_json_text_from_array(it->get_ref<json::Value::array_t&>(), key);
      if (it->size() < before) {
        state.changed = true;
        if (name == "columns" && !taken_from) taken_from = part.title;
      }
    }
    if (has_entries) keep_columns_worked_from(state, part, key, list, true, money, part.title);
    if (const auto rules = part.props.find("row_rules"); rules != part.props.end() && rules->is_array())
      remove_objects_column_is_text(rules->get_ref<json::Value::array_t&>(), key);
    // Nor do the part's rows stay chosen, filtered or ordered by a column
    // it no longer has.
    if (drop_settings_naming(part.props, key)) state.changed = true;
  }
  if (!taken_from) return;
  // Another list's table may take a figure from the column.
  for (core::WidgetNode& part : state.parts()) {
    if (part.widget_type != "data.grid" || part.binding_key == list || is_locked(part) || !part.props.is_object())
      continue;
    const auto worked = part.props.find("worked_out");
    if (worked == part.props.end() || !worked->is_array()) continue;
    const std::vector<std::string> money = json_string_list_at(part.props, "money_columns");
    keep_columns_worked_from(state, part, key, list, false, money, *taken_from);
  }
  state.taken_columns.push_back(TakenColumn{std::string(key), std::string(list), *taken_from});
}

std::vector<std::string> notes_of_parts_reading_taken_columns(const ChangeState& state,
                                                              std::span<const core::WidgetNode> parts) {
  // What a part should read instead is the person's to say.
  std::vector<std::string> notes;
  for (const TakenColumn& taken : state.taken_columns) {
    std::vector<std::string> targets;  // keys the tool's own formulas work out from the column
    for (const core::DeterministicFormula& formula : state.former.deterministic_formulas)
      if (formula_names_column(formula.expression, taken.list, taken.key)) targets.push_back(formula.target_state_key);
    for (const core::WidgetNode& part : parts) {
      const bool reads = (part.formula && formula_names_column(*part.formula, taken.list, taken.key)) ||
                         (!part.binding_key.empty() && kit::listed(targets, part.binding_key)) ||
                         (part.binding_key == taken.list && setting_names_column(part, taken.key));
      if (!reads) continue;
      const std::string note = "\u201c" + part.title + "\u201d still works out from \u201c" + kit::spaced(taken.key) +
                               "\u201d, which was taken out of \u201c" + taken.table +
                               "\u201d: rows added from now on have none.";
      if (!kit::listed(notes, note)) notes.push_back(note);
    }
  }
  return notes;
}

}  // namespace quorvel::builder
