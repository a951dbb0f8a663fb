/*
 * Makes the widgets of a tool agree with the columns of its list by rewriting their props and
 * formulas. For a whole set, choose_columns sorts the columns by what they hold into a
 * ChosenColumns, and fit_parts_to_columns then runs passes over the parts that read it:
 * checklists, tables, single figures, the remaining bound parts, and last the formulas. A part
 * added later is fitted from the column lists in the table's props instead, the ones fit_table
 * writes. Both paths read the part's title for a grouping, a rate or a date, and both end in a
 * "fields" object of the same shape.
 */
#include "quorvel/library/fit.hpp"

#include "quorvel/library/tidy.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include <fmt/format.h>

#include "quorvel/library/collectors.hpp"
#include "quorvel/library/stems.hpp"
#include "quorvel/core/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::library {
namespace {

namespace unicode = core::unicode;
using core::WidgetNode;
using core::json::Value;
using Keys = std::vector<std::string>;

// At most this many leading columns of a set are looked at.
constexpr std::size_t kMaxColumns = 10;

// Looked for anywhere inside a key, so "client_name" counts through "client". The order of the
// words does not matter, as group_column_of goes by the order of the columns.
constexpr std::array<std::string_view, 17> kGroupWords = {
    "category", "type",   "kind", "status", "stage",    "group", "who",      "person", "client",
    "customer", "member", "room", "where",  "location", "place", "supplier", "class",
};

bool contains(std::span<const std::string> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Props that are no object are thrown away for an empty one, so that members can be set on the
// result.
Value& object_props(WidgetNode& part) {
  if (!part.props.is_object()) part.props = Value::object();
  return part.props;
}

Value key_array(std::span<const std::string> keys) {
  Value array = Value::array();
  for (const auto& k : keys) array.push_back(k);
  return array;
}

Value key_or_null(const std::optional<std::string>& key) {
  return key ? Value(*key) : Value(nullptr);
}

std::optional<std::string> first_of(std::span<const std::string> keys) {
  if (keys.empty()) return std::nullopt;
  return keys.front();
}

// The date column a part's title names by a word of its own ("Harvest
// calendar" of sown_on and harvest_date), else the list's first date.
std::optional<std::string> date_named_by(std::string_view title, std::span<const std::string> dates) {
  const std::string lowered = " " + unicode::to_lower(title) + " ";
  for (const std::string& key : dates) {
    // For "Harvest calendar", sown_on gives "sown", which the title lacks, and "on", which is too
    // short; harvest_date then gives "harvest" and wins. The last piece puts `start` one past the
    // key's size, which ends the loop.
    std::size_t start = 0;
    while (start <= key.size()) {
      const std::size_t end = std::min(key.find('_', start), key.size());
      const std::string piece = key.substr(start, end - start);
      // Only the blank before the piece is asked for, so a piece also meets a longer title word
      // that begins with it, such as "harvest" in "harvesting".
      if (piece.size() >= 3 && piece != "date" && piece != "day" && lowered.find(" " + piece) != std::string::npos)
        return key;
      start = end + 1;
    }
  }
  return first_of(dates);
}

std::string text_member(const Value& object, std::string_view key, std::string_view fallback) {
  if (!object.is_object()) return std::string(fallback);
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

std::string column_key(const Value& column) {
  return snake_key(text_member(column, "name", ""));
}

const Value* worked_recipe(const Value& column) {
  if (!column.is_object()) return nullptr;
  const auto it = column.find("worked");
  return it != column.end() && it->is_object() ? &*it : nullptr;
}

Value member_or_null(const Value& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? Value(nullptr) : *it;
}

// The inputs become one list, "a" and "b" first and then "more":
// {"op":"multiply","a":"quantity","b":"price"} gives "of" ["quantity","price"]. An input not given
// is written as null, so that the other keeps its place, and a recipe without "op" adds.
Value worked_out_entry(const std::string& key, const Value& recipe) {
  Value entry = Value::object();
  entry["key"] = key;
  const auto op = recipe.find("op");
  entry["op"] = op == recipe.end() ? Value("add") : *op;
  Value of = Value::array({member_or_null(recipe, "a"), member_or_null(recipe, "b")});
  if (const auto more = recipe.find("more"); more != recipe.end() && more->is_array()) {
    for (const auto& v : *more) of.push_back(v);
  }
  entry["of"] = std::move(of);
  if (const auto steps = recipe.find("steps"); steps != recipe.end() && steps->is_array() && !steps->empty()) {
    entry["steps"] = *steps;
  }
  return entry;
}

// Every input a worked-out column of the set names: a, b, the texts of
// `more` and the `by` of each step, in order with repeats.
Keys worked_out_inputs(const Value& columns) {
  // All columns are read, also those beyond the first ten. The texts are taken as written, so
  // choose_columns finds a key here only if the recipe spells it as the key.
  Keys inputs;
  for (const auto& column : columns) {
    const Value* recipe = worked_recipe(column);
    if (recipe == nullptr) continue;
    for (const char* name : {"a", "b"}) {
      if (const auto it = recipe->find(name); it != recipe->end() && it->is_string())
        inputs.push_back(it->get<std::string>());
    }
    if (const auto more = recipe->find("more"); more != recipe->end()) {
      for (auto& text : core::collect_json_strings(*more)) inputs.push_back(std::move(text));
    }
    if (const auto steps = recipe->find("steps"); steps != recipe->end() && steps->is_array()) {
      for (const auto& step : *steps) {
        if (!step.is_object()) continue;
        if (const auto by = step.find("by"); by != step.end() && by->is_string())
          inputs.push_back(by->get<std::string>());
      }
    }
  }
  return inputs;
}

// A column that is itself a total does not count, so a list whose only figures are totals keeps
// them.
bool list_has_plain_figures(const Value& columns) {
  return std::any_of(columns.begin(), columns.end(), [](const Value& column) {
    const std::string holds = text_member(column, "holds", "text");
    return (holds == "money" || holds == "number") && !is_total_key(column_key(column));
  });
}

// The first candidate (a chosen column that is no number, date, tick or
// photo column) whose key holds a group word, else the first candidate.
std::optional<std::string> group_column_of(std::span<const std::string> chosen, std::span<const std::string> numbers,
                                           std::span<const std::string> dates, std::span<const std::string> ticks,
                                           std::span<const std::string> photos) {
  // Columns come before words: of "note" and "supplier" the second is taken, since only it holds a
  // group word; "note" would be taken if neither did.
  const Keys candidates = texts_in_none_of_four_lists(chosen, numbers, dates, ticks, photos);
  for (const auto& key : candidates) {
    for (std::string_view word : kGroupWords) {
      if (key.find(word) != std::string::npos) return key;
    }
  }
  return first_of(candidates);
}

// Words after " per " that make a rate of what comes before: units of
// weight, volume, length, area, time and count. The periods of a calendar
// (day, week, month, year) are not among them: "per month" groups.
constexpr auto kRateUnits = std::to_array<std::string_view>(
    {"kilo",    "kilos",   "kg",       "kilogram",  "kilograms",  "gram",      "grams",   "g",       "pound",  "pounds",
     "lb",      "lbs",     "ounce",    "ounces",    "oz",         "tonne",     "tonnes",  "litre",   "litres", "liter",
     "liters",  "l",       "ml",       "gallon",    "gallons",    "hour",      "hours",   "hr",      "hrs",    "minute",
     "minutes", "min",     "km",       "kilometre", "kilometres", "kilometer", "mile",    "miles",   "metre",  "metres",
     "meter",   "meters",  "m",        "sqm",       "square",     "acre",      "acres",   "hectare", "unit",   "units",
     "piece",   "pieces",  "item",     "dozen",     "serve",      "serving",   "portion", "head",    "night",  "nights",
     "kwh",     "hundred", "thousand", "cent"});

bool is_number_word(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first word after the first " per " of the lower-cased, padded text,
// or empty.
std::string word_after_per(std::string_view lowered) {
  const std::size_t at = lowered.find(" per ");
  if (at == std::string_view::npos) return {};
  const auto words = alphanumeric_words(lowered.substr(at + 5));
  return words.empty() ? std::string() : std::string(words.front());
}

// The candidate whose key holds "per" followed by the word ("per_kilo",
// "per_100"); the one whose piece before "per" is the title's wins.
std::optional<std::string> rate_column_of(std::string_view lowered, std::span<const std::string> candidates) {
  const std::string after = word_after_per(lowered);
  if (after.empty()) return std::nullopt;
  const std::size_t at = lowered.find(" per ");
  const auto before_words = alphanumeric_words(lowered.substr(0, at));
  const std::string before = before_words.empty() ? std::string() : std::string(before_words.back());
  std::optional<std::string> found;
  for (const auto& key : candidates) {
    // With "_" at both ends, a key that begins or ends with the rate matches like one that has it
    // in the middle, and a character always follows the match.
    const std::string padded = "_" + key + "_";
    const std::size_t per = padded.find("_per_" + after);
    if (per == std::string::npos) continue;
    // 5 is the length of "_per_". A following "s" is let through so that "per kilo" finds
    // "per_kilos", while "per_kilogram" is not taken for it.
    const char next = padded[per + 5 + after.size()];
    if (next != '_' && next != 's') continue;
    // "Price per kilo" passes over an earlier cost_per_kilo, which is kept only as a fallback, and
    // returns price_per_kilo as soon as it comes up.
    if (!before.empty() && padded.find("_" + before + "_per_") != std::string::npos) return key;
    if (!found) found = key;
  }
  return found;
}

// A number or a listed unit is enough by itself. Another word needs a column to back it: "Cost per
// jar" is a rate when there is a cost_per_jar, and is read as grouping by jar otherwise.
bool per_makes_rate(std::string_view lowered, std::span<const std::string> candidates) {
  const std::string after = word_after_per(lowered);
  if (after.empty()) return false;
  if (is_number_word(after) || std::find(kRateUnits.begin(), kRateUnits.end(), after) != kRateUnits.end()) return true;
  return rate_column_of(lowered, candidates).has_value();
}

// The words with which a title says its rows are grouped, in the order
// they are tried.
constexpr std::array<std::string_view, 4> kGroupingPhrases{" by ", " per ", " for each ", " each "};

// `span` is a calendar period and is set only where `group` is a date column; `series` is set only
// for a line grouped by a column without a period.
struct GroupFields {
  std::optional<std::string> group;
  std::optional<std::string> span;
  bool series = false;
  std::optional<std::string> rate;  // the column a rate title draws
};

GroupFields group_fields(const WidgetNode& part, std::span<const std::string> columns,
                         std::span<const std::string> dates, std::span<const std::string> texts,
                         const std::optional<std::string>& group_column) {
  GroupFields out;
  const std::string lowered = " " + unicode::to_lower(part.title) + " ";
  // A title can hold both a rate and a grouping: in "Price per kilo by supplier" the rate column
  // can give the value while the phrase gives the group.
  const bool rate = per_makes_rate(lowered, columns);
  if (rate) out.rate = rate_column_of(lowered, columns);
  if (auto grouping = grouping_named_by(part.title, columns, dates, texts)) {
    out.group = std::move(grouping->column);
    out.span = std::move(grouping->period);
    // Read after `span` is filled in: a line "by category" gets a series, a line "by month" runs
    // over the date and gets none.
    out.series = part.widget_type == "viz.line" && !out.span;
  } else if (rate && part.widget_type == "viz.line" && !dates.empty()) {
    // A rate over time is one line over the list's date.
  } else {
    out.group = group_column;
  }
  return out;
}

// The first five keys are written every time, with null for what is not there; "series" appears
// only when true.
Value fields_object(std::string_view label, const GroupFields& grouping, const std::optional<std::string>& value,
                    const std::optional<std::string>& date) {
  Value fields = Value::object();
  fields["label"] = label;
  fields["group"] = key_or_null(grouping.group);
  fields["value"] = key_or_null(value);
  fields["date"] = key_or_null(date);
  fields["span"] = key_or_null(grouping.span);
  if (grouping.series) fields["series"] = true;
  return fields;
}

// The columns chosen from a set and how they sort.
struct ChosenColumns {
  // `numbers` holds `money` and `plain_numbers` together in column order. A chosen key found in
  // none of the lists for numbers, dates, ticks and photos is treated as text later on.
  Keys chosen, numbers, plain_numbers, money, dates, ticks, photos;
  std::vector<Value> worked_out;
  // The column that figures use: the first money column, else the first plain number.
  // fit_parts_to_columns may put `money_worked_out` in its place.
  std::optional<std::string> value;
  std::optional<std::string> money_worked_out;
};

ChosenColumns choose_columns(const Value& columns) {
  ChosenColumns c;
  const bool plain_figures = list_has_plain_figures(columns);
  const Keys inputs = worked_out_inputs(columns);
  const std::size_t looked_at = std::min(columns.size(), kMaxColumns);
  for (std::size_t i = 0; i < looked_at; ++i) {
    const Value& column = columns[i];
    std::string key = column_key(column);
    // A column whose name gives no key, the "id" and a key already chosen are passed over, so the
    // first of two like-named columns counts.
    if (key.empty() || key == "id" || contains(c.chosen, key)) continue;
    const std::string holds = text_member(column, "holds", "text");
    // A column with a recipe is still sorted below by what it holds, so a product that holds money
    // also lands in `money`.
    if (const Value* recipe = worked_recipe(column)) {
      c.worked_out.push_back(worked_out_entry(key, *recipe));
      if (holds == "money" && !c.money_worked_out) c.money_worked_out = key;
    } else {
      // Without a recipe object there is nothing to work the column out from.
      if (holds == "worked out") continue;
      // A total without a recipe is left out where the list has other figures, unless some recipe
      // reads it; dropping it then would leave that recipe with an unknown input.
      if (is_total_key(key) && plain_figures && !contains(inputs, key)) continue;
    }
    if (holds == "date") {
      c.dates.push_back(key);
    } else if (holds == "tick") {
      c.ticks.push_back(key);
    } else if (holds == "photo") {
      c.photos.push_back(key);
    } else if (holds == "money") {
      // Money takes over from an earlier plain number: with quantity, then price and deposit as
      // money, the value is first quantity, then price, and deposit changes nothing.
      if (c.money.empty()) c.value = key;
      c.money.push_back(key);
      c.numbers.push_back(key);
    } else if (holds == "number") {
      if (!c.value) c.value = key;
      c.plain_numbers.push_back(key);
      c.numbers.push_back(key);
    }
    c.chosen.push_back(std::move(key));
  }
  return c;
}

void set_or_erase(Value& props, const char* name, std::span<const std::string> keys) {
  if (keys.empty()) {
    props.erase(name);
  } else {
    props[name] = key_array(keys);
  }
}

void fit_table(WidgetNode& table, const ChosenColumns& c) {
  if (!table.props.is_object()) {
    table.props = Value::object({{"columns", key_array(c.chosen)}, {"number_columns", key_array(c.numbers)}});
    return;
  }
  // Worked-out entries and column lists are each replaced or, when empty, removed, so nothing of
  // the table's former columns stays behind; props under other names are kept.
  Value& props = table.props;
  if (c.worked_out.empty()) {
    props.erase("worked_out");
  } else {
    props["worked_out"] = Value(c.worked_out);
  }
  props["columns"] = key_array(c.chosen);
  props["number_columns"] = key_array(c.numbers);
  set_or_erase(props, "money_columns", c.money);
  set_or_erase(props, "date_columns", c.dates);
  set_or_erase(props, "tick_columns", c.ticks);
  set_or_erase(props, "photo_columns", c.photos);
}

bool names_plain_number(const std::string& formula, std::string_view list_key, std::span<const std::string> plain) {
  for (const auto& key : plain) {
    const std::string reference = fmt::format("{}.{}", list_key, key);
    // The character after the reference keeps expenses.hours from being found in
    // SUM(expenses.hours_paid).
    if (formula.find(reference + ")") != std::string::npos || formula.find(reference + " ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

void fit_bound_part(WidgetNode& part, const ChosenColumns& c, const std::optional<std::string>& group_column) {
  // Three sources, each overriding the one before: the set's value column, the part's own
  // "value_field" if it is a number column here, and the column of a rate in the title. With none
  // of them the value stays null.
  std::optional<std::string> value = c.value;
  if (part.props.is_object()) {
    const auto it = part.props.find("value_field");
    if (it != part.props.end() && it->is_string()) {
      std::string field = snake_key(it->get_ref<const std::string&>());
      if (contains(c.numbers, field)) value = std::move(field);
    }
  }
  const GroupFields grouping =
      group_fields(part, c.chosen, c.dates,
                   texts_in_none_of_four_lists(c.chosen, c.numbers, c.dates, c.ticks, c.photos), group_column);
  if (grouping.rate && contains(c.numbers, *grouping.rate)) value = grouping.rate;
  Value& props = object_props(part);
  props["fields"] = fields_object(c.chosen.front(), grouping, value, date_named_by(part.title, c.dates));
  if (part.widget_type == "data.comparator") {
    props["columns"] = key_array(c.chosen);
    props["money_columns"] = key_array(c.money);
  }
  // A count of rows is never money, nor is a plain number.
  if (!value || contains(c.plain_numbers, *value)) props["unit"] = "plain";
}

// A checklist's rows are named by its label column in its fields too: the
// page reads a row's "title" or "name" through the fields' label, which would
// otherwise stand over a column of that name with the list's first column.
void name_checklist_rows_by_label(WidgetNode& part) {
  // Needs both "label_field" and "fields", so it has to run after the step that writes "fields";
  // with either missing the part stays as it is.
  if (part.widget_type != "data.checklist" || !part.props.is_object()) return;
  const auto label = part.props.find("label_field");
  const auto fields = part.props.find("fields");
  if (label == part.props.end() || !label->is_string() || fields == part.props.end() || !fields->is_object()) return;
  (*fields)["label"] = *label;
}

// A figure that adds up one input of a money product adds up the product.
void fit_product_totals(std::span<WidgetNode> parts, const ChosenColumns& c, std::string_view list_key) {
  // With total = quantity x price, where price and total are money, a figure SUM(expenses.price)
  // becomes SUM(expenses.total). SUM(expenses.quantity) stays, as quantity is not money, and so
  // does a formula that holds more than the one sum.
  for (const auto& entry : c.worked_out) {
    const auto op = entry.find("op");
    if (op == entry.end() || !op->is_string() || *op != "multiply") continue;
    const std::string& key = entry["key"].get_ref<const std::string&>();
    if (!contains(c.money, key)) continue;
    const std::string product = fmt::format("SUM({}.{})", list_key, key);
    for (const auto& input : core::collect_json_strings(entry["of"])) {
      if (!contains(c.money, input)) continue;
      const std::string single = fmt::format("SUM({}.{})", list_key, input);
      for (auto& part : parts) {
        if (part.widget_type == "viz.metric" && part.formula == single) part.formula = product;
      }
    }
  }
}

}  // namespace

bool names_a_rate(std::string_view text, std::span<const std::string> column_keys) {
  return per_makes_rate(" " + unicode::to_lower(text) + " ", column_keys);
}

std::optional<Grouping> group_by_phrase(std::string_view text, std::span<const std::string> candidates,
                                        std::span<const std::string> date_keys) {
  const std::string lowered = " " + unicode::to_lower(text) + " ";
  std::size_t rest_at = std::string::npos;
  // The phrases are tried in their own order, not by where they stand: "Cost per jar by supplier"
  // is cut after " by ".
  for (std::string_view phrase : kGroupingPhrases) {
    // "Price per kilo" is a rate, not prices grouped by kilo.
    if (phrase == " per " && names_a_rate(text, candidates)) continue;
    if (const std::size_t at = lowered.find(phrase); at != std::string::npos) {
      rest_at = at + phrase.size();
      break;
    }
  }
  if (rest_at == std::string::npos) return std::nullopt;
  // The words as they stand: the grouping compares them with whole key
  // pieces, so no plural ending is cut.
  const auto views = alphanumeric_words(std::string_view(lowered).substr(rest_at));
  const Keys words(views.begin(), views.end());
  if (words.empty()) return std::nullopt;

  // Only the word right after the phrase can name a period. With a date column, "by month" gives
  // that column and "month", and "by date" gives it with "day". This comes before the candidates,
  // so a column called month does not get its turn then.
  if (!date_keys.empty()) {
    const std::string& first = words.front();
    if (first == "day" || first == "week" || first == "month" || first == "year" || first == "date") {
      return Grouping{date_keys.front(), first == "date" ? std::string("day") : first};
    }
  }

  const std::string* best = nullptr;
  std::size_t best_hits = 0;
  std::size_t best_pieces = 0;
  // "by supplier name" gives supplier one hit and supplier_name two, so the latter wins; "by
  // supplier" gives one hit each, and supplier wins with fewer pieces.
  for (const auto& key : candidates) {
    std::size_t pieces = 0;
    std::size_t hits = 0;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = key.find('_', start);
      // For the last piece `end` is npos, and substr cuts the huge length down to the rest of the
      // key.
      const std::string_view piece = std::string_view(key).substr(start, end - start);
      ++pieces;
      if (contains(words, piece)) ++hits;
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (hits == 0) continue;
    // More hits win; then fewer pieces; then the later candidate.
    if (best == nullptr || hits > best_hits || (hits == best_hits && pieces <= best_pieces)) {
      best = &key;
      best_hits = hits;
      best_pieces = pieces;
    }
  }
  if (best == nullptr) return std::nullopt;
  return Grouping{*best, std::nullopt};
}

std::optional<Grouping> grouping_named_by(std::string_view text, std::span<const std::string> candidates,
                                          std::span<const std::string> date_keys, std::span<const std::string> texts) {
  if (auto grouping = group_by_phrase(text, candidates, date_keys)) return grouping;
  const std::string lowered = " " + unicode::to_lower(text) + " ";
  const bool groups = std::any_of(kGroupingPhrases.begin(), kGroupingPhrases.end(),
                                  [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
  if (!groups) return std::nullopt;
  // "Paid by each of us" groups by paid_by: the name stands in the words.
  const std::string* best = nullptr;
  std::size_t best_pieces = 0;
  // Here a column's name must stand in the text whole and unbroken, and the name with the most
  // pieces wins; of equals the earlier one stays, unlike in group_by_phrase.
  for (const auto& key : texts) {
    std::string words = key;
    std::replace(words.begin(), words.end(), '_', ' ');
    if (words.empty() || lowered.find(" " + words + " ") == std::string::npos) continue;
    const auto pieces = static_cast<std::size_t>(std::count(key.begin(), key.end(), '_')) + 1;
    if (best == nullptr || pieces > best_pieces) {
      best = &key;
      best_pieces = pieces;
    }
  }
  if (best == nullptr) return std::nullopt;
  return Grouping{*best, std::nullopt};
}

void fit_parts_to_columns(std::span<WidgetNode> parts, const Value& columns, std::string_view list_key,
                          std::string_view old_value_column) {
  if (!columns.is_array()) return;
  ChosenColumns c = choose_columns(columns);
  // With fewer than two usable columns the parts stay untouched. Past this point `chosen` is not
  // empty, which the front() calls on it need.
  if (c.chosen.size() < 2) return;

  // An entry that names an unknown input is dropped, though its column stays among the chosen
  // ones.
  std::erase_if(c.worked_out, [&](const Value& entry) { return !of_columns_all_known(c.chosen, entry); });
  // The worked-out money column becomes the value only while its entry is still there: with
  // quantity, price and total = quantity x price, the value moves from price to total.
  if (c.money_worked_out && std::any_of(c.worked_out.begin(), c.worked_out.end(),
                                        [&](const Value& entry) { return entry["key"] == *c.money_worked_out; })) {
    c.value = c.money_worked_out;
  }
  const bool value_is_money = c.value && contains(c.money, *c.value);

  auto bound = [&](const WidgetNode& part) { return part.binding_key == list_key; };

  // A checklist names each item by the list's first plain text (never by a
  // date or a count) and ticks the list's own tick column, so that a tick
  // in it is the tick the table shows.
  const Keys texts = texts_in_none_of_four_lists(c.chosen, c.numbers, c.dates, c.ticks, c.photos);
  for (auto& part : parts) {
    if (part.widget_type != "data.checklist" || !bound(part)) continue;
    Value& props = object_props(part);
    // Has to be set before the pass over the bound parts, which copies it into the label of
    // "fields".
    props["label_field"] = texts.empty() ? c.chosen.front() : texts.front();
    if (!c.ticks.empty()) props["checked_field"] = c.ticks.front();
  }
  for (auto& part : parts) {
    if (part.widget_type == "data.grid" && bound(part)) fit_table(part, c);
  }
  // Figures are judged by the list their formula names, not by their binding.
  for (auto& part : parts) {
    if (part.widget_type == "viz.metric" && part.formula &&
        names_plain_number(*part.formula, list_key, c.plain_numbers)) {
      object_props(part)["unit"] = "plain";
    }
  }
  const auto group_column = group_column_of(c.chosen, c.numbers, c.dates, c.ticks, c.photos);
  for (auto& part : parts) {
    if (!bound(part) || part.widget_type == "data.grid" || part.widget_type == "viz.metric") continue;
    fit_bound_part(part, c, group_column);
    name_checklist_rows_by_label(part);
  }
  fit_product_totals(parts, c, list_key);

  if (!c.value || *c.value == old_value_column) return;
  const std::string from = fmt::format("{}.{}", list_key, old_value_column);
  const std::string to = fmt::format("{}.{}", list_key, *c.value);
  for (auto& part : parts) {
    if (!part.formula) continue;
    // Whole references only: expenses.amount_paid stays when amount is renamed.
    std::string rewritten = replace_whole_references(*part.formula, from, to);
    // A figure rewritten just now may read a plain number it did not name when units were set
    // above, so its unit is settled here.
    const bool held = rewritten != *part.formula;
    part.formula = std::move(rewritten);
    if (held && !value_is_money && part.widget_type == "viz.metric" && part.props.is_object()) {
      part.props["unit"] = "plain";
    }
  }
}

void fit_new_part_to_list(WidgetNode& part, const WidgetNode& table) {
  // Has to outlive `props`, which refers to it when the table has no props object.
  const Value no_props = Value::object();
  const Value& props = table.props.is_object() ? table.props : no_props;
  auto texts_of = [&](const char* name) {
    const auto it = props.find(name);
    return it == props.end() ? Keys{} : core::collect_json_strings(*it);
  };
  // A table without column names gives nothing to fit by, and leaving here also makes the later
  // front() calls on `columns` valid.
  const Keys columns = texts_of("columns");
  if (columns.empty()) return;
  if (part.widget_type == "viz.metric" || part.widget_type == "data.grid") return;
  const Keys numbers = texts_of("number_columns");
  const Keys money = texts_of("money_columns");
  const Keys dates = texts_of("date_columns");
  const Keys ticks = texts_of("tick_columns");
  const Keys photos = texts_of("photo_columns");

  const auto group_column = group_column_of(columns, numbers, dates, ticks, photos);
  const GroupFields grouping = group_fields(
      part, columns, dates, texts_in_none_of_four_lists(columns, numbers, dates, ticks, photos), group_column);

  // Blanks at both ends make this a match of whole words: unit_price becomes " unit price " and is
  // found in "Unit price by supplier".
  auto spaced = [](std::string text) {
    std::replace(text.begin(), text.end(), '_', ' ');
    return " " + text + " ";
  };
  const std::string request = spaced(unicode::to_lower(part.title));
  std::optional<std::string> value;
  // The order of choice is the column of a rate, a number column named in the title, the first
  // money column, the first number column.
  if (grouping.rate && contains(numbers, *grouping.rate)) value = grouping.rate;
  for (const auto& key : numbers) {
    if (value) break;
    if (request.find(spaced(key)) != std::string::npos) {
      value = key;
      break;
    }
  }
  if (!value) value = first_of(money);
  if (!value) value = first_of(numbers);
  // A title such as "Number of jobs by client" asks for a count of rows, so the value goes back to
  // null and the unit below becomes "plain".
  for (std::string_view counting : {" count", " how many", " number of"}) {
    if (request.find(counting) != std::string::npos) value.reset();
  }

  part.binding_key = table.binding_key;
  Value& out = object_props(part);
  out["fields"] = fields_object(columns.front(), grouping, value, date_named_by(part.title, dates));
  if (part.widget_type == "data.checklist") {
    const Keys texts = texts_in_none_of_four_lists(columns, numbers, dates, ticks, photos);
    out["label_field"] = texts.empty() ? columns.front() : texts.front();
    if (!ticks.empty()) out["checked_field"] = ticks.front();
    name_checklist_rows_by_label(part);
  }
  if (part.widget_type == "data.comparator") {
    out["columns"] = key_array(columns);
    out["money_columns"] = key_array(money);
  }
  if (!value || !contains(money, *value)) out["unit"] = "plain";
}

// Tools on the activities list are left as they are; only the expenses list is fitted, with amount
// as the column its formulas named before.
void fit_parts_to_expense_columns(std::span<WidgetNode> parts, const Value& outline, bool activities) {
  if (activities || !outline.is_object()) return;
  const auto columns = outline.find("columns");
  if (columns == outline.end() || !columns->is_array()) return;
  fit_parts_to_columns(parts, *columns, "expenses", "amount");
}

}  // namespace quorvel::library
