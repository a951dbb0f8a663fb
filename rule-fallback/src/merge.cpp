#include "quorvel/fallback/merge.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file_rows.hpp"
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
  note.date = text_or(fields, "date", detail::utc_date_today());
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
  const json::Value& said = counts ? note.vendor : priced ? entry["vendor"] : note.notes;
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
  // A tool whose table declares figures and no money takes the note's
  // figure in its first column of figures, when the money reader found none
  // in it. A list that declares no columns may count money all the same.
  if (!note.amount && !counts && !place.columns.empty() && place.money_columns.empty() && !names.numbers.empty() &&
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

// A document's rows into the place's list only, each under the list's own
// names; the rows of a table under a line of column names (`header`) go to
// the tool's columns by the file's column names and kinds. Day rows, and
// rows for a day plan, go after the list's rows in their order; other rows
// go before them, keeping their own order.
void take_rows(json::Value& data, const core::RowPlace& target, const json::Value& rows,
               const std::vector<std::string>& header) {
  const core::RowNames names = core::row_names(target, data);
  json::Value fitted = json::Value::array();
  const bool own_currency_column = std::find(header.begin(), header.end(), "currency") != header.end();
  for (const json::Value& row : rows) {
    const bool day_row = row.is_object() && row.contains("day_num") && row.contains("lat");
    json::Value fitted_row = header.empty() || day_row ? core::fit_row(row, names, words_of(row))
                                                       : fit_file_row(row, header, target, data);
    // A file's amount written in another currency than the tool's keeps it.
    if (const auto currency = row.is_object() ? row.find("currency") : row.end();
        currency != row.end() && currency->is_string() && !own_currency_column) {
      if (fitted_row.is_object()) fitted_row.erase("currency");
      mark_currency(fitted_row, currency->get<std::string>(), target);
    }
    fitted.push_back(std::move(fitted_row));
  }
  const bool day_rows = rows.front().is_object() && rows.front().contains("lat");
  json::Value& list = list_at(data, target);
  if (day_rows || core::is_day_plan(target.list, list)) {
    list.insert(list.end(), fitted.begin(), fitted.end());
  } else {
    list.insert(list.begin(), fitted.begin(), fitted.end());
  }
  stamp(data);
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
bool is_table(std::string_view text) {
  if (is_table_with_header(text)) return true;
  const std::vector<std::string_view> lines = builder::document_content_lines(text);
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
std::optional<detail::MoneyAmount> plain_budget(std::string_view text) {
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
  const std::string words = builder::normalised_words(rest);
  for (std::string_view word : builder::split_collect_strs(words, U' ')) {
    if (word.empty()) continue;
    if (std::find(std::begin(kBudgetWords), std::end(kBudgetWords), word) != std::end(kBudgetWords)) {
      named = true;
    } else if (std::find(std::begin(kCommandWords), std::end(kCommandWords), word) == std::end(kCommandWords)) {
      return std::nullopt;
    }
  }
  if (!named) return std::nullopt;
  return amount;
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

// A document of two lines or more that is an invoice, a receipt, a bill or a
// quote with an amount: it names itself one, or it is a dated paper that
// states its total (the print of a receipt, read from its picture, seldom
// says "receipt") and no table. Its one entry, read as the invoice reader of
// a task reads one (supplier, total, category, the date written on it, and
// its first lines as the notes). None for any other text: a list of rows
// with a total line under them stays rows.
std::optional<NoteFields> invoice_note(std::string_view text, std::string_view lower, DateOrder dates) {
  if (!json::is_valid_utf8(text)) return std::nullopt;
  const std::vector<std::string_view> lines = builder::document_content_lines(text);
  if (lines.size() < 2) return std::nullopt;
  // A shop's name over its items and their total is a receipt as a dated
  // one is, whether or not it says so.
  const bool headed = lines.size() >= 3 && detail::money_amounts(lines.front()).empty() &&
                      !detail::written_date(lines.front());
  const bool stated_total = has_total_line(text) && (headed || detail::written_date(text)) && !is_table(text);
  // A table under a line of column names is rows, even of invoices
  // ("Client, Invoice total, Date sent").
  const bool invoice = names_an_invoice(lower) && !is_table_with_header(text);
  if (!invoice && !stated_total) return std::nullopt;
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

}  // namespace

json::Value merge_new_input(const json::Value& current, const json::Value& reading, std::string_view text,
                            const core::RowPlace& place, core::FunctionRef<json::Value(std::string_view)> read_rows) {
  json::Value data = current.is_object() ? current : default_data();
  // A blank text holds nothing to add.
  if (core::unicode::trim(text).empty()) return data;
  const std::string lower = core::unicode::to_lower(text);
  // A text with no amount in it is a command, not an entry.
  const bool amount = !detail::money_amounts(text).empty();

  // The command words count as words of their own: "taxi home" and
  // "private" (holding "vat") are notes, "sorted the high shelf" no sort.
  const std::string words = builder::normalised_words(lower);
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

  // Only a text that plainly sets the budget is a budget; any other that
  // names one ("Budget Rent a Car 45.00") is a row like every other. The
  // change is said.
  if (const auto budget = plain_budget(text)) {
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

  // A file of a line of column names alone has no row to add.
  if (const auto names = head_alone(text)) {
    core::add_update_note(data, "It holds only a line of column names (" + joined(*names, ", ") +
                                    ") and no row under it.");
    return data;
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
  // An invoice is one entry of its total, never a row for each of its lines.
  const DateOrder dates = date_order_of(place);
  if (const auto invoice = invoice_note(text, lower, dates)) {
    add_entries(data, target, {*invoice});
    if (auto unsure = unsure_dates_note(text, dates)) core::add_update_note(data, std::move(*unsure));
    return data;
  }

  // One line of text is an entry; a table of one row is that row.
  json::Value rows = read_rows(text);
  if (rows.is_array() && (rows.size() >= 2 || (rows.size() == 1 && is_table_with_header(text)))) {
    take_rows(data, target, rows, document_header_names(text));
    if (auto unsure = unsure_dates_note(text, dates)) core::add_update_note(data, std::move(*unsure));
    return data;
  }

  // A note of several things, each with its own amount, is a row for each;
  // how its dates were read is said as a file's is.
  const std::vector<json::Value> items = parse_note_items(text, dates);
  if (items.size() >= 2) {
    std::vector<NoteFields> notes;
    for (const json::Value& item : items) notes.push_back(note_fields(item, text));
    add_entries(data, target, notes);
  } else {
    add_entries(data, target, {note_fields(reading, text)});
  }
  if (auto unsure = unsure_dates_note(text, dates)) core::add_update_note(data, std::move(*unsure));
  return data;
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
  return merge_new_input(current, parse_new_input(text, date_order_of(place)), text, place);
}

}  // namespace quorvel::fallback
