// Columns that start afresh every day or every year: their names go into a
// table's "daily_columns" and "yearly_columns". Date columns that stand for
// a day coming back every year (a birthday, an anniversary, a renewal, or
// the day of each row of a table of birthdays) go into its "yearly_dates",
// so the row rules, the flagged counts, the calendar and the countdown read
// them as their next return.

#include <algorithm>
#include <array>

#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 11> kClearWords{" clear",       " untick", " unticks", " reset",
                                                       " resets",      " fresh",  " again",   " start over",
                                                       " starts over", " wipe",   " blank"};
constexpr std::array<std::string_view, 12> kDailyWords{" each day", " every day",  " each morning", " every morning",
                                                       " daily",    " each night", " every night",  " next day",
                                                       " new day",  " overnight",  " at midnight",  " tomorrow"};
constexpr std::array<std::string_view, 7> kYearlyWords{" each year", " every year", " following year", " next year",
                                                       " yearly",    " annually",   " new year"};

// Pieces of a date column's name that make it a yearly day.
constexpr std::array<std::string_view, 11> kYearlyDatePieces{
    "birthday", "birthdays", "birth", "born", "dob", "anniversary", "anniversaries", "wedding", "renewal", "renewals",
    "renews"};
// Words of a table's title that make its rows yearly days ("Birthdays"), and
// the plain names of the date column that then holds each row's day.
constexpr std::array<std::string_view, 6> kYearlyListWords{"birthday",      "birthdays", "anniversary",
                                                           "anniversaries", "renewal",   "renewals"};
constexpr std::array<std::string_view, 3> kPlainDateNames{"date", "day", "when"};

// The date columns a worked-out column counts plain days to or from
// ("days until renewal" as days_between the renewal date and today): the
// table was asked and answered for one day, not one that comes back yearly.
std::vector<std::string> dates_counted_as_days(const json::Value& props) {
  std::vector<std::string> out;
  const auto worked = props.is_object() ? props.find("worked_out") : props.end();
  if (worked == props.end() || !worked->is_array()) return out;
  for (const json::Value& entry : *worked) {
    const std::string_view op = kit::text_of(entry, "op");
    if (op != "days_between" && op != "date_plus_days") continue;
    for (std::string& name : collect_json_strings_flat(entry, "of")) out.push_back(std::move(name));
  }
  return out;
}

// The table's date columns that stand for a yearly day: those named for
// one, and in a table titled for yearly days ("Birthdays", "Renewals") its
// one date column, or those of its date columns with a plain name; not one
// a worked-out column counts plain days from.
std::vector<std::string> yearly_date_columns(const core::WidgetNode& table) {
  const std::vector<std::string> dates = collect_json_strings_flat(table.props, "date_columns");
  const std::vector<std::string> plain_days = dates_counted_as_days(table.props);
  const std::string title = kit::replaced(core::unicode::to_lower(table.title), ' ', '_');
  const bool yearly_rows = kit::piece_equals_any(title, kYearlyListWords);
  std::vector<std::string> out;
  for (const std::string& name : dates)
    if ((kit::piece_equals_any(name, kYearlyDatePieces) ||
         (yearly_rows && (dates.size() == 1 || kit::equals_any(name, kPlainDateNames)))) &&
        !kit::listed(plain_days, name))
      out.push_back(name);
  return out;
}

void write_or_remove(json::Value& props, std::string_view key, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.empty()) {
    props.erase(std::string(key));
    return;
  }
  json::Value array = json::Value::array();
  for (std::string& name : names) array.push_back(std::move(name));
  props[std::string(key)] = std::move(array);
}

}  // namespace

void add_daily_and_yearly_columns(WiringPass& pass) {
  const std::string text =
      " " +
      kit::replaced(kit::replaced(kit::replaced(core::unicode::to_lower(pass.request), ',', ' '), '.', ' '), '\'',
                    ' ') +
      " ";
  const bool clears = kit::contains_any(text, kClearWords);
  const bool daily_clearing = clears && kit::contains_any(text, kDailyWords);
  const bool yearly_clearing = clears && kit::contains_any(text, kYearlyWords);
  for (core::WidgetNode& table : pass.parts) {
    if (table.widget_type != "data.grid") continue;
    const std::vector<std::string> ticks = collect_json_strings_flat(table.props, "tick_columns");
    const std::vector<std::string> numbers = collect_json_strings_flat(table.props, "number_columns");
    const std::vector<std::string> named = filter_by_column_words_in_request(ticks, text);
    std::vector<std::string> daily;
    // A log, whose first column is its date, keeps one row for each day:
    // a column cleared in every row by the day would wipe the days before.
    const std::vector<std::string> columns = collect_json_strings_flat(table.props, "columns");
    const bool log = !columns.empty() && kit::array_holds(table.props, "date_columns", columns.front());
    if (!log) {
      filter_by_name_has_word_today(daily, numbers);
      filter_by_name_has_word_today(daily, ticks);
    }
    for (std::string& name : collect_json_strings_flat(table.props, "daily_columns")) daily.push_back(std::move(name));
    if (daily_clearing && kit::texts_of(table.props, "date_columns").empty()) {
      if (!named.empty())
        daily.insert(daily.end(), named.begin(), named.end());
      else if (!pass.changed)
        daily.insert(daily.end(), ticks.begin(), ticks.end());
    }
    std::vector<std::string> yearly = collect_json_strings_flat(table.props, "yearly_columns");
    if (yearly_clearing)
      for (const std::string& name : named)
        if (!kit::listed(daily, name)) yearly.push_back(name);
    if (!table.props.is_object()) continue;
    write_or_remove(table.props, "daily_columns", std::move(daily));
    write_or_remove(table.props, "yearly_columns", std::move(yearly));
    std::vector<std::string> yearly_dates = collect_json_strings_flat(table.props, "yearly_dates");
    for (std::string& name : yearly_date_columns(table)) yearly_dates.push_back(std::move(name));
    write_or_remove(table.props, "yearly_dates", std::move(yearly_dates));
  }
}

}  // namespace quorvel::builder
