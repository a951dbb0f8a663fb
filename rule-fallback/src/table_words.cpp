/*
 * Changes a table widget by phrase matching alone: a sentence can set the order of its rows, add a
 * column worked out from the others, or both. fit_table_to_words first cuts the new column's name
 * and sum out of the sentence, then looks for sort words in what comes before that name. Sorting
 * runs first and the column follows only if sorting refused nothing; both write into the grid's
 * props and the shared TableWords. Since a column can be refused after the sort is already
 * written, a caller must look at the refusal before keeping the grid.
 */
#include "table_words.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "money_text.hpp"
#include "quorvel/builder/recipes/row_sum_records.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::fallback::detail {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;

std::string spaced(std::string_view column) {
  std::string out(column);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

std::string curly(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

// Joins the names as a sentence would: date, amount and cost_per_litre give "date, amount and cost
// per litre". One name stands alone, and no names give an empty text.
std::string listed_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + spaced(names[i]);
  return out;
}

bool on_list(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// ---- the order of the rows

constexpr std::string_view kSortWords[] = {"sort", "sorted", "sorting", "order", "ordered",
                                                                "arrange", "arranged", "reorder"};
// The ways of saying the largest, latest or last comes first.
constexpr std::string_view kDescendingWords[] = {
    "newest first",   "latest first",    "most recent first", "newest at the top", "latest at the top",
    "newest on top",  "latest on top",   "highest first",     "largest first",     "biggest first",
    "most first",     "dearest first",   "most expensive first", "descending",     "z to a",
    "high to low",    "highest to lowest", "largest to smallest", "newest to oldest", "latest to earliest",
    "reverse order",  "last first",      "highest at the top", "biggest at the top"};

// The ways of saying the smallest, earliest or first comes first.
constexpr std::string_view kAscendingWords[] = {
    "oldest first",  "earliest first", "lowest first",     "smallest first", "cheapest first", "least first",
    "a to z",        "ascending",      "low to high",      "lowest to highest", "oldest to newest",
    "earliest to latest", "oldest at the top", "earliest at the top", "lowest at the top"};
// Of those, the ones that speak of time: they order by the table's date.
constexpr std::string_view kTimeOrderWords[] = {"newest", "latest", "most recent", "oldest", "earliest"};

// A phrase for the direction is enough without a sort verb, so "newest first" asks for a sort too.
// The lists hold each form they mean, so a plural such as "orders" is not counted as one.
bool asks_to_sort(std::string_view words) {
  return builder::text_mentions_any_phrase(words, kSortWords, builder::PluralS::not_counted) ||
         builder::text_mentions_any_phrase(words, kDescendingWords, builder::PluralS::not_counted) ||
         builder::text_mentions_any_phrase(words, kAscendingWords, builder::PluralS::not_counted);
}

// The column the words sort by: the one named after " by ", else the first
// one they name.
std::optional<std::string> sort_column(std::string_view words, const ShownTable& table) {
  const std::size_t by = words.find(" by ");
  if (by != std::string_view::npos) {
    // Skipping three characters of " by " keeps its last space, so each name below is matched as a
    // whole word with a space on both sides.
    const std::string_view after = words.substr(by + 3);
    std::optional<std::string> best;
    for (const std::string& column : table.columns) {
      const std::string name = " " + spaced(column) + " ";
      const bool named = after.starts_with(name) || after.starts_with(" " + spaced(column) + "s ") ||
                         after.starts_with(" the" + name) || after.starts_with(" their" + name) ||
                         after.starts_with(" its" + name);
      // The longest match wins: with columns cost and cost_per_litre, "by cost per litre" starts
      // with both names, and the shorter one would sort by the wrong figure.
      if (named && (!best || column.size() > best->size())) best = column;
    }
    if (best) return best;
  }
  // Reached without a " by ", or when no column follows it. The loop runs over the table's
  // columns, so of two columns named in the sentence, the one earlier in the table is taken.
  for (const std::string& column : table.columns)
    if (builder::text_names_column(words, column)) return column;
  // "newest at the top": by the table's date.
  if (!table.dates.empty() && builder::text_mentions_any_phrase(words, kTimeOrderWords, builder::PluralS::not_counted))
    return on_list(table.dates, "date") ? std::string("date") : table.dates.front();
  return std::nullopt;
}

// How the order reads for the column: dates and years from the oldest,
// figures from the lowest, words from A.
std::string order_words(std::string_view column, bool ascending, const ShownTable& table) {
  // Dates are tested before numbers, so a year column that is also listed as a number reads
  // "newest first" rather than "highest first".
  const bool dated = on_list(table.dates, column) || column.find("year") != std::string_view::npos;
  if (dated) return ascending ? "oldest first" : "newest first";
  if (on_list(table.numbers, column)) return ascending ? "lowest first" : "highest first";
  return ascending ? "A to Z" : "Z to A";
}

void sort_rows(core::WidgetNode& grid, std::string_view words, const ShownTable& table, TableWords& out) {
  const std::optional<std::string> column = sort_column(words, table);
  if (!column) {
    // Refusing here, before any prop is written, leaves the grid's sort as it was.
    out.refusal = curly(grid.title) + " sorts its rows by one of its columns, and these words name none of them (" +
                  listed_names(table.columns) + ").";
    return;
  }
  // Ascending is the default: "sort by price" gives "asc", and only a descending phrase turns it
  // round. If the words hold phrases of both kinds, descending wins.
  const bool ascending = !builder::text_mentions_any_phrase(words, kDescendingWords, builder::PluralS::not_counted);
  grid.props["sort"] = json::Value{{"column", *column}, {"order", ascending ? "asc" : "desc"}};
  // An order picked by pressing a heading would stand over the one asked for.
  out.dropped_keys.push_back("__sort_" + grid.id);
  out.dropped_keys.push_back("__sort_asc_" + grid.id);
  out.notes.push_back("Its rows are now sorted by " + spaced(*column) + ", " + order_words(*column, ascending, table) +
                      ".");
}

// ---- a column worked out from the others

// The words that lead into the new column's name, and those between its
// name and how it is worked out.
constexpr std::string_view kNameLeads[] = {"called ", "named ", "for ", "of ", "with "};
// The longer leads contain shorter ones (" worked out as " ends in " as "), so asked_column goes
// by the earliest position found, not by the order here.
constexpr std::string_view kSumLeads[] = {"=", " that is ", " which is ", " worked out as ", " as ", " equal to ",
                                          " equals ", " is ", ": "};

// The new column as the sentence words it; the name becomes a key only in add_worked_out_column.
struct AskedColumn {
  std::string name;
  std::string sum;  // empty: the words say not how
};

// Full stops and exclamation marks go first, since they may hide a closing quote: "margin". in
// quotes and with a stop after it becomes margin. The quotes are removed by their own size because
// the curly ones take several bytes in UTF-8.
std::string_view trimmed(std::string_view text) {
  text = unicode::trim(text);
  while (!text.empty() && (text.back() == '.' || text.back() == '!')) text = unicode::trim(text.substr(0, text.size() - 1));
  for (std::string_view quote : {"\u201c", "\u201d", "\"", "'"}) {
    if (text.starts_with(quote)) text.remove_prefix(quote.size());
    if (text.ends_with(quote)) text.remove_suffix(quote.size());
  }
  return unicode::trim(text);
}

// "add a column cost per litre = amount / litres", "a new column called
// margin: price - cost", "work out profit as price - cost".
std::optional<AskedColumn> asked_column(std::string_view lower) {
  std::size_t at = std::string_view::npos;
  // The leads are tried in this order and the first that starts a word wins, even if another
  // stands earlier in the sentence. Only the first place each one is found is looked at.
  for (std::string_view lead : {"column ", "work out ", "calculate "}) {
    const std::size_t found = lower.find(lead);
    if (found != std::string_view::npos && (found == 0 || lower[found - 1] == ' ')) {
      at = found + lead.size();
      break;
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = lower.substr(at);
  for (std::string_view lead : kNameLeads)
    if (rest.starts_with(lead)) rest.remove_prefix(lead.size());
  AskedColumn asked;
  std::size_t cut = std::string_view::npos;
  std::size_t lead_size = 0;
  for (std::string_view lead : kSumLeads) {
    const std::size_t found = rest.find(lead);
    // The earliest lead ends the name. In "margin worked out as price - cost", " worked out as "
    // is found at 6 and " as " at 17, so the name is "margin" and the sum "price - cost". A lead
    // at position 0 is passed over, as it would leave no name.
    if (found != std::string_view::npos && found > 0 && found < cut) {
      cut = found;
      lead_size = lead.size();
    }
  }
  std::string_view name = trimmed(rest.substr(0, cut));
  for (std::string_view article : {"the ", "a ", "an ", "my ", "its "})
    if (name.starts_with(article)) name.remove_prefix(article.size());
  asked.name = std::string(name);
  if (cut != std::string_view::npos) asked.sum = std::string(trimmed(rest.substr(cut + lead_size)));
  // A missing name means no column was asked for, while a missing sum is still returned, so that
  // add_worked_out_column can tell the person how to word it.
  if (asked.name.empty()) return std::nullopt;
  return asked;
}

// Compares whole parts between underscores: "cost_per_litre" is money by its part "cost", while
// "costly_items" is not.
bool money_named(std::string_view key) {
  constexpr std::string_view kMoneyParts[] = {"amount", "cost",  "price", "total",  "paid",   "fee",
                                              "fees",   "charge", "owed", "spent",  "budget", "balance"};
  std::size_t pos = 0;
  while (pos <= key.size()) {
    const std::size_t end = std::min(key.find('_', pos), key.size());
    const std::string_view part = key.substr(pos, end - pos);
    if (std::find(std::begin(kMoneyParts), std::end(kMoneyParts), part) != std::end(kMoneyParts)) return true;
    pos = end + 1;
  }
  return false;
}

// A key that holds no array is given a new one, and a name already listed is not added again.
void add_text_once(json::Value& props, const char* key, const std::string& text) {
  json::Value& list = props[key];
  if (!list.is_array()) list = json::Value::array();
  if (std::none_of(list.begin(), list.end(), [&](const json::Value& v) { return v.is_string() && v == text; }))
    list.push_back(text);
}

void add_worked_out_column(core::WidgetNode& grid, const AskedColumn& asked, const ShownTable& table,
                           TableWords& out) {
  const std::string key = library::snake_key(asked.name);
  if (asked.sum.empty() || key.empty()) {
    out.refusal = "a column is added to " + curly(grid.title) + " by typing its name into New column under the table "
                  "and pressing Add column. To have one worked out, say how, as in " +
                  curly("add a column cost per litre = amount / litres") + ".";
    return;
  }
  std::vector<std::string> columns;
  // The column's own key is left out of the names its sum may use, so asking again for an existing
  // column cannot make it depend on itself.
  for (const std::string& column : table.columns)
    if (column != key) columns.push_back(column);
  const auto parsed = builder::parse_row_sum(asked.sum, columns, key);
  if (!parsed) {
    out.refusal = curly(spaced(key)) + " cannot be worked out as " + curly(asked.sum) + ": " +
                  parsed.error().message() + " (the table has " + listed_names(columns) + ").";
    return;
  }
  // A sum can parse and still have no record, when it cannot be written as steps taken from left
  // to right. That is refused here, before worked_out is touched.
  const std::optional<json::Value> record = builder::sum_to_worked_out_record(*parsed);
  if (!record) {
    out.refusal = curly(spaced(key)) + " cannot be worked out as " + curly(asked.sum) +
                  ": the table works a sum out from left to right, one step after another, as in " +
                  curly("amount / litres") + ".";
    return;
  }
  // The operands go into one list, a and b first and then those in "more", keeping the record's
  // order.
  json::Value of = json::Value::array({(*record)["a"], (*record)["b"]});
  for (const json::Value& more : (*record)["more"]) of.push_back(more);
  json::Value entry{{"key", key}, {"of", std::move(of)}, {"op", (*record)["op"]}};
  if (!(*record)["steps"].empty()) entry["steps"] = (*record)["steps"];

  json::Value& worked = grid.props["worked_out"];
  if (!worked.is_array()) worked = json::Value::array();
  // An earlier entry with the same key is dropped before the new one goes on the end, so asking
  // twice for "margin" leaves one entry, with the latest sum.
  json::Value kept = json::Value::array();
  for (json::Value& e : worked)
    if (!(e.is_object() && e.contains("key") && e["key"] == key)) kept.push_back(std::move(e));
  kept.push_back(std::move(entry));
  worked = std::move(kept);
  // A table that lists its columns shows the new one among them, with its kind.
  if (grid.props.contains("columns") && grid.props["columns"].is_array()) {
    add_text_once(grid.props, "columns", key);
    // The name alone picks the kind: "cost_per_litre" joins money_columns, "margin" joins
    // number_columns.
    add_text_once(grid.props, money_named(key) ? "money_columns" : "number_columns", key);
  }
  out.notes.push_back(curly(spaced(key)) + " is now worked out in each row as " + asked.sum + ".");
}

}  // namespace

TableWords fit_table_to_words(core::WidgetNode& grid, std::string_view lower_text, const ShownTable& table) {
  TableWords out;
  if (!grid.props.is_object()) grid.props = json::Value::object();
  const std::string words = builder::normalised_words(without_dates(lower_text));
  // Read from the lower-cased text itself, as asked_column looks for signs such as "=" and ": ".
  const std::optional<AskedColumn> column = asked_column(lower_text);
  // The words before the new column's may sort the rows too.
  const std::string before_column =
      column ? builder::normalised_words(lower_text.substr(0, lower_text.find(column->name))) : words;
  // Stopping before the name keeps its own words from sorting the table: in "add a column order
  // total = price + fee", the word "order" belongs to the name. The name is cut from lower_text,
  // so the search for it finds a place.
  const bool sort = asks_to_sort(before_column);
  if (!sort && !column) {
    out.refusal = curly(grid.title) + " is a table: without the model, words can sort its rows by a column (" +
                  curly("sort by date, newest first") + ") or add a column worked out from others (" +
                  curly("add a column cost per litre = amount / litres") + ").";
    return out;
  }
  if (sort) sort_rows(grid, before_column, table, out);
  // One sentence can do both: "sort by date and add a column margin = price - cost" sets the sort,
  // then adds the column, and each leaves its own note.
  if (column && !out.refusal) add_worked_out_column(grid, *column, table, out);
  return out;
}

}  // namespace quorvel::fallback::detail
