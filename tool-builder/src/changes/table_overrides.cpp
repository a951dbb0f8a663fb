// What the person sets over a table takes the place of the table's own for
// as long as they keep it: a sum typed for a worked-out column, a number
// typed into a sum, an order, all rows shown or a chooser's value picked on
// the page. When a change gives the column another recipe, the person asked
// for that later than they typed theirs, so the change's recipe is the one
// used; theirs is kept aside, not thrown away, and the notes say how to use
// it again. A number typed into a sum's box belongs to the number it
// replaced: under a new recipe it would replace whatever number stands in
// that place, so it stays only where that number is still the same. What is
// picked to be seen is a view, not something typed: a change that sets the
// table otherwise simply lets it go.

#include "quorvel/builder/changes/table_overrides.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "float_text.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

using kit::listed;

std::string_view text_at(const json::Value& object, std::string_view key) {
  const json::Value& value = json_member(object, key);
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

bool is_rounding(const json::Value& step) {
  const std::string_view act = text_at(step, "do");
  return act == "round" || act == "round_up";
}

// The first entry of the part's recipes that fills the column.
const json::Value* built_entry(const core::WidgetNode& part, std::string_view column) {
  const json::Value& entries = json_member(part.props, "worked_out");
  if (!entries.is_array()) return nullptr;
  for (const json::Value& entry : entries)
    if (entry.is_object() && kit::is_text(entry, "key", column)) return &entry;
  return nullptr;
}

json::Value without_rounding(const json::Value& entry) {
  json::Value out = entry;
  if (!out.is_object()) return out;
  const auto steps = out.find("steps");
  if (steps == out.end() || !steps->is_array()) return out;
  json::Value kept = json::Value::array();
  for (const json::Value& step : *steps)
    if (!is_rounding(step)) kept.push_back(step);
  if (kept.empty())
    out.erase("steps");
  else
    (*steps) = std::move(kept);
  return out;
}

// The person's sum with the rounding the recipe now ends in.
json::Value rounded_like(const json::Value& typed, const json::Value& recipe) {
  json::Value out = without_rounding(typed);
  const json::Value& steps = json_member(recipe, "steps");
  if (!steps.is_array()) return out;
  for (const json::Value& step : steps) {
    if (!is_rounding(step)) continue;
    json::Value& own = out["steps"];
    if (!own.is_array()) own = json::Value::array();
    own.push_back(step);
  }
  return out;
}

// A number as the page reads one in a sum: a JSON number, or a text of
// digits with an optional sign and decimals.
std::optional<double> number_in(const json::Value& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = core::unicode::trim(value.get_ref<const std::string&>());
  std::size_t at = text.starts_with('-') ? 1 : 0;
  const std::size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == digits) return std::nullopt;
  if (at < text.size() && text[at] == '.') {
    const std::size_t point = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == point) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

struct Slot {
  std::string column;
  bool step = false;  // "<column>.step.<i>", else "<column>.of.<i>"
  std::size_t index = 0;
};

std::optional<Slot> slot_of(std::string_view name) {
  const std::size_t last = name.rfind('.');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const std::size_t middle = name.rfind('.', last - 1);
  if (middle == std::string_view::npos || middle == 0) return std::nullopt;
  const std::string_view kind = name.substr(middle + 1, last - middle - 1);
  if (kind != "of" && kind != "step") return std::nullopt;
  const std::string_view digits = name.substr(last + 1);
  Slot slot{std::string(name.substr(0, middle)), kind == "step", 0};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), slot.index);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return slot;
}

// The number a slot replaces in the entry, when it replaces one there.
std::optional<double> number_at(const json::Value* entry, const Slot& slot) {
  if (entry == nullptr) return std::nullopt;
  const json::Value& list = json_member(*entry, slot.step ? "steps" : "of");
  if (!list.is_array() || slot.index >= list.size()) return std::nullopt;
  const json::Value& item = list[slot.index];
  return number_in(slot.step ? json_member(item, "by") : item);
}

// The sum of an entry as the notes write it, without the column's name.
std::optional<std::string> sum_text(const json::Value& entry, std::string_view column) {
  json::Value keyed = entry;
  if (!keyed.is_object()) return std::nullopt;
  keyed["key"] = std::string(column);
  std::optional<std::string> text = worked_out_formula_text(keyed);
  const std::string lead = kit::spaced(column) + " = ";
  if (!text || !text->starts_with(lead)) return std::nullopt;
  return text->substr(lead.size());
}

std::string value_text(const json::Value& value) {
  if (value.is_number()) return detail::number_text(value.get<double>());
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::string curly(std::string_view text) {
  return "\u201c" + std::string(text) + "\u201d";
}

// What the change now works the column out as, for the notes.
std::string works_out_as(const json::Value& recipe, std::string_view column) {
  const std::optional<std::string> text = sum_text(recipe, column);
  return "the change works " + curly(kit::spaced(column)) + " out " + (text ? "as " + *text : "another way");
}

const core::WidgetNode* stored_table(const core::AppBlueprint& stored, std::string_view id) {
  for (const core::WidgetNode& part : stored.widgets)
    if (part.id == id && part.widget_type == "data.grid") return &part;
  return nullptr;
}

// The table's columns that the change took out.
std::vector<std::string> taken_out(const core::WidgetNode& before, const core::WidgetNode& after) {
  std::vector<std::string> gone;
  if (!json_member(after.props, "columns").is_array()) return gone;
  const std::vector<std::string> now = json_string_list_at(after.props, "columns");
  for (const std::string& column : json_string_list_at(before.props, "columns"))
    if (!listed(now, column)) gone.push_back(column);
  return gone;
}

// One table's typed sums and numbers, settled against its recipes before
// and after the change.
struct TableSums {
  const core::WidgetNode& before;
  const core::WidgetNode& after;
  const json::Value& typed;    // "__sums_<id>" as the data holds it (an object, or not)
  const json::Value& figures;  // "__figures_<id>"
  json::Value typed_now;
  json::Value figures_now;
  json::Value aside;
  std::vector<std::string> set_aside;  // columns whose typed sum went aside
  std::vector<std::string> notes;

  json::Value& record_of(const std::string& column, const json::Value* over) {
    json::Value& record = aside[column];
    if (!record.is_object()) record = json::Value::object();
    record["over"] = over != nullptr ? *over : json::Value(nullptr);
    return record;
  }

  void put_aside(const std::string& column, const json::Value& sum, const json::Value* over, std::string why) {
    record_of(column, over)["sum"] = sum;
    typed_now.erase(column);
    set_aside.push_back(column);
    const std::optional<std::string> text = sum_text(sum, column);
    notes.push_back("Your own sum for " + curly(kit::spaced(column)) + (text ? " (" + *text + ")" : "") +
                    " is kept aside: " + why + ".");
  }

  void settle_sums() {
    if (!typed.is_object()) return;
    const std::vector<std::string> gone = taken_out(before, after);
    const std::string table = curly(after.title);
    for (const auto& [column, sum] : typed.items()) {
      if (!sum.is_object()) continue;
      const json::Value* old = built_entry(before, column);
      const json::Value* now = built_entry(after, column);
      if (listed(gone, column)) {
        put_aside(column, sum, old, curly(kit::spaced(column)) + " was taken out of " + table);
        continue;
      }
      const std::vector<std::string> reads = columns_read_by_entry(sum);
      const auto lost = std::find_if(reads.begin(), reads.end(), [&](const std::string& c) { return listed(gone, c); });
      if (lost != reads.end()) {
        put_aside(column, sum, old, "it reads " + curly(kit::spaced(*lost)) + ", which was taken out of " + table);
        continue;
      }
      if (now == nullptr || (old != nullptr && json::json_equal(*old, *now))) continue;
      if (old != nullptr && json::json_equal(without_rounding(*old), without_rounding(*now))) {
        typed_now[column] = rounded_like(sum, *now);
        continue;
      }
      put_aside(column, sum, old,
                works_out_as(*now, column) + ". To use yours again, press Change beside " + curly(kit::spaced(column)) +
                    " under " + table + " and type it");
    }
  }

  void settle_figures() {
    if (!figures.is_object()) return;
    std::map<std::string, std::vector<std::string>> dropped;  // column -> numbers typed
    for (const auto& [name, value] : figures.items()) {
      const std::optional<Slot> slot = slot_of(name);
      if (!slot) continue;
      const json::Value* old_typed = typed.is_object() ? &json_member(typed, slot->column) : nullptr;
      if (listed(set_aside, slot->column)) {
        record_of(slot->column, built_entry(before, slot->column))["figures"][name] = value;
        figures_now.erase(name);
        continue;
      }
      const json::Value* was =
          old_typed != nullptr && old_typed->is_object() ? old_typed : built_entry(before, slot->column);
      const json::Value& typed_after = json_member(typed_now, slot->column);
      const json::Value* now = typed_after.is_object() ? &typed_after : built_entry(after, slot->column);
      const std::optional<double> replaced = number_at(now, *slot);
      if (!replaced) continue;
      const std::optional<double> meant = number_at(was, *slot);
      if (meant && *meant == *replaced) continue;
      json::Value& record = aside[slot->column];
      if (!record.is_object()) record = json::Value{{"over", was != nullptr ? *was : json::Value(nullptr)}};
      record["figures"][name] = value;
      figures_now.erase(name);
      dropped[slot->column].push_back(value_text(value));
    }
    for (const auto& [column, numbers] : dropped) {
      const json::Value* now = built_entry(after, column);
      const bool one = numbers.size() == 1;
      notes.push_back(std::string(one ? "The number" : "The numbers") + " you typed into the sum of " +
                      curly(kit::spaced(column)) + " (" + kit::joined(numbers, ", ") + ")" + (one ? " is" : " are") +
                      " kept aside: " + (now != nullptr ? works_out_as(*now, column) : std::string("its sum changed")) +
                      ".");
    }
  }
};

// What the person picks to see of a table stands over the table's own
// settings: an order picked by pressing a heading over its order, "show all
// rows" over the rows it shows, the value picked in its chooser over the
// column it chooses by. A change that sets the table otherwise was asked
// for later, and one that takes out the column an order was picked by
// leaves nothing to order by: either way what was picked goes.
void drop_picked_views(const core::WidgetNode& before, const core::WidgetNode& after, const json::Value& data,
                       core::ToolChange& change) {
  const auto set_otherwise = [&](std::string_view setting) {
    const json::Value& now = json_member(after.props, setting);
    return !now.is_null() && !json::json_equal(now, json_member(before.props, setting));
  };
  std::vector<std::string> dropped;
  const json::Value& order = json_member(data, "__sort_" + after.id);
  if (order.is_string() &&
      (set_otherwise("sort") || listed(taken_out(before, after), order.get_ref<const std::string&>()))) {
    dropped.push_back("__sort_" + after.id);
    dropped.push_back("__sort_asc_" + after.id);
  }
  if (json_member(data, "__all_" + after.id).is_boolean() && set_otherwise("only"))
    dropped.push_back("__all_" + after.id);
  if (data.contains("__chosen_" + after.id) && set_otherwise("choose_by")) dropped.push_back("__chosen_" + after.id);
  for (const std::string& key : dropped)
    if (!listed(change.dropped_state_keys, key)) change.dropped_state_keys.push_back(key);
}

}  // namespace

std::vector<std::string> columns_read_by_entry(const json::Value& entry) {
  std::vector<std::string> columns;
  const auto add = [&](const json::Value& value) {
    if (value.is_string() && !listed(columns, value.get_ref<const std::string&>()))
      columns.push_back(value.get<std::string>());
  };
  const json::Value& of = json_member(entry, "of");
  if (of.is_array())
    for (const json::Value& operand : of) add(operand);
  const json::Value& steps = json_member(entry, "steps");
  if (steps.is_array())
    for (const json::Value& step : steps) add(json_member(step, "by"));
  if (text_at(entry, "op") == "from_list") add(json_member(entry, "name"));
  std::erase_if(columns, [](const std::string& c) { return c == "today" || c == "none"; });
  return columns;
}

const json::Value* typed_sum_of(const json::Value* data, std::string_view table_id, std::string_view column) {
  if (data == nullptr) return nullptr;
  const json::Value& sums = json_member(*data, "__sums_" + std::string(table_id));
  const json::Value& sum = json_member(sums, column);
  return sum.is_object() ? &sum : nullptr;
}

void settle_table_overrides(const core::AppBlueprint& stored, const json::Value& data, core::ToolChange& change) {
  if (!data.is_object()) return;
  std::vector<std::string> notes;
  for (const core::WidgetNode& part : change.widgets) {
    if (part.widget_type != "data.grid") continue;
    const core::WidgetNode* before = stored_table(stored, part.id);
    if (before == nullptr) continue;
    const std::string sums_key = "__sums_" + part.id;
    const std::string figures_key = "__figures_" + part.id;
    const std::string aside_key = "__sums_aside_" + part.id;
    const json::Value& typed = json_member(data, sums_key);
    const json::Value& figures = json_member(data, figures_key);
    drop_picked_views(*before, part, data, change);
    if (!typed.is_object() && !figures.is_object()) continue;
    const json::Value& aside = json_member(data, aside_key);
    TableSums table{*before,
                    part,
                    typed,
                    figures,
                    typed.is_object() ? typed : json::Value::object(),
                    figures.is_object() ? figures : json::Value::object(),
                    aside.is_object() ? aside : json::Value::object(),
                    {},
                    {}};
    table.settle_sums();
    table.settle_figures();

    const auto seed = [&](const std::string& key, const json::Value& was, json::Value now) {
      if (was.is_object() ? json::json_equal(was, now) : now.empty()) return;
      if (!change.state_seed.is_object()) change.state_seed = json::Value::object();
      change.state_seed[key] = std::move(now);
    };
    seed(sums_key, typed, std::move(table.typed_now));
    seed(figures_key, figures, std::move(table.figures_now));
    seed(aside_key, aside, std::move(table.aside));
    notes.insert(notes.end(), table.notes.begin(), table.notes.end());
  }
  change.notes.insert(change.notes.end(), notes.begin(), notes.end());
}

}  // namespace quorvel::builder
