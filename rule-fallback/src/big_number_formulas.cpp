#include "quorvel/fallback/big_number_formulas.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvel/builder/words/column_finders.hpp"
#include "money_text.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/fallback/vocabulary.hpp"

namespace quorvel::fallback {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;

struct UnitRow {
  std::string_view code;
  std::initializer_list<std::string_view> words;
};

// In order; the first word of a row decides whether a bare one-letter word
// ("l", "w") may stand for the unit.
const std::array<UnitRow, 10> kUnitWords = {{
    {"AUD", {"aud", "dollars"}},
    {"USD", {"usd"}},
    {"EUR", {"eur", "euros"}},
    {"GBP", {"gbp", "pounds"}},
    {"mm", {"mm", "millimetres", "millimeters"}},
    {"kg", {"kg", "kilograms", "kilos"}},
    {"mL", {"ml", "millilitres", "milliliters"}},
    {"L", {"l", "litres", "liters"}},
    {"Ah", {"ah", "amp-hours"}},
    {"W", {"w", "watts"}},
}};

std::optional<std::string_view> unit_of_word(std::string_view word) {
  std::size_t digits = 0;
  while (digits < word.size() && ((word[digits] >= '0' && word[digits] <= '9') || word[digits] == '.')) ++digits;
  const bool after_number = digits > 0;
  const std::string_view rest = word.substr(digits);
  for (const UnitRow& row : kUnitWords) {
    const bool any_word = after_number || row.words.begin()->size() > 1;
    bool first = true;
    for (std::string_view w : row.words) {
      if ((any_word || !first) && rest == w) return row.code;
      first = false;
    }
  }
  return std::nullopt;
}

// The unit of the last word that names one. Words are runs of letters,
// digits and '-'.
std::optional<std::string_view> unit_in(std::string_view text) {
  std::optional<std::string_view> unit;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  const auto close = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    if (auto u = unit_of_word(text.substr(start, end - start))) unit = u;
    start = std::string_view::npos;
  };
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_at(text, pos);
    const bool in_word = c == U'-' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
    if (in_word) {
      if (start == std::string_view::npos) start = at;
    } else {
      close(at);
    }
  }
  close(text.size());
  return unit;
}

struct FormulaRule {
  std::initializer_list<std::string_view> words;
  // {l} and {c} stand for the list and the column.
  std::string_view pattern;
  std::optional<std::string_view> title;
  std::string_view figure;
};

// Each word counts only as a word of its own, and only in the forms listed
// here: "min" is no word of "minutes", "count" none of "country", "account"
// or "discount", "tax" none of "taxi", "sum" none of "summary" and "mean"
// none of "means".
const std::array<FormulaRule, 6> kFormulaRules = {{
    {{"gst", "1/11", "1/11th", "tax", "taxes"}, "ROUND(SUM({l}.{c}) / 11, 2)", "Included GST (1/11th)", "gst"},
    {{"average", "averages", "averaged", "avg", "mean"}, "AVG({l}.{c})", "Average Item Cost", "average"},
    {{"count", "counts", "counted", "counting", "how many", "total items"}, "COUNT({l})", "Total Record Count",
     "count"},
    {{"max", "maximum", "highest", "largest"}, "MAX({l}.{c})", "Highest Single Item", "highest"},
    {{"min", "minimum", "lowest", "cheapest"}, "MIN({l}.{c})", "Lowest Single Item", "lowest"},
    {{"sum", "sums", "summed", "total spend", "total spending", "total cost", "total costs"}, "SUM({l}.{c})",
     std::nullopt, "total"},
}};

// The words that put a figure on the activities list (and its cost) rather
// than on the expenses.
constexpr std::string_view kActivityWords[] = {"itinerary", "itineraries", "activity", "activities",
                                               "trip",      "trips",       "stage",    "stages"};

std::string fill(std::string_view pattern, std::string_view list, std::string_view column) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i, 3) == "{l}") {
      out += list;
      i += 3;
    } else if (pattern.substr(i, 3) == "{c}") {
      out += column;
      i += 3;
    } else {
      out.push_back(pattern[i++]);
    }
  }
  return out;
}

// Names of columns that hold money, as the table part reads them.
constexpr std::string_view kMoneyNames[] = {"amount", "cost", "price", "total", "value",  "fee",   "fees",
                                            "paid",   "owed", "spent", "charge", "budget", "balance"};
// Names of columns that hold figures that are no money: hours worked are
// added up, and a total of them is hours, never dollars.
constexpr std::string_view kFigureNames[] = {"hours"};

bool listed(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void add_texts(std::vector<std::string>& into, const json::Value& props, const char* key) {
  if (!props.is_object()) return;
  const auto found = props.find(key);
  if (found == props.end() || !found->is_array()) return;
  for (const json::Value& name : *found)
    if (name.is_string() && !listed(into, name.get_ref<const std::string&>())) into.push_back(name.get<std::string>());
}

// A stored date (2026-03-01) or one as the table shows it (01/03/2026).
bool reads_as_date(const json::Value& value) {
  if (!value.is_string()) return false;
  const std::string_view text = unicode::trim(value.get_ref<const std::string&>());
  const auto digits = [&](std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') return digits(0, 4) && digits(5, 2) && digits(8, 2);
  const std::size_t first = text.find('/');
  const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
  if (second == std::string_view::npos || text.size() - second - 1 != 4) return false;
  return first >= 1 && first <= 2 && second - first - 1 >= 1 && second - first - 1 <= 2 && digits(0, first) &&
         digits(first + 1, second - first - 1) && digits(second + 1, 4);
}

// A figure: a number, or a text of digits with the marks figures carry. A
// date is no figure, so a column of dates is never added up.
bool reads_as_number(const json::Value& value) {
  if (value.is_number()) return true;
  if (!value.is_string() || reads_as_date(value)) return false;
  const std::string& text = value.get_ref<const std::string&>();
  std::size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '.' && c != ',' && c != '$' && c != '-' && c != ' ') {
      return false;
    }
  }
  return digits > 0;
}

// A formula rule filled in for the list and column, with its title when the
// part's title is unlocked and still a placeholder.
void apply_rule(core::WidgetNode& widget, const FormulaRule& rule, std::string_view list, std::string_view column) {
  widget.formula = fill(rule.pattern, list, column);
  if (rule.title && !widget.title_locked &&
      (widget.title.find("Metric") != std::string::npos || widget.title.find("Formula") != std::string::npos)) {
    widget.title = std::string(*rule.title);
  }
}

}  // namespace

ShownTable shown_table(const std::vector<core::WidgetNode>& parts, const json::Value& data) {
  ShownTable table;
  const auto grid = std::find_if(parts.begin(), parts.end(), [](const core::WidgetNode& w) {
    return w.widget_type == "data.grid" && !w.binding_key.empty();
  });
  if (grid == parts.end()) return table;
  table.list = grid->binding_key;
  add_texts(table.columns, grid->props, "columns");
  add_texts(table.dates, grid->props, "date_columns");
  add_texts(table.ticks, grid->props, "tick_columns");
  add_texts(table.money, grid->props, "money_columns");
  if (const auto currency = grid->props.is_object() ? grid->props.find("currency") : grid->props.end();
      grid->props.is_object() && currency != grid->props.end() && currency->is_string() &&
      currency->get_ref<const std::string&>().size() == 3)
    table.currency = unicode::to_upper(currency->get_ref<const std::string&>());
  add_texts(table.numbers, grid->props, "money_columns");
  add_texts(table.numbers, grid->props, "number_columns");
  const json::Value none = json::Value::array();
  const auto rows = data.is_object() ? data.find(table.list) : data.end();
  const json::Value& list = data.is_object() && rows != data.end() && rows->is_array() ? *rows : none;
  // A column holds dates or ticks when every filled cell does, numbers when
  // any does.
  std::vector<std::string> not_dates;
  std::vector<std::string> not_ticks;
  for (const json::Value& row : list) {
    if (!row.is_object()) continue;
    for (const auto& [key, value] : row.items()) {
      if (key == "id" || key.starts_with("__")) continue;
      if (!listed(table.columns, key)) table.columns.push_back(key);
      if (value.is_null() || (value.is_string() && unicode::trim(value.get_ref<const std::string&>()).empty())) continue;
      const auto mark = [&](bool holds, std::vector<std::string>& kind, std::vector<std::string>& not_kind) {
        if (!holds) {
          if (!listed(not_kind, key)) not_kind.push_back(key);
        } else if (!listed(kind, key)) {
          kind.push_back(key);
        }
      };
      mark(reads_as_date(value), table.dates, not_dates);
      mark(value.is_boolean(), table.ticks, not_ticks);
      if (reads_as_number(value) && !listed(table.numbers, key)) table.numbers.push_back(key);
    }
  }
  const auto declared = [&](const char* key, std::string_view column) {
    std::vector<std::string> names;
    add_texts(names, grid->props, key);
    return listed(names, column);
  };
  std::erase_if(table.dates, [&](const std::string& c) { return listed(not_dates, c) && !declared("date_columns", c); });
  std::erase_if(table.ticks, [&](const std::string& c) { return listed(not_ticks, c) && !declared("tick_columns", c); });
  // Columns the person added while the table had no rows live in no row yet.
  if (data.is_object()) add_texts(table.columns, data, ("__columns_" + grid->id).c_str());
  if (table.columns.empty()) {
    table.columns = table.list == "activities"
                        ? std::vector<std::string>{"day", "date", "title", "location", "cost", "notes"}
                        : std::vector<std::string>{"date", "vendor", "category", "amount", "notes"};
  }
  for (const std::string& column : table.columns) {
    if ((column == "date" || column == "day") && !listed(table.dates, column) && !listed(not_dates, column))
      table.dates.push_back(column);
    for (std::string_view money : kMoneyNames)
      if (column == money && !listed(table.numbers, column)) table.numbers.push_back(column);
    for (std::string_view figure : kFigureNames)
      if (column == figure && !listed(table.numbers, column)) table.numbers.push_back(column);
  }
  std::erase_if(table.numbers, [&](const std::string& c) { return listed(table.dates, c); });
  return table;
}

std::optional<std::string> named_number_column(const ShownTable& table, std::string_view words) {
  for (const std::string& column : table.numbers)
    if (builder::text_names_column(words, column)) return column;
  return std::nullopt;
}

std::optional<std::string_view> figure_named_in(std::string_view words) {
  for (const FormulaRule& rule : kFormulaRules)
    if (builder::text_mentions_any_phrase(words, rule.words, builder::PluralS::not_counted)) return rule.figure;
  return std::nullopt;
}

std::string figure_formula(std::string_view figure, std::string_view list, std::string_view column) {
  for (const FormulaRule& rule : kFormulaRules)
    if (rule.figure == figure) return fill(rule.pattern, list, column);
  return fill("SUM({l}.{c})", list, column);
}

bool money_column(const ShownTable& table, std::string_view column) {
  return listed(table.money, column) ||
         std::find(std::begin(kMoneyNames), std::end(kMoneyNames), column) != std::end(kMoneyNames);
}

std::string what_a_count_counts(std::string_view lower) {
  // The words as written, the marks around them dropped: "fill-ups" stays
  // one word.
  std::vector<std::string_view> words;
  for (std::size_t pos = 0; pos < lower.size();) {
    std::size_t end = lower.find_first_of(" \t\n", pos);
    if (end == std::string_view::npos) end = lower.size();
    std::string_view word = lower.substr(pos, end - pos);
    while (!word.empty() && std::string_view(".,;:!?\"'()").find(word.back()) != std::string_view::npos) word.remove_suffix(1);
    while (!word.empty() && std::string_view("\"'(").find(word.front()) != std::string_view::npos) word.remove_prefix(1);
    if (!word.empty()) words.push_back(word);
    pos = end + 1;
  }
  const auto one_of = [](std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!one_of(words[i], {"count", "counts", "counted", "counting", "many", "number"})) continue;
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      // Words that lead up to the things counted, or stand for them without
      // naming them ("count only those ..."), name nothing.
      if (one_of(words[j], {"the", "all", "my", "of", "up", "our", "how", "many", "every", "only", "just", "those",
                            "these", "them", "ones", "one", "each", "a", "an", "any", "total"}))
        continue;
      const std::string_view word = words[j];
      const bool letters = std::all_of(word.begin(), word.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z') || c == '-' || c == '\'';
      }) && word.front() != '-' && word.back() != '-';
      if (letters && word.size() > 1 &&
          !one_of(word, {"is", "are", "still", "not", "there", "where", "that", "which", "whose", "when", "if", "i",
                         "we", "you", "have", "has", "do", "did"}))
        return std::string(word);
      break;
    }
  }
  return "rows";
}

std::string figure_title(std::string_view figure, std::string_view column, std::string_view counted) {
  if (figure == "count") return "Number of " + std::string(counted);
  if (figure == "gst") return "Included GST (1/11th)";
  std::string name(column);
  std::replace(name.begin(), name.end(), '_', ' ');
  if (figure == "average") return "Average " + name;
  if (figure == "highest") return "Highest " + name;
  if (figure == "lowest") return "Lowest " + name;
  return "Total " + name;
}

bool figure_is_money(std::string_view figure, const ShownTable& table, std::string_view column) {
  return figure == "gst" || (figure != "count" && !column.empty() && money_column(table, column));
}

void show_figure_as(core::WidgetNode& widget, bool money, std::string_view text, const ShownTable& table) {
  if (!widget.props.is_object()) widget.props = json::Value::object();
  constexpr std::string_view kMoneyUnits[] = {"AUD", "USD", "EUR", "GBP", "$"};
  const auto unit = widget.props.find("unit");
  const bool in_money = unit != widget.props.end() && unit->is_string() &&
                        std::find(std::begin(kMoneyUnits), std::end(kMoneyUnits),
                                  unit->get_ref<const std::string&>()) != std::end(kMoneyUnits);
  if (!money) {
    widget.props.erase("prefix");
    widget.props.erase("unit");
  } else if (!in_money) {
    // Money after a figure of litres or a count: in the table's money again.
    widget.props["unit"] = table.currency;
  }
  fit_display_to_words(widget, text);
  if (!money && !widget.props.contains("unit")) widget.props["unit"] = "plain";
}

void metric_formulas_by_keyword(core::WidgetNode& widget, std::string_view text, const ShownTable& table) {
  const std::string words = builder::normalised_words(detail::without_dates(text));
  const std::optional<std::string> column = table.list.empty() ? std::nullopt : named_number_column(table, words);
  if (!column) {
    metric_formulas_by_keyword(widget, text);
    return;
  }
  // The column the words name is the one worked out: by the rule whose word
  // they use, else as a total.
  const FormulaRule* chosen = &kFormulaRules.back();
  for (const FormulaRule& rule : kFormulaRules) {
    if (!builder::text_mentions_any_phrase(words, rule.words, builder::PluralS::not_counted)) continue;
    chosen = &rule;
    break;
  }
  const std::optional<std::string> before = widget.formula;
  apply_rule(widget, *chosen, table.list, *column);
  if (widget.widget_type != "viz.metric" || widget.formula == before) {
    fit_display_to_words(widget, text);
    return;
  }
  // A big number that now works out another figure is named for it, and a
  // figure of hours, readings or a count is no money.
  if (!widget.title_locked) widget.title = figure_title(chosen->figure, *column, what_a_count_counts(text));
  show_figure_as(widget, figure_is_money(chosen->figure, table, *column), text, table);
}

void metric_formulas_by_keyword(core::WidgetNode& widget, std::string_view text) {
  // A date's numbers are no rule's words: 1/11/2024 is no GST share.
  const std::string undated = detail::without_dates(text);
  const std::string words = builder::normalised_words(undated);
  const bool activities = builder::text_mentions_any_phrase(words, kActivityWords, builder::PluralS::not_counted) ||
                          widget.binding_key == "activities";
  const std::string_view list = activities ? "activities" : "expenses";
  const std::string_view column = activities ? "cost" : "amount";

  for (const FormulaRule& rule : kFormulaRules) {
    if (!builder::text_mentions_any_phrase(words, rule.words, builder::PluralS::not_counted)) continue;
    apply_rule(widget, rule, list, column);
    break;
  }
  fit_display_to_words(widget, text);
}

void fit_display_to_words(core::WidgetNode& widget, std::string_view text) {
  // A date's numbers are no GST share: 1/11/2024 asks for none.
  const std::string undated = detail::without_dates(text);
  json::Value props =
      widget.props.is_object() && !widget.props.empty() ? widget.props : json::Value(json::Value::object());
  if (const auto unit = unit_in(text)) props["unit"] = std::string(*unit);
  if (builder::contains_any_phrase({"dd/mm/yyyy", "date"}, text)) props["date_format"] = "DD/MM/YYYY";
  if (builder::contains_any_phrase({"gst", "10%", "1/11"}, undated)) props["show_gst"] = true;
  if (builder::contains_any_phrase({"sort"}, text)) props["sortable"] = true;
  if (widget.widget_type == "text.callout" && !unicode::trim(text).empty()) {
    if (widget.note) props["message"] = *widget.note;
    if (builder::contains_any_phrase({"warn", "exceed", "alert"}, text)) props["tone"] = "warning";
  }
  if (widget.widget_type == "viz.gauge") {
    if (const auto target = budget_amount_in(text)) props["target"] = *target;
  }
  widget.props = std::move(props);
}

}  // namespace quorvel::fallback
