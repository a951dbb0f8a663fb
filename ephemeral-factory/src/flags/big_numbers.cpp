/*
 * Works out the single figure a viz.metric part shows, from the rows of the list its formula
 * names. Those rows are copied, given their worked-out columns, then narrowed by the part's where
 * filter, and later steps use only the kept rows. The value then comes from the first source that
 * applies: the settle part the metric points to, the last row of a running column, or
 * evaluate_data_formula. The figure also carries the count and codes of rows in other currencies.
 * No state outlives a call: parts, data and today are passed in each time.
 */
#include "quorvel/factory/big_numbers.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "quorvel/core/ascii.hpp"
#include "quorvel/core/json_members.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/row_flags.hpp"
#include "quorvel/factory/worked_columns.hpp"
#include "quorvel/factory/worked_out.hpp"

namespace quorvel::factory {

namespace json = core::json;
namespace unicode = core::unicode;
using std::chrono::year_month_day;

namespace {

// A member that is not a string reads as empty, so callers need only test for empty. The view
// points into the object's own string and must not outlive it, which is why values kept for longer
// are copied into a std::string.
std::string_view text_member(const json::Value& object, std::string_view key) {
  const json::Value& value = core::json_member(object, key);
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// ASCII only. It decides both which names a formula may use and where the word "and" starts and
// ends in a cell.
bool key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The formula without blanks, as FN(list.column) or FN(list): the function
// upper-cased, the list and the column; none for any other shape.
struct Aggregate {
  std::string fn;
  std::string list;
  // Empty only for the FN(list) form, since a dot with nothing after it is refused.
  std::string column;
};

// For example "sum( bills.cost )" gives SUM, bills and cost. The text before the bracket is not
// checked, so "2*SUM(a.b)" gives the function "2*SUM", which equals none of the names the caller
// compares with.
std::optional<Aggregate> aggregate_of(std::string_view formula) {
  std::string bare;
  for (const char c : formula)
    if (c != ' ' && c != '\t') bare.push_back(c);
  const std::size_t open = bare.find('(');
  if (open == std::string::npos || open == 0 || !bare.ends_with(")")) return std::nullopt;
  Aggregate out{bare.substr(0, open), {}, {}};
  for (char& c : out.fn)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The last character is known to be the closing bracket, so the length cannot go below zero.
  // "SUM()" leaves an empty text, which the check below refuses.
  const std::string inner = bare.substr(open + 1, bare.size() - open - 2);
  const std::size_t dot = inner.find('.');
  // With no dot the position is npos, and substr then takes the whole text as the list.
  out.list = inner.substr(0, dot);
  if (dot != std::string::npos) out.column = inner.substr(dot + 1);
  const auto plain = [](const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), key_char);
  };
  // This also turns away formulas with more than one call: "SUM(a.x)/COUNT(a)" would give the
  // column "x)/COUNT(a", whose brackets and slash are not key characters. A second dot fails in
  // the same way.
  if (!plain(out.list) || (dot != std::string::npos && !plain(out.column))) return std::nullopt;
  return out;
}

// The list a formula works over, as the page picks it: the first list it
// names when the data holds one there, else the part's own list.
std::string formula_list(std::string_view formula, const core::WidgetNode& part, const json::Value& data) {
  // A bracket counts only when a name follows it and then a dot, a closing bracket or a blank. In
  // "ROUND(SUM(bills.cost))" the first bracket is followed by SUM and another bracket, so it is
  // passed over and the second one gives bills.
  for (std::size_t open = formula.find('('); open != std::string_view::npos; open = formula.find('(', open + 1)) {
    std::size_t at = open + 1;
    while (at < formula.size() && formula[at] == ' ') ++at;
    std::size_t end = at;
    while (end < formula.size() && key_char(formula[end])) ++end;
    if (end == at || end == formula.size() || (formula[end] != '.' && formula[end] != ')' && formula[end] != ' '))
      continue;
    const std::string list(formula.substr(at, end - at));
    if (core::json_member(data, list).is_array()) return list;
    // Only the first such name is tried. If the data holds no list under it, later names are not
    // looked at and the part's own list is used.
    break;
  }
  return part.binding_key;
}

// The pointer leads into parts, so it lasts only as long as they do. It is null when no grid shows
// the list, and callers then do without worked-out columns.
const core::WidgetNode* table_of(std::string_view list, std::span<const core::WidgetNode> parts) {
  const auto it = std::find_if(parts.begin(), parts.end(), [&](const core::WidgetNode& p) {
    return p.widget_type == "data.grid" && p.binding_key == list;
  });
  return it == parts.end() ? nullptr : &*it;
}

// Halves go away from zero: 0.125 becomes 12.5, rounds to 13 and gives 0.13.
double to_cents(double value) {
  return std::round(value * 100.0) / 100.0;
}

// Names in a cell: "Sam", "Sam, Priya and Tom", "Sam & Tom".
std::vector<std::string> names_in(const json::Value& cell) {
  std::vector<std::string> names;
  const std::string text = cell.is_string() ? cell.get<std::string>()
                           : cell.is_null() ? std::string()
                                            : cell_text(cell);
  std::string name;
  // Empty pieces are dropped, so "Sam, and Tom" gives two names although nothing stands between
  // the comma and the "and".
  const auto keep = [&] {
    std::string trimmed(unicode::trim(name));
    if (!trimmed.empty()) names.push_back(std::move(trimmed));
    name.clear();
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == ',' || c == ';' || c == '/' || c == '&' || c == '+') {
      keep();
      continue;
    }
    // Only a whole word splits names: in "Sandy" the letters follow an S, and in "Andy" a y comes
    // after them, so both stay in one piece.
    const bool word_and = at + 3 <= text.size() && core::ascii_iequal(std::string_view(text).substr(at, 3), "and") &&
                          (at == 0 || !key_char(text[at - 1])) && (at + 3 == text.size() || !key_char(text[at + 3]));
    if (word_and) {
      keep();
      // The loop's own step adds the third letter of "and".
      at += 2;
      continue;
    }
    name.push_back(c);
  }
  // The last name has no separator after it, so it is kept here.
  keep();
  return names;
}

}  // namespace

// The total, in cents, that people who paid less than their share still have to hand over. If Sam
// pays 30.00 for Sam, Priya and Tom, each share is 1000, Sam has paid 3000, and the result is
// 2000. Without a payer or an amount column it is 0.
std::int64_t settle_owed_cents(const core::WidgetNode& settle, std::span<const json::Value> rows,
                               const json::Value& data) {
  const std::string payer(text_member(settle.props, "payer_column"));
  const std::string amount(text_member(settle.props, "amount_column"));
  const std::string among(text_member(settle.props, "among_column"));
  if (payer.empty() || amount.empty()) return 0;

  struct Person {
    std::int64_t paid = 0;
    std::int64_t share = 0;
  };
  std::vector<std::string> keys;
  std::vector<Person> people;
  // Finds a person by trimmed, lower-cased name, or adds one. It returns an index, not a
  // reference, because adding a person may move the vector; keys and people must grow together so
  // that one index fits both.
  const auto known = [&](const std::string& name) -> std::size_t {
    const std::string key = unicode::to_lower(unicode::trim(name));
    const auto it = std::find(keys.begin(), keys.end(), key);
    if (it != keys.end()) return static_cast<std::size_t>(it - keys.begin());
    keys.push_back(key);
    people.emplace_back();
    return keys.size() - 1;
  };
  const std::string people_list(text_member(settle.props, "people_list"));
  const std::string people_column(text_member(settle.props, "people_column"));
  if (!people_list.empty() && !people_column.empty())
    for (const json::Value& row : core::json_array_elements(core::json_member(data, people_list)))
      for (const std::string& name : names_in(core::json_member(row, people_column))) known(name);
  // Everyone is gathered before any amount is split, because a row that names no sharers is split
  // over all people. A person first named in a later row would otherwise miss a share of the
  // earlier ones.
  for (const json::Value& row : rows) {
    const std::vector<std::string> payers = names_in(core::json_member(row, payer));
    if (!payers.empty()) known(payers.front());
    if (!among.empty())
      for (const std::string& name : names_in(core::json_member(row, among))) known(name);
  }

  for (const json::Value& row : rows) {
    const auto figure = cell_number(core::json_member(row, amount));
    // Whole cents keep the split below exact. A cell with no number counts as 0, and its row is
    // skipped.
    const std::int64_t cents = figure ? static_cast<std::int64_t>(std::llround(*figure * 100.0)) : 0;
    const std::vector<std::string> payers = names_in(core::json_member(row, payer));
    if (cents == 0 || payers.empty()) continue;
    // Only the first name in the payer cell is credited with the amount.
    people[known(payers.front())].paid += cents;
    std::vector<std::size_t> sharers;
    if (!among.empty())
      for (const std::string& name : names_in(core::json_member(row, among))) {
        // Someone named twice in a cell still takes one share.
        const std::size_t at = known(name);
        if (std::find(sharers.begin(), sharers.end(), at) == sharers.end()) sharers.push_back(at);
      }
    // With nobody named, the cost falls on all known people. The payer is among them, so the count
    // divided by below is at least 1.
    if (sharers.empty())
      for (std::size_t at = 0; at < people.size(); ++at) sharers.push_back(at);
    const auto count = static_cast<std::int64_t>(sharers.size());
    const std::int64_t each = cents / count;
    // Hands the leftover cents out one at a time, so the shares add up to the amount: 1000 over
    // three gives 333 each and 1 left, so the first takes 334. Division cuts towards zero, so a
    // refund of -1000 gives -333 each and -1 left, hence the sign.
    std::int64_t rest = cents - each * count;
    for (const std::size_t at : sharers) {
      people[at].share += each;
      if (rest != 0) {
        const std::int64_t sign = rest > 0 ? 1 : -1;
        people[at].share += sign;
        rest -= sign;
      }
    }
  }
  // Paid and shared amounts have equal totals, so adding up the shortfalls alone gives what must
  // change hands. Adding the surpluses too would count it twice.
  std::int64_t owed = 0;
  for (const Person& person : people)
    if (person.paid < person.share) owed += person.share - person.paid;
  return owed;
}

OtherCurrencies other_currencies(std::span<const json::Value> rows, std::string_view unit) {
  OtherCurrencies out;
  // A unit such as "plain" is not money, so no row can be in another currency.
  const bool money = unit == "$" || (unit.size() == 3 && std::all_of(unit.begin(), unit.end(), [](char c) {
                                       return c >= 'A' && c <= 'Z';
                                     }));
  if (!money) return out;
  for (const json::Value& row : rows) {
    std::string code(unicode::trim(text_member(row, "currency")));
    for (char& c : code)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A row with no three-letter code is taken to be in the tile's own unit and is not counted.
    const bool coded = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!coded || code == unit) continue;
    // Counts each such row, while the codes are listed once, in the order they are first met.
    ++out.rows;
    if (std::find(out.currencies.begin(), out.currencies.end(), code) == out.currencies.end())
      out.currencies.push_back(std::move(code));
  }
  return out;
}

// Gives none when the part is not a metric with a formula, when its list is missing or empty, or
// when the formula yields no finite number.
std::optional<BigNumber> big_number_figure(const core::WidgetNode& part, std::span<const core::WidgetNode> parts,
                                           const json::Value& data, year_month_day today) {
  if (part.widget_type != "viz.metric" || !part.formula) return std::nullopt;
  const std::string formula(unicode::trim(*part.formula));
  if (formula.empty()) return std::nullopt;
  const std::optional<Aggregate> aggregate = aggregate_of(formula);
  // A highest or lowest that names its row shows the row, not a figure.
  if (aggregate && (aggregate->fn == "MAX" || aggregate->fn == "MIN") && !text_member(part.props, "names_row").empty())
    return std::nullopt;

  const std::string list = formula_list(formula, part, data);
  const core::WidgetNode* table = table_of(list, parts);
  const json::Value& stored = core::json_member(data, list);
  // An empty stored list gives no figure at all, but a list whose rows are all filtered out below
  // goes on and can give 0.
  if (!stored.is_array() || stored.empty()) return std::nullopt;
  const auto& array = stored.get_ref<const json::Value::array_t&>();
  const std::vector<json::Value> entries = table ? worked_out_entries(*table, data) : std::vector<json::Value>{};
  // The columns are worked out over the whole list before the filter, so the where conditions can
  // test them too. This is a copy; the stored rows stay as they are.
  std::vector<json::Value> rows = entries.empty() ? array : work_out_rows(array, entries, data, today);
  const json::Value& where = core::json_member(part.props, "where");
  if (where.is_object()) {
    const std::vector<std::string> yearly = table ? yearly_date_columns(table->props) : std::vector<std::string>{};
    std::erase_if(rows, [&](const json::Value& row) { return !row_passes(row, where, today, yearly); });
  }

  BigNumber figure;
  figure.label = std::string(unicode::trim(part.title));
  const std::string unit(text_member(part.props, "unit"));
  // A lone COUNT is plain even when the part names a unit, as it counts rows and not money.
  figure.unit = aggregate && aggregate->fn == "COUNT" ? "plain" : unit.empty() ? "AUD" : unit;

  // What its page says of the rows in another currency, the tile says too.
  const auto with_others = [&rows](BigNumber& shown) {
    OtherCurrencies others = other_currencies(rows, shown.unit);
    shown.other_rows = others.rows;
    shown.other_currencies = std::move(others.currencies);
  };

  const std::string settled_by(text_member(part.props, "settled_by"));
  const auto settle = std::find_if(parts.begin(), parts.end(), [&](const core::WidgetNode& p) {
    return p.widget_type == "data.settle" && !settled_by.empty() && p.id == settled_by;
  });
  // The formula only served to choose the rows here; the value is what is owed among them. The
  // unit is set again because an owed sum is money even where the formula is a COUNT.
  if (settle != parts.end()) {
    figure.value = static_cast<double>(settle_owed_cents(*settle, rows, data)) / 100.0;
    figure.unit = unit.empty() ? "AUD" : unit;
    with_others(figure);
    return figure;
  }
  // Adding up a running column would count earlier amounts again: 10, 20 and 30 run as 10, 30 and
  // 60, which sum to 100, while the last row already holds the total of 60.
  if (aggregate && aggregate->fn == "SUM" && aggregate->list == list && table) {
    for (const json::Value& entry : worked_out_entries(*table, data)) {
      const std::string_view op = text_member(entry, "op");
      if (text_member(entry, "key") != aggregate->column || (op != "running_total" && op != "running_balance"))
        continue;
      // Searches backwards through the kept rows, so a filter can make an earlier row the last
      // one. With no row left, or no number in its cell, the figure is 0.
      const auto last =
          std::find_if(rows.rbegin(), rows.rend(), [](const json::Value& row) { return row.is_object(); });
      figure.value = last == rows.rend() ? 0.0 : cell_number(core::json_member(*last, aggregate->column)).value_or(0.0);
      with_others(figure);
      return figure;
    }
  }
  // Must come before the rows are moved into kept below, since the lambda reads them by reference.
  with_others(figure);
  // The kept rows in place of the list, and of the rest only what the
  // formula names: a big tool's other lists are not copied for it.
  json::Value kept = json::Value::object();
  if (data.is_object())
    for (const auto& [key, value] : data.items())
      if (key != list && formula.find(key) != std::string::npos) kept[key] = value;
  kept[list] = json::Value(std::move(rows));
  const std::optional<double> value = evaluate_data_formula(formula, kept);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  figure.value = to_cents(*value);
  return figure;
}

}  // namespace quorvel::factory
