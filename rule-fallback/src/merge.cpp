#include "quorvel/fallback/merge.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file_rows.hpp"
#include "measure_columns.hpp"
#include "money_text.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/update_notes.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/fallback/document_import.hpp"
#include "quorvel/fallback/invoice_fields.hpp"
#include "quorvel/fallback/reading.hpp"
#include "quorvel/fallback/vocabulary.hpp"
#include "quorvel/fallback/written_amount.hpp"
#include "rule_clock.hpp"

#include <fmt/format.h>

namespace quorvel::fallback {

namespace {

namespace json = core::json;

// What an app without usable data starts from: the expense tracker's.
json::Value default_data() {
  json::Value data = json::Value::object();
  data["project_name"] = "Tracker";
  data["budget_total"] = 45000.0;
  data["tax_rate_pct"] = 10.0;
  data["show_tax"] = false;
  data["expenses"] = json::Value::array();
  return data;
}

// Eight random lower-case hexadecimal digits.
std::string random_hex8() {
  return core::new_uuid_v4_simple().substr(0, 8);
}

bool is_list(const json::Value& data, const char* key) {
  const auto found = data.find(key);
  return found != data.end() && found->is_array();
}

void stamp(json::Value& data) {
  data["last_ingested_at"] = core::now_rfc3339();
}

json::Value text_or(const json::Value& reading, const char* key, std::string_view fallback) {
  const auto found = reading.find(key);
  if (found != reading.end() && found->is_string()) return *found;
  return std::string(fallback);
}

// What one reading holds, field by field: the name (the vendor), a category
// only when a word named one, an amount only when the text held one, the
// day it came in, and the text.
struct NoteFields {
  json::Value vendor;
  std::optional<json::Value> category;
  std::optional<double> amount;
  json::Value date;
  json::Value notes;
  // The currency the amount was written in, and how many of the thing a
  // list counts.
  std::string currency;
  std::optional<double> quantity;
  // One of the things a list of things names: its name is its words.
  bool thing = false;
};

NoteFields note_fields(const json::Value& reading, std::string_view text) {
  const json::Value none = json::Value::object();
  const json::Value& fields = reading.is_object() ? reading : none;
  NoteFields note;
  note.vendor = text_or(fields, "vendor", "Captured Entry");
  if (const auto found = fields.find("category"); found != fields.end() && found->is_string() && *found != "General")
    note.category = *found;
  if (const auto found = fields.find("amount"); found != fields.end() && found->is_number()) {
    const double amount = found->get<double>();
    if (amount != 0.0) note.amount = amount;
  }
  note.date = text_or(fields, "date", detail::date_today());
  note.notes = text_or(fields, "notes", text);
  if (const auto found = fields.find("currency"); found != fields.end() && found->is_string())
    note.currency = found->get<std::string>();
  if (const auto found = fields.find("quantity"); found != fields.end() && found->is_number())
    note.quantity = found->get<double>();
  return note;
}

// The words a row stands for when the list takes none of its fields.
std::string words_of(const json::Value& row) {
  for (const char* key : {"vendor", "title", "notes"}) {
    const auto found = row.find(key);
    if (found != row.end() && found->is_string() && !found->get_ref<const std::string&>().empty())
      return found->get<std::string>();
  }
  return {};
}

// The place's list in the data, made (or put in place of a value that is no
// list) when it is not there.
json::Value& list_at(json::Value& data, const core::RowPlace& target) {
  json::Value& list = data[target.list];
  if (!list.is_array()) list = json::Value::array();
  return list;
}

// The column of a list that counts things ("quantity", "qty"), if it has
// one.
std::optional<std::string> count_column(const core::RowNames& names) {
  for (const std::string& name : names.all)
    for (std::string_view word : {"quantity", "qty", "count", "number", "pcs", "pieces", "how_many"})
      if (name == word) return name;
  return std::nullopt;
}

// The amount's currency beside it, when it is another than the tool's, so
// that the tool says it in its own and tells it from the tool's money.
void mark_currency(json::Value& row, std::string_view currency, const core::RowPlace& place) {
  if (row.is_object() && other_currency(currency, place.currency)) row["currency"] = std::string(currency);
}

// The figure of a note to a tool that counts no money (a weight, minutes, a
// reading): the note's one number, whatever unit follows it ("82.3 kg"),
// never a piece of a date or a time. None for a note of no number or of
// several.
std::optional<double> lone_figure(std::string_view text) {
  static const core::Regex number(R"((?<![\p{L}\p{N}.,:/\-])[0-9]+(?:[.,][0-9]+)?(?![0-9.,:/\-]))", true);
  const std::vector<core::RegexMatch> found = number.search_all(text);
  if (found.size() != 1) return std::nullopt;
  return detail::amount_value(found.front()[0].text);
}

// The entry a note becomes: only what the note holds (the name, a category
// only when a word named one, an amount only when the text held one, the
// day, the text), under the names the list's rows use, so that it brings no
// column the list does not have and no value the note did not hold (no time,
// no status). A list whose rows tell no names gets the note's own fields.
// Beside them: the currency of an amount in another than the tool's.
json::Value entry_from(const NoteFields& note, const core::RowNames& names, const core::RowPlace& place) {
  json::Value entry = json::Value::object();
  entry["id"] = "item-" + random_hex8();
  entry["vendor"] = note.vendor;
  if (note.category) entry["category"] = *note.category;
  if (note.amount) entry["amount"] = *note.amount;
  entry["date"] = note.date;
  entry["notes"] = note.notes;
  // A count goes to the list's column of counts, else stays with the name
  // ("Sunscreen 2"): never to its money.
  const std::optional<std::string> counts = note.quantity ? count_column(names) : std::nullopt;
  if (counts) {
    entry[*counts] = *note.quantity;
  } else if (note.quantity && note.vendor.is_string()) {
    entry["vendor"] = note.vendor.get<std::string>() + " " + fmt::format("{}", *note.quantity);
  }
  // The words a list that takes none of the fields gets: the name of a
  // thing counted, or priced when the list has a column of figures for its
  // amount, else the note.
  const bool priced = note.amount && !names.numbers.empty();
  const json::Value& said = counts ? note.vendor : priced || note.thing ? entry["vendor"] : note.notes;
  const std::string words = said.is_string() ? said.get<std::string>() : std::string();
  json::Value row = core::fit_row(entry, names, {});
  // The words go to the list's first column of words, never to a date
  // ("sent, client, amount" or "date, item, amount").
  const auto of_words = [&](const std::string& name) {
    const auto in = [&](const std::vector<std::string>& columns) {
      return std::find(columns.begin(), columns.end(), name) != columns.end();
    };
    return name != "date" && !in(names.numbers) && !in(place.date_columns);
  };
  const auto first_of_words = std::find_if(names.all.begin(), names.all.end(), of_words);
  if (!words.empty() && row.is_object() && first_of_words != names.all.end() &&
      std::none_of(names.all.begin(), names.all.end(),
                   [&](const std::string& name) { return of_words(name) && row.contains(name); }))
    row[*first_of_words] = words;
  // A measure goes to the column of that measure ("82.3 kg" to weight_kg,
  // "27:45" to time), in that column's unit; the words it stood among keep
  // the rest.
  if (!counts && !note.thing && note.notes.is_string() && row.is_object()) {
    const std::string& text = note.notes.get_ref<const std::string&>();
    const std::vector<core::written::Span> placed = put_measures(text, names.all, names.numbers, row);
    if (!placed.empty() && first_of_words != names.all.end()) {
      const auto words = row.find(*first_of_words);
      if (words != row.end() && words->is_string()) {
        const std::string rest = words_without(words->get<std::string>(), text, placed);
        if (rest.empty()) row.erase(*first_of_words);
        else *words = rest;
      }
    }
  }
  // A tool whose table declares figures and no money takes the note's
  // figure in its first column of figures, when the money reader found none
  // in it. A list that declares no columns may count money all the same.
  if (!note.amount && !counts && !note.thing && !place.columns.empty() && place.money_columns.empty() && !names.numbers.empty() &&
      row.is_object() &&
      !row.contains(names.numbers.front()) && note.notes.is_string()) {
    if (const auto figure = lone_figure(note.notes.get<std::string>())) row[names.numbers.front()] = *figure;
  }
  // A day the note wrote goes to a list's own date column ("sent", "due")
  // when the list has no "date"; today is no day the note wrote.
  if (!place.date_columns.empty() && row.is_object() &&
      std::find(names.all.begin(), names.all.end(), "date") == names.all.end() &&
      !row.contains(place.date_columns.front()) && note.notes.is_string() &&
      !detail::date_spans(note.notes.get<std::string>()).empty())
    row[place.date_columns.front()] = note.date;
  if (note.amount) mark_currency(row, note.currency, place);
  return row;
}

// Entries into the place's list, in their order: at its end for a day plan,
// else first.
void add_entries(json::Value& data, const core::RowPlace& target, const std::vector<NoteFields>& notes) {
  const core::RowNames names = core::row_names(target, data);
  json::Value entries = json::Value::array();
  for (const NoteFields& note : notes) entries.push_back(entry_from(note, names, target));
  json::Value& list = list_at(data, target);
  if (core::is_day_plan(target.list, list)) {
    list.insert(list.end(), entries.begin(), entries.end());
  } else {
    list.insert(list.begin(), entries.begin(), entries.end());
  }
  stamp(data);
  data["last_extracted_record"] = entries.back();
}

// Whether the place's list counts money: a table of it says so, or its
// rows are costs ("amount", "cost").
bool counts_money(const core::RowPlace& place, const json::Value& data) {
  if (!place.money_columns.empty()) return true;
  if (!place.number_columns.empty()) return false;
  const core::RowNames names = core::row_names(place, data);
  if (names.all.empty()) return place.list == "expenses" || place.list.empty();
  return std::any_of(names.all.begin(), names.all.end(), [](const std::string& name) {
    return name == "amount" || name == "cost" || name == "price" || name == "total";
  });
}

// A document's rows into the place's list only, each under the list's own
// names; the rows of a table under a line of column names (`header`) go to
// the tool's columns by the file's column names and kinds. Day rows, and
// rows for a day plan, go after the list's rows in their order; other rows
// go before them, keeping their own order.
void take_rows(json::Value& data, const core::RowPlace& target, json::Value& rows,
               const std::vector<std::string>& header) {
  const core::RowNames names = core::row_names(target, data);
  const FileRowFit fit(target, data);
  json::Value fitted = json::Value::array();
  const bool own_currency_column = std::find(header.begin(), header.end(), "currency") != header.end();
  // A bank's money in is no spending, and its balance lines are no rows:
  // both are left out of a tool that counts money, and said.
  const bool money = counts_money(target, data);
  std::size_t credits = 0;
  std::size_t balances = 0;
  // A bank's one column of money with both signs: below 0 went out.
  const std::optional<std::string> signed_column =
      money && !header.empty() ? fit.signed_money_column(rows, header) : std::nullopt;
  for (json::Value& row : rows) {
    if (core::written::readings_stopped()) return;
    if (money && !header.empty()) {
      const FileRowKind kind = fit.kind(row, header);
      if (kind == FileRowKind::credit) {
        ++credits;
        continue;
      }
      if (kind == FileRowKind::balance) {
        ++balances;
        continue;
      }
      if (signed_column) {
        const auto figure = row.find(*signed_column);
        if (figure != row.end() && figure->is_number()) {
          const double value = figure->get<double>();
          if (value > 0) {
            ++credits;
            continue;
          }
          *figure = -value;
        }
      }
    }
    const bool day_row = row.is_object() && row.contains("day_num") && row.contains("lat");
    // Read before the row's values move into the fitted row.
    std::optional<std::string> currency;
    if (const auto found = row.is_object() ? row.find("currency") : row.end(); found != row.end() && found->is_string())
      currency = found->get<std::string>();
    json::Value fitted_row = header.empty() || day_row ? core::fit_row(row, names, words_of(row))
                                                       : fit(std::move(row), header);
    // A file's amount written in another currency than the tool's keeps it.
    if (currency && !own_currency_column) {
      if (fitted_row.is_object()) fitted_row.erase("currency");
      mark_currency(fitted_row, *currency, target);
    }
    fitted.push_back(std::move(fitted_row));
  }
  if (credits > 0)
    core::add_update_note(data, std::to_string(credits) + (credits == 1 ? " line of money that came in (a credit) was"
                                                                           : " lines of money that came in (credits) were") +
                                    " left out: money in is no spending.");
  if (balances > 0)
    core::add_update_note(data, std::to_string(balances) + (balances == 1 ? " line of the account's balance was"
                                                                             : " lines of the account's balance were") +
                                    " left out: a balance is no spending of its own.");
  if (fitted.empty()) return;
  const bool day_rows = rows.front().is_object() && rows.front().contains("lat");
  json::Value& list = list_at(data, target);
  auto& items = fitted.get_ref<json::Value::array_t&>();
  auto& into = list.get_ref<json::Value::array_t&>();
  if (day_rows || core::is_day_plan(target.list, list)) {
    into.insert(into.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  } else {
    into.insert(into.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
  stamp(data);
}

// Whether a row holds a number in a column of figures of the place (a
// tool's own "hours" that took a note's lone figure).
bool row_holds_a_figure(const json::Value& row, const core::RowPlace& place) {
  if (!row.is_object()) return false;
  for (const std::string& column : place.number_columns)
    if (row.contains(column) && row.at(column).is_number()) return true;
  return false;
}

// Where a list of things with no money goes: the place's own list when it
// counts no money, else the first other list the tool shows that counts
// none; none when every list counts money.
std::optional<core::RowPlace> list_of_things(const core::RowPlace& place, const json::Value& data) {
  if (!counts_money(place, data)) return place;
  for (const core::ListColumns& other : place.other_lists) {
    if (!other.money_columns.empty()) continue;
    core::RowPlace there{.list = other.list,
                         .columns = other.columns,
                         .number_columns = other.number_columns,
                         .money_columns = other.money_columns,
                         .date_columns = other.date_columns,
                         .table = false,
                         .month_first_dates = place.month_first_dates,
                         .currency = place.currency};
    if (!counts_money(there, data)) return there;
  }
  return std::nullopt;
}

DateOrder date_order_of(const core::RowPlace& place) {
  return place.month_first_dates ? DateOrder::MonthFirst : DateOrder::DayFirst;
}

// The words that make a document an invoice, a receipt, a bill or a quote
// rather than a list of rows.
bool names_an_invoice(std::string_view lower) {
  // A quote names itself on a line of its own ("Quote", "Quote 20931"); a
  // list of quotes received is rows.
  static const core::Regex quote_heading(R"((?m)^\s*quote\b\s*(?:no\b\.?|number|#|:)?\s*(?:[a-z]{1,4}[\-/]?)?\d*\s*$)");
  return builder::contains_any_phrase({"invoice", "receipt", "amount due", "balance due", "bill to", "quotation"},
                                      lower) ||
         quote_heading.contains(lower);
}

// Whether every content line is cut into cells (by commas, tabs or bars):
// a table, whose total line is a row of its own kind, not a receipt's.
bool is_table(const std::vector<std::string_view>& lines, const DocumentHead& head) {
  if (head.whole_table) return true;
  return std::all_of(lines.begin(), lines.end(),
                     [](std::string_view line) { return line.find_first_of(",\t|") != std::string_view::npos; });
}

// The currency an invoice's amounts are written in: that of the last
// amount written with one.
std::string invoice_currency(std::string_view text) {
  std::string currency;
  for (const detail::MoneyAmount& amount : detail::money_amounts(text))
    if (!amount.currency.empty()) currency = amount.currency;
  return currency;
}

// The budget a text plainly sets: a budget word, one amount, and no other
// word than those of a command ("budget 5000", "my budget is €2,000", "Set
// the budget to 60,000"). None for a text that says more: it is a row
// ("Budget Rent a Car 45.00", "Over budget: paint 1.250,50").
// A text that plainly sets a budget: its amount, and whether it names a
// target alone (no budget or limit).
struct PlainBudget {
  detail::MoneyAmount amount;
  bool target = false;
};

std::optional<PlainBudget> plain_budget(std::string_view text) {
  // A command is a few words on a line.
  if (text.size() > 200 || core::unicode::trim(text).find('\n') != std::string_view::npos) return std::nullopt;
  const std::vector<detail::MoneyAmount> amounts = detail::money_amounts(text);
  if (amounts.size() != 1) return std::nullopt;
  const detail::MoneyAmount& amount = amounts.front();
  const std::string rest = std::string(text.substr(0, amount.begin)) + " " + std::string(text.substr(amount.end));
  constexpr std::string_view kBudgetWords[] = {"budget", "budgets", "limit", "target"};
  constexpr std::string_view kCommandWords[] = {
      "please", "pls", "set", "change", "make", "update", "raise", "lower", "increase", "reduce", "put", "new",
      "my", "the", "our", "a", "an", "total", "overall", "monthly", "weekly", "yearly", "annual", "spending",
      "is", "s", "to", "of", "at", "now", "be", "will", "should", "per", "a", "month", "week", "year", "for",
      "this", "it"};
  bool named = false;
  bool target_alone = true;
  const std::string words = builder::normalised_words(rest);
  for (std::string_view word : builder::split_collect_strs(words, U' ')) {
    if (word.empty()) continue;
    if (std::find(std::begin(kBudgetWords), std::end(kBudgetWords), word) != std::end(kBudgetWords)) {
      named = true;
      if (word != "target") target_alone = false;
    } else if (std::find(std::begin(kCommandWords), std::end(kCommandWords), word) == std::end(kCommandWords)) {
      return std::nullopt;
    }
  }
  if (!named) return std::nullopt;
  return PlainBudget{.amount = amount, .target = target_alone};
}

// A line of column names alone ("date,vendor,amount", "Datum;Händler;Betrag"):
// a table's head with no rows under it. Its names, or none for any other
// text.
std::optional<std::vector<std::string>> head_alone(std::string_view text) {
  const std::vector<std::string_view> lines = builder::document_content_lines(text);
  if (lines.size() != 1) return std::nullopt;
  std::vector<std::string> names = column_names_line(lines.front());
  if (names.size() < 2 || !names_columns(names)) return std::nullopt;
  return names;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : std::string(separator)) + text;
  return out;
}

// A bank's statement, or its app's screen read from a picture: a line that
// names the account's balance, and two lines or more of money going out,
// written below zero ("12 Jun Coffee Club -$4.50"). Each payment is an entry
// of what was spent; the balance is none, and money that came in (written
// above zero) is no spending. None for any other text.
struct Statement {
  std::vector<NoteFields> payments;
  std::size_t credits = 0;
};

std::optional<Statement> statement_of(std::string_view text, const std::vector<std::string_view>& lines,
                                      DateOrder dates) {
  if (lines.size() < 3) return std::nullopt;
  std::optional<std::size_t> balance;
  for (std::size_t i = 0; i < lines.size() && !balance; ++i) {
    const std::string words = builder::normalised_words(core::unicode::to_lower(lines[i]));
    if (words.find(" balance ") != std::string::npos) balance = i;
  }
  if (!balance) return std::nullopt;
  // The balance's own amount: on its line, or alone on the next.
  std::size_t skip_to = *balance;
  if (detail::money_amounts(lines[*balance]).empty() && *balance + 1 < lines.size()) {
    const std::vector<detail::MoneyAmount> next = detail::money_amounts(lines[*balance + 1]);
    if (next.size() == 1 && core::unicode::trim(lines[*balance + 1]).size() == next.front().end - next.front().begin)
      skip_to = *balance + 1;
  }
  Statement statement;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= *balance && i <= skip_to) continue;
    const std::vector<detail::MoneyAmount> amounts = detail::money_amounts(lines[i]);
    if (amounts.empty()) continue;
    const detail::MoneyAmount& amount = amounts.front();
    if (amount.value > 0) {
      ++statement.credits;
      continue;
    }
    const json::Value reading = parse_new_input(lines[i], dates);
    NoteFields note = note_fields(reading, lines[i]);
    note.amount = -amount.value;
    note.currency = amount.currency == "$" ? std::string() : amount.currency;
    note.notes = std::string(core::unicode::trim(lines[i]));
    statement.payments.push_back(std::move(note));
  }
  if (statement.payments.size() < 2) return std::nullopt;
  (void)text;
  return statement;
}

// A document of two lines or more that is an invoice, a receipt, a bill or a
// quote with an amount: it names itself one, or it is a dated paper that
// states its total (the print of a receipt, read from its picture, seldom
// says "receipt") and no table. Its one entry, read as the invoice reader of
// a task reads one (supplier, total, category, the date written on it, and
// its first lines as the notes). None for any other text: a list of rows
// with a total line under them stays rows.
std::optional<NoteFields> invoice_note(std::string_view text, const std::vector<std::string_view>& lines,
                                       const DocumentHead& head, DateOrder dates) {
  if (lines.size() < 2 || !json::is_valid_utf8(text)) return std::nullopt;
  // A table under a line of column names is rows, even of invoices
  // ("Client, Invoice total, Date sent").
  if (head.whole_table) return std::nullopt;
  // A shop's name over its items and their total is a receipt as a dated
  // one is, whether or not it says so.
  const bool headed = lines.size() >= 3 && detail::money_amounts(lines.front()).empty() &&
                      !detail::written_date(lines.front());
  const bool stated_total =
      !is_table(lines, head) && (headed || detail::written_date(text)) && has_total_line(text);
  if (!stated_total && !names_an_invoice(core::unicode::to_lower(text))) return std::nullopt;
  const json::Value fields = read_invoice_fields(text, "Document", std::nullopt);
  const double amount = fields.at("amount").get<double>();
  if (!(amount > 0.0)) return std::nullopt;
  NoteFields note;
  note.vendor = fields.at("vendor");
  note.category = fields.at("category");
  note.amount = amount;
  // Its date of numbers read as its dates as a whole show, else as the
  // tool's region writes them.
  const std::optional<std::string> written = detail::written_date(text, detail::date_reading_of(text, dates).order);
  note.date = written ? json::Value(*written) : fields.at("date");
  note.notes = fields.at("summary");
  note.currency = invoice_currency(text);
  return note;
}


// The merge, with the reading of the whole text made only when the text is
// read as one entry (a long file never is).
json::Value merge_reading(const json::Value& current, core::FunctionRef<json::Value()> reading_of,
                          std::string_view text, const core::RowPlace& place,
                          core::FunctionRef<json::Value(std::string_view)> read_rows) {
  json::Value data = current.is_object() ? current : default_data();
  // A blank text holds nothing to add.
  if (core::unicode::trim(text).empty()) return data;
  // A text with no amount in it is a command, not an entry.
  const bool amount = core::written::holds_amount(text);

  // Commands are typed on a line of their own: a file's lines are none. The
  // command words count as words of their own: "taxi home" and "private"
  // (holding "vat") are notes, "sorted the high shelf" no sort.
  if (core::unicode::trim(text).find('\n') == std::string_view::npos) {
    const std::string words = builder::normalised_words(core::unicode::to_lower(text));
    constexpr std::string_view kTaxWords[] = {"gst", "tax", "taxes", "vat"};
    constexpr std::string_view kOrderWords[] = {"high", "highest", "amount"};
    if (builder::text_mentions_any_phrase(words, kTaxWords)) {
      data["show_tax"] = true;
      // The words name the tax, not its rate: a rate the tool keeps stays.
      if (!data.contains("tax_rate_pct") || data["tax_rate_pct"].is_null()) data["tax_rate_pct"] = 10.0;
      if (!amount) {
        stamp(data);
        return data;
      }
    }
    if (builder::text_mentions_phrase(words, "sort") && builder::text_mentions_any_phrase(words, kOrderWords)) {
      if (is_list(data, "expenses") && data["expenses"].size() >= 2)
        builder::sort_rows_by_amount(data["expenses"].get_ref<json::Value::array_t&>());
      if (!amount) return data;
    }
  }

  // Only a text that plainly sets the budget is a budget; any other that
  // names one ("Budget Rent a Car 45.00") is a row like every other. The
  // change is said.
  if (const auto plain = plain_budget(text)) {
    const detail::MoneyAmount* budget = &plain->amount;
    // A target in a tool with a part that shows its figure against one (a
    // savings goal's progress) is that part's target, which the page keeps
    // under "target__<id>"; with several such parts it is not told which.
    if (plain->target && !place.targets.empty()) {
      if (place.targets.size() > 1) {
        core::add_update_note(data, "Nothing was changed: the tool has " + std::to_string(place.targets.size()) +
                                        " targets, so set the one you mean on its part.");
        return data;
      }
      const std::string key = "target__" + place.targets.front();
      const json::Value before = data.contains(key) ? data[key] : json::Value(nullptr);
      if (!std::isfinite(budget->value) || budget->value <= 0) {
        core::add_update_note(data, "The target was not changed: it could not be read as an amount above 0.");
        return data;
      }
      data[key] = budget->value;
      // A target written as money is said as money; any other (a weight, a
      // count of steps) as the figure it is.
      const bool money = budget->dollar || !budget->currency.empty();
      const auto words = [&](double value, const std::string& currency) {
        if (money) return money_words_in_tool(value, currency, place.currency);
        if (value == std::floor(value) && std::fabs(value) < 1e15)
          return std::to_string(static_cast<long long>(value));
        return json::format_double(value);
      };
      std::string said = "The target is now " + words(budget->value, budget->currency);
      if (before.is_number()) said += " (it was " + words(before.get<double>(), {}) + ")";
      core::add_update_note(data, said + ".");
      return data;
    }
    const json::Value before = data.contains("budget_total") ? data["budget_total"] : json::Value(nullptr);
    data["budget_total"] = std::isfinite(budget->value) ? json::Value(budget->value) : json::Value(nullptr);
    std::string said = std::isfinite(budget->value)
                           ? "The budget is now " + money_words_in_tool(budget->value, budget->currency, place.currency)
                           : std::string("The budget could not be read: its digits are too many");
    if (before.is_number())
      said += " (it was " + money_words_in_tool(before.get<double>(), {}, place.currency) + ")";
    if (other_currency(budget->currency, place.currency))
      said += "; it was written in " + budget->currency + ", and the tool counts " +
              (place.currency.empty() ? std::string("dollars") : place.currency);
    core::add_update_note(data, said + ".");
    return data;
  }

  const std::vector<std::string_view> lines = builder::document_content_lines(text);
  // A file of a line of column names alone has no row to add.
  if (lines.size() == 1) {
    if (const auto names = head_alone(text)) {
      core::add_update_note(data, "It holds only a line of column names (" + joined(*names, ", ") +
                                      ") and no row under it.");
      return data;
    }
  }

  const core::RowPlace target = core::place_or_default(place, data);
  // What the tool keeps under the list's name and is no list of rows (a
  // figure, an object) is never put out for new rows; nothing there, or
  // null, starts the list.
  if (const auto kept = data.find(target.list); kept != data.end() && !kept->is_array() && !kept->is_null()) {
    core::add_update_note(data, "The tool keeps something other than a list of rows under \"" + target.list +
                                    "\", so nothing was added there.");
    return data;
  }
  const DocumentHead head = lines.size() >= 2 ? document_head(text) : DocumentHead{};
  const DateOrder dates = date_order_of(place);
  // A statement's payments, each an entry; its balance and money in none.
  if (!head.whole_table) {
    if (const auto statement = statement_of(text, lines, dates)) {
      add_entries(data, target, statement->payments);
      core::add_update_note(data, "Its balance was left out: a balance is no spending of its own.");
      if (statement->credits > 0)
        core::add_update_note(data, std::to_string(statement->credits) +
                                        (statement->credits == 1 ? " line of money that came in was"
                                                                 : " lines of money that came in were") +
                                        " left out: money in is no spending.");
      return data;
    }
  }
  // An invoice is one entry of its total, never a row for each of its lines.
  if (const auto invoice = invoice_note(text, lines, head, dates)) {
    add_entries(data, target, {*invoice});
    if (auto unsure = unsure_dates_note(text, dates)) core::add_update_note(data, std::move(*unsure));
    return data;
  }

  // One line of text is an entry; a table of one row is that row.
  json::Value rows = read_rows(text);
  // A reading the program's end stopped is kept by no one: nothing more is
  // read of it.
  if (core::written::readings_stopped()) return data;
  if (rows.is_array() && (rows.size() >= 2 || (rows.size() == 1 && head.whole_table))) {
    take_rows(data, target, rows, head.names);
    if (auto unsure = unsure_dates_note(text, dates)) core::add_update_note(data, std::move(*unsure));
    return data;
  }

  // A row pasted from a sheet, or a file of one line of cells: its cells
  // read as a file's line is (a name, a category, an amount, a day).
  if (lines.size() == 1) {
    if (const auto cells = line_of_cells_by_rule(text, dates)) {
      NoteFields note = note_fields(*cells, text);
      std::string words(core::unicode::trim(text));
      std::replace(words.begin(), words.end(), '\t', ' ');
      note.notes = std::move(words);
      add_entries(data, target, {note});
      if (auto unsure = unsure_dates_note(text, dates)) core::add_update_note(data, std::move(*unsure));
      return data;
    }
  }

  // A list of things and how many of each, with no money, goes to a list
  // that counts no money (a packing list), a row for each thing: never to
  // a list of costs, its counts taken for what the things cost.
  if (const std::optional<core::RowPlace> things_place = list_of_things(target, data)) {
    const std::vector<CountedThing> things = counted_things(text);
    if (!things.empty()) {
      std::vector<NoteFields> notes;
      for (const CountedThing& thing : things) {
        NoteFields note;
        note.vendor = thing.name;
        note.quantity = thing.count;
        note.date = detail::date_today();
        note.notes = thing.name;
        note.thing = true;
        notes.push_back(std::move(note));
      }
      add_entries(data, *things_place, notes);
      return data;
    }
  }

  // A note of several things, each with its own amount, is a row for each;
  // how its dates were read is said as a file's is.
  const std::vector<json::Value> items = parse_note_items(text, dates);
  if (items.size() >= 2) {
    std::vector<NoteFields> notes;
    for (const json::Value& item : items) notes.push_back(note_fields(item, text));
    add_entries(data, target, notes);
  } else {
    const NoteFields note = note_fields(reading_of(), text);
    add_entries(data, target, {note});
    if (!note.amount && counts_money(target, data) && !data.at(target.list).empty() &&
        !row_holds_a_figure(data.at(target.list).front(), target))
      core::add_update_note(data, std::string(kNoAmountNote));
  }
  if (auto unsure = unsure_dates_note(text, dates)) core::add_update_note(data, std::move(*unsure));
  return data;
}

}  // namespace

json::Value merge_new_input(const json::Value& current, const json::Value& reading, std::string_view text,
                            const core::RowPlace& place, core::FunctionRef<json::Value(std::string_view)> read_rows) {
  return merge_reading(current, [&reading]() { return reading; }, text, place, read_rows);
}

json::Value merge_new_input(const json::Value& current, const json::Value& reading, std::string_view text,
                            const core::RowPlace& place) {
  const DateOrder dates = date_order_of(place);
  return merge_new_input(current, reading, text, place,
                         [dates](std::string_view document) { return import_document_by_rule(document, dates); });
}

json::Value with_model_amounts_read(const json::Value& current, json::Value updated, const core::RowPlace& place) {
  if (!updated.is_object()) return updated;
  std::vector<std::string> numbers = place.money_columns;
  numbers.insert(numbers.end(), place.number_columns.begin(), place.number_columns.end());
  if (numbers.empty()) numbers = {"amount", "cost", "price", "total"};
  const auto known = [&](const std::string& list, const json::Value& row) {
    const auto id = row.find("id");
    const auto before = current.is_object() ? current.find(list) : current.end();
    if (id == row.end() || before == current.end() || !before->is_array()) return false;
    return std::any_of(before->begin(), before->end(), [&](const json::Value& old) {
      return old.is_object() && old.contains("id") && json::json_equal(old.at("id"), *id);
    });
  };
  for (auto& [list, rows] : updated.items()) {
    if (!rows.is_array() || (!place.list.empty() && list != place.list)) continue;
    for (json::Value& row : rows) {
      if (!row.is_object() || known(list, row)) continue;
      for (const std::string& column : numbers) {
        const auto value = row.find(column);
        if (value == row.end() || !value->is_string()) continue;
        const std::optional<WrittenAmount> read = read_written_amount(value->get<std::string>());
        if (!read) continue;
        *value = read->value;
        if (!row.contains("currency")) mark_currency(row, read->currency, place);
      }
    }
  }
  return updated;
}

json::Value fallback_update_app_state(std::string_view text, const json::Value& current, const core::RowPlace& place) {
  const DateOrder dates = date_order_of(place);
  return merge_reading(
      current, [&]() { return parse_new_input(text, dates); }, text, place,
      [dates](std::string_view document) { return import_document_by_rule(document, dates); });
}

}  // namespace quorvel::fallback
