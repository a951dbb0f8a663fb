#include "quorvel/fallback/part_words.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money_text.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "table_words.hpp"

namespace quorvel::fallback {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;

using WordList = std::vector<std::string>;

bool on_list(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string blanked_name(std::string_view column) {
  std::string out(column);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

std::string capitalised(std::string text) {
  if (text.empty()) return text;
  const std::size_t first = unicode::sequence_length(text, 0);
  return unicode::to_upper(std::string_view(text).substr(0, first)) + text.substr(first);
}

std::string curly(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

// "a, b and c".
std::string listed_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + blanked_name(names[i]);
  return out;
}

// The words of a text as a person wrote them, lower-cased, with the marks
// around them dropped ("no." is "no", "“done”" is "done"); marks inside a
// word ("2.5", "o'brien") stay.
WordList written_words(std::string_view lower) {
  WordList words;
  std::size_t pos = 0;
  std::string word;
  const auto close = [&] {
    while (!word.empty() && std::string_view(".,;:!?\"')").find(word.back()) != std::string_view::npos) word.pop_back();
    std::size_t lead = 0;
    while (lead < word.size() && std::string_view("\"'(").find(word[lead]) != std::string_view::npos) ++lead;
    word.erase(0, lead);
    for (std::string_view quote : {"\u201c", "\u201d", "\u2018", "\u2019"}) {
      if (word.starts_with(quote)) word.erase(0, quote.size());
      if (word.ends_with(quote)) word.erase(word.size() - quote.size());
    }
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  while (pos < lower.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_at(lower, pos);
    if (unicode::is_white_space(c)) {
      close();
    } else {
      word += lower.substr(at, pos - at);
    }
  }
  close();
  return words;
}

std::string words_between(const WordList& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < words.size(); ++i) out += (out.empty() ? "" : " ") + words[i];
  return out;
}

// How many words from `at` spell the column (its last word may carry an
// "s": "chores" for "chore"), or 0.
std::size_t column_at(const WordList& words, std::size_t at, std::string_view column) {
  const WordList pieces = written_words(blanked_name(column));
  if (pieces.empty() || at + pieces.size() > words.size()) return 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& word = words[at + i];
    const bool last = i + 1 == pieces.size();
    if (word != pieces[i] && !(last && word == pieces[i] + "s")) return 0;
  }
  return pieces.size();
}

// The table's column that the words spell from `at` (the longest), and how
// many words it takes.
std::optional<std::pair<std::string, std::size_t>> column_named_at(const WordList& words, std::size_t at,
                                                                    const ShownTable& table) {
  std::optional<std::pair<std::string, std::size_t>> best;
  for (const std::string& column : table.columns) {
    const std::size_t n = column_at(words, at, column);
    if (n > 0 && (!best || n > best->second)) best = std::pair{column, n};
  }
  return best;
}

// The words that open a condition on the rows.
constexpr std::array<std::string_view, 6> kConditionLeads{"where", "whose", "if", "when", "that", "which"};

std::optional<double> number_word(std::string_view word) {
  std::string text;
  for (char c : word)
    if (c != ',' && c != '$') text.push_back(c);
  double figure = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, figure);
  if (text.empty() || problem != std::errc() || stop != end || !std::isfinite(figure)) return std::nullopt;
  return figure;
}

json::Value row_test(std::string_view column, std::string_view when, const json::Value& value) {
  return json::Value{{"column", std::string(column)}, {"when", std::string(when)}, {"value", value}};
}

// The row test that the words after a column say of it ("is no", "is not
// Quote", "above 80", "is empty"), or none when they say nothing a test can
// hold.
std::optional<json::Value> test_of(const WordList& words, std::size_t at, std::string_view column,
                                   const ShownTable& table) {
  bool negated = false;
  while (at < words.size() && one_of(words[at], {"is", "are", "was", "were", "equals", "=", "has", "have", "be"})) ++at;
  if (at < words.size() && one_of(words[at], {"isn't", "aren't", "wasn't", "weren't"})) {
    negated = true;
    ++at;
  }
  if (at < words.size() && one_of(words[at], {"not", "never"})) {
    negated = !negated;
    ++at;
  }
  if (at < words.size() && one_of(words[at], {"equal", "equals"})) ++at;
  if (at < words.size() && words[at] == "to") ++at;
  const std::string value = words_between(words, at, words.size());
  const bool tick_column = on_list(table.ticks, column);
  const auto ticks = [&](bool ticked) { return row_test(column, ticked != negated ? "ticked" : "not_ticked", ""); };
  if (value.empty()) return tick_column || negated ? std::optional(ticks(true)) : std::nullopt;
  if (one_of(value, {"yes", "y", "true", "ticked", "checked", "ticked off"})) return ticks(true);
  if (one_of(value, {"no", "n", "false", "unticked", "unchecked"})) return ticks(false);
  if (tick_column && one_of(value, {"done", "paid", "packed", "finished", "complete", "completed"})) return ticks(true);
  if (one_of(value, {"empty", "blank", "missing"})) return row_test(column, negated ? "filled" : "empty", "");
  if (one_of(value, {"filled", "filled in", "set", "given"})) return row_test(column, negated ? "empty" : "filled", "");
  struct Comparison {
    std::initializer_list<std::string_view> lead;
    std::string_view when;
  };
  for (const Comparison& c : {Comparison{{"above"}, "above"}, Comparison{{"over"}, "above"},
                              Comparison{{"more", "than"}, "above"}, Comparison{{"greater", "than"}, "above"},
                              Comparison{{"higher", "than"}, "above"}, Comparison{{"below"}, "below"},
                              Comparison{{"under"}, "below"}, Comparison{{"less", "than"}, "below"},
                              Comparison{{"lower", "than"}, "below"}}) {
    std::size_t i = at;
    bool leads = true;
    for (std::string_view word : c.lead) leads = leads && i < words.size() && words[i++] == word;
    if (!leads || i + 1 != words.size()) continue;
    const auto figure = number_word(words[i]);
    if (!figure || negated) return std::nullopt;
    return row_test(column, c.when, json::Value(*figure));
  }
  return row_test(column, negated ? "not_equals" : "equals", value);
}

// Where the words split into what to work out and which rows to take.
struct Asked {
  WordList head;                        // the words before a condition
  std::optional<json::Value> where;  // the condition, when it names a column
  std::string unmet;                 // a condition that named none, as written
};

Asked asked_of(std::string_view lower, const ShownTable& table) {
  Asked asked;
  const WordList words = written_words(detail::without_dates(lower));
  std::size_t lead = words.size();
  for (std::size_t i = 1; i < words.size() && lead == words.size(); ++i)
    if (std::find(kConditionLeads.begin(), kConditionLeads.end(), words[i]) != kConditionLeads.end()) lead = i;
  asked.head.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(lead));
  if (lead < words.size()) {
    std::size_t at = lead + 1;
    while (at < words.size() && one_of(words[at], {"the", "its", "their", "is", "are", "have", "has", "still"})) ++at;
    if (const auto column = column_named_at(words, at, table)) {
      asked.where = test_of(words, at + column->second, column->first, table);
    } else if (at + 1 < words.size() && words[at] == "not") {
      // "that are not done": the rows whose column is not ticked.
      if (const auto ticked = column_named_at(words, at + 1, table); ticked && at + 1 + ticked->second == words.size())
        asked.where = row_test(ticked->first, "not_ticked", "");
    }
    if (!asked.where) asked.unmet = words_between(words, lead, words.size());
    return asked;
  }
  // "not packed", "still not done": the rows whose tick column is not ticked.
  for (std::size_t i = 0; i + 1 < asked.head.size(); ++i) {
    if (asked.head[i] != "not") continue;
    const auto column = column_named_at(asked.head, i + 1, table);
    if (!column) continue;
    asked.where = row_test(column->first, "not_ticked", "");
    asked.head.resize(i);
    break;
  }
  return asked;
}

// The table's money column a figure the words name no column for is of:
// the first of its number columns that holds money; none when the words
// name something else to work it out of ("the average blood sugar" is no
// average of the amounts).
std::optional<std::string> money_default(const ShownTable& table, const WordList& head) {
  std::size_t at = 0;
  while (at < head.size() && !figure_named_in(builder::normalised_words(head[at]))) ++at;
  for (++at; at < head.size(); ++at) {
    const std::string& word = head[at];
    if (one_of(word, {"the", "a", "an", "of", "all", "my", "our", "single", "one"})) continue;
    const bool stop = one_of(word, {"per", "for", "in", "on", "by", "this", "each", "every", "so", "far", "to",
                                    "today", "week", "month", "year", "please", "and", "so", "of"});
    const bool said_of_money = one_of(word, {"spend", "spent", "spending", "money", "paid", "price", "prices",
                                             "figure", "figures", "row", "rows", "item", "items", "entry", "entries",
                                             "record", "records", "value", "values", "amounts", "costs"});
    if (!stop && !said_of_money) return std::nullopt;
    break;
  }
  for (const std::string& column : table.numbers)
    if (money_column(table, column)) return column;
  return std::nullopt;
}

PartWords fit_big_number(core::WidgetNode& part, std::string_view lower, const ShownTable& table) {
  PartWords out;
  const Asked asked = asked_of(lower, table);
  std::string head;
  for (const std::string& word : asked.head) head += word + " ";
  const std::string words = builder::normalised_words(head);
  std::optional<std::string_view> figure = figure_named_in(words);
  std::optional<std::string> column = table.list.empty() ? std::nullopt : named_number_column(table, words);
  if (!figure && column) figure = "total";
  if (!figure && !asked.where && asked.unmet.empty()) {
    // WordList that name no figure and no rows: the display settings they ask
    // for, as any part takes them.
    metric_formulas_by_keyword(part, lower, table);
    return out;
  }
  if (table.list.empty()) {
    metric_formulas_by_keyword(part, lower, table);
    return out;
  }
  const std::string title = part.title;
  if (figure) {
    if (*figure != "count" && !column) column = money_default(table, asked.head);
    if (*figure != "count" && !column) {
      out.refusal = curly(title) + " works out a figure of a number column, and these words name none of the "
                    "table's" +
                    (table.numbers.empty() ? std::string(": it has none yet")
                                           : " (" + listed_names(table.numbers) + ")") +
                    ".";
      return out;
    }
    const std::string formula = figure_formula(*figure, table.list, column.value_or(""));
    const bool new_figure = part.formula != formula;
    part.formula = formula;
    if (!part.title_locked) part.title = figure_title(*figure, column.value_or(""), what_a_count_counts(head));
    // A figure that is no money is shown as a plain figure, or in the unit
    // the words name.
    show_figure_as(part, figure_is_money(*figure, table, column.value_or("")), lower, table);
    // The rows the old figure took were for that figure.
    if (new_figure) part.props.erase("where");
  }
  if (!part.props.is_object()) part.props = json::Value::object();
  if (asked.where) part.props["where"] = *asked.where;
  if (!asked.unmet.empty()) {
    out.notes.push_back("Quorvel could not apply " + curly(asked.unmet) + ": it names no column of the table (" +
                        listed_names(table.columns) + "), so " + curly(part.title) + " takes " +
                        (part.props.contains("where") ? "the rows it took before." : "every row."));
  }
  return out;
}

PartWords fit_line_chart(core::WidgetNode& part, std::string_view lower, const ShownTable& table) {
  PartWords out;
  const std::string words = builder::normalised_words(detail::without_dates(lower));
  const std::optional<std::string> value = table.list.empty() ? std::nullopt : named_number_column(table, words);
  if (!value) {
    out.refusal = curly(part.title) + " draws a number column over time, and these words name none of the table's" +
                  (table.numbers.empty() ? std::string(": it has none yet")
                                         : " number columns (" + listed_names(table.numbers) + ")") +
                  ".";
    return out;
  }
  std::optional<std::string> date;
  for (const std::string& column : table.dates)
    if (!date && builder::text_names_column(words, column)) date = column;
  if (!date && !table.dates.empty()) date = on_list(table.dates, "date") ? "date" : table.dates.front();
  json::Value fields = json::Value{{"value", *value}};
  if (date) {
    fields["date"] = *date;
    fields["label"] = *date;
  }
  if (!part.props.is_object()) part.props = json::Value::object();
  part.props["fields"] = std::move(fields);
  part.binding_key = table.list;
  // A line chart draws its fields; a figure worked out over the whole list
  // is no line.
  part.formula.reset();
  if (!part.title_locked) part.title = capitalised(blanked_name(*value)) + (date ? " over time" : "");
  return out;
}

}  // namespace

bool chart_columns(core::WidgetNode& chart, std::string_view words, const ShownTable& table) {
  const std::size_t by = words.rfind(" by ");
  if (by == std::string_view::npos || table.list.empty()) return false;
  const std::string_view after = words.substr(by + 3);
  const auto group = std::find_if(table.columns.begin(), table.columns.end(), [&](const std::string& column) {
    return !on_list(table.numbers, column) && builder::text_names_column(after, column);
  });
  if (group == table.columns.end()) return false;
  std::optional<std::string> value = named_number_column(table, words.substr(0, by + 1));
  if (!value && !table.numbers.empty()) value = table.numbers.front();
  if (!chart.props.is_object()) chart.props = json::Value::object();
  if (chart.widget_type == "data.pivot") {
    chart.props["groupBy"] = *group;
    if (value) chart.props["fields"] = json::Value{{"value", *value}};
  } else {
    json::Value fields = json::Value{{"group", *group}};
    if (value) fields["value"] = *value;
    chart.props["fields"] = std::move(fields);
    // The columns it drew before are not the ones it draws now.
    if (chart.props.contains("group_by")) chart.props["group_by"] = *group;
    if (chart.props.contains("value_field")) {
      if (value) chart.props["value_field"] = *value;
      else chart.props.erase("value_field");
    }
  }
  // Figures of a column that holds no money, and counts of rows, are drawn
  // as plain figures: a pulse by date is no sum of dollars.
  if (!value || !money_column(table, *value)) {
    chart.props.erase("prefix");
    chart.props["unit"] = "plain";
  }
  chart.title = capitalised((value ? blanked_name(*value) : std::string("Rows")) + " by " + blanked_name(*group));
  return true;
}

// The words that give a part a new name, at the start of a change's words.
constexpr std::string_view kRenameLeads[] = {
    "rename it to ",       "rename this to ",      "rename the table to ", "rename the part to ", "rename it as ",
    "rename to ",          "rename it ",           "call it ",             "call this ",          "call the table ",
    "name it ",            "title it ",            "retitle it ",          "change the name to ", "change its name to ",
    "change the title to ", "change its title to "};

// Whether `text` begins with `lead`, letters of the ASCII range compared
// in either case.
bool begins_with_words(std::string_view text, std::string_view lead) {
  if (text.size() < lead.size()) return false;
  for (std::size_t i = 0; i < lead.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lead[i]) return false;
  }
  return true;
}

// A new name the words give the part, as typed, and the words after it
// ("call it Fuel log, and sort it by year": "Fuel log", "sort it by year").
struct NewName {
  std::string name;
  std::string rest;
};

std::optional<NewName> new_name_in(std::string_view written) {
  std::string_view text = unicode::trim(written);
  for (std::string_view polite : {"please ", "can you ", "could you "})
    if (begins_with_words(text, polite)) text.remove_prefix(polite.size());
  const auto lead = std::find_if(std::begin(kRenameLeads), std::end(kRenameLeads),
                                 [&](std::string_view l) { return begins_with_words(text, l); });
  if (lead == std::end(kRenameLeads)) return std::nullopt;
  text.remove_prefix(lead->size());
  std::size_t end = text.size();
  std::size_t next = text.size();
  for (std::string_view stop : {", ", "; ", ". ", " and then ", " then "}) {
    const std::size_t at = text.find(stop);
    if (at != std::string_view::npos && at < end) {
      end = at;
      next = at + stop.size();
    }
  }
  // "and" goes on to more words when a word of doing follows it ("call it
  // Fuel log and sort it by year"); otherwise it is part of the name
  // ("Costs and receipts").
  for (std::size_t at = text.find(" and "); at != std::string_view::npos && at < end; at = text.find(" and ", at + 1)) {
    constexpr std::string_view kDoings[] = {"sort ", "add ", "show ", "make ", "put ", "order ", "change ", "turn ",
                                            "move ", "count ", "work ", "give ", "set ", "hide ", "keep ", "use "};
    const std::string_view after = text.substr(at + 5);
    if (std::any_of(std::begin(kDoings), std::end(kDoings), [&](std::string_view d) { return begins_with_words(after, d); })) {
      end = at;
      next = at + 5;
    }
  }
  std::string_view name = unicode::trim(text.substr(0, end));
  while (!name.empty() && (name.back() == '.' || name.back() == '!')) name.remove_suffix(1);
  for (std::string_view quote : {"\u201c", "\u201d", "\u2018", "\u2019", "\"", "'"}) {
    if (name.starts_with(quote)) name.remove_prefix(quote.size());
    if (name.ends_with(quote)) name.remove_suffix(quote.size());
  }
  name = unicode::trim(name);
  if (name.empty()) return std::nullopt;
  NewName out;
  out.name = capitalised(std::string(unicode::clip_chars(name, 60)));
  out.rest = std::string(unicode::trim(text.substr(std::min(next, text.size()))));
  if (begins_with_words(out.rest, "and ")) out.rest.erase(0, 4);
  return out;
}

PartWords fit_part_to_words(core::WidgetNode& part, std::string_view lower_text, const ShownTable& table,
                            std::string_view written_text) {
  if (const auto renamed = new_name_in(written_text.empty() ? lower_text : written_text)) {
    const std::string rest = unicode::to_lower(renamed->rest);
    PartWords out;
    if (!rest.empty()) out = fit_part_to_words(part, rest, table, renamed->rest);
    if (out.refusal) return out;
    part.title = renamed->name;
    part.title_locked = true;
    return out;
  }
  if (part.widget_type == "data.grid") {
    detail::TableWords fitted = detail::fit_table_to_words(part, lower_text, table);
    return PartWords{std::move(fitted.notes), std::move(fitted.refusal), std::move(fitted.dropped_keys)};
  }
  if (part.widget_type == "viz.metric") return fit_big_number(part, lower_text, table);
  if (part.widget_type == "viz.line") return fit_line_chart(part, lower_text, table);
  if (part.widget_type == "viz.bar" || part.widget_type == "viz.donut" || part.widget_type == "data.pivot") {
    PartWords out;
    const std::string title = part.title;
    const bool locked = part.title_locked;
    if (!chart_columns(part, builder::normalised_words(detail::without_dates(lower_text)), table)) {
      out.refusal = curly(title) + " adds a number column up for each value of another: say which, as in " +
                    curly("the amount by category") + ", naming columns of the table (" +
                    listed_names(table.columns) + ").";
      return out;
    }
    part.formula.reset();
    if (locked) part.title = title;
    return out;
  }
  metric_formulas_by_keyword(part, lower_text, table);
  return {};
}

}  // namespace quorvel::fallback
