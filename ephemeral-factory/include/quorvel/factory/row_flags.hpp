#pragma once
// Row rules of a table part: each rule tests one column of a row and, when
// its test holds, marks the row with a tone and a short label. The rules
// live in the part's props under "row_rules"; the rows are JSON objects from
// column name to cell value.
//
// Every function here is pure: today's date is a parameter, nothing reads
// the clock, and nothing fails or throws for rules or cells of any shape.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::factory {

// The flag of a row: tone is "bad", "warn" or "good"; label is never blank.
struct RowFlag {
  std::string tone;
  std::string label;

  bool operator==(const RowFlag&) const = default;
};

// The first rule, in list order, that flags the row, or nothing. A row that
// is not an object reads as null in every column. A date in one of the
// `yearly_dates` columns (a birthday, an anniversary, a renewal) is tested
// as the day it comes back: its next return for "soon", "ahead", "past" and
// "older_than", any return around today for the tests of a period.
std::optional<RowFlag> evaluate_row_flags(const core::json::Value& row, std::span<const core::json::Value> rules,
                                          std::chrono::year_month_day today,
                                          std::span<const std::string> yearly_dates = {});

// Whether the row passes one test of the rules' form ({column, when, value}
// with an optional "also"), as a part that keeps to some rows tests them (a
// big number's "where"). A test that is not of that form passes no row.
bool row_passes(const core::json::Value& row, const core::json::Value& test, std::chrono::year_month_day today,
                std::span<const std::string> yearly_dates = {});

// The date columns of a table's props that stand for a yearly event (its
// "yearly_dates").
std::vector<std::string> yearly_date_columns(const core::json::Value& props);

// ---- worked-out columns that count days ---------------------------------------

// What a worked-out column that counts from dates holds on `today`, as the
// table works it out: "days_between" (the days from the second date to the
// first), "years_between" (whole years from the second to the first),
// "days_until_yearly" (the days until the first date next comes round) and
// "next_yearly" (that day, "YYYY-MM-DD"). Each of `of` names a column of the
// row, "today", or a date written out. Nothing for any other operation; ""
// when a date does not read. The cell a table stored is from the day it was
// saved, so a rule on such a column is tested on this instead.
std::optional<core::json::Value> dated_worked_out_value(std::string_view op, const core::json::Value& of,
                                                        const core::json::Value& row,
                                                        std::chrono::year_month_day today);

// ---- readings of a cell ---------------------------------------------------

// null: ""; booleans: "true"/"false"; whole numbers plainly; other reals in
// the shortest round-trip form with a fraction or exponent ("1.0", "1e21");
// texts trimmed of Unicode white space; arrays and objects as compact JSON.
std::string cell_text(const core::json::Value& cell);
// A JSON number as is; a text as the one reader of written values reads a
// number in a cell, as the page does (core::written::number_cell: "12",
// "-3.5", ".5", "1e3", "$1,250.50", "-$5", "12,50", "1.250,50", "1 250").
// Nothing for any other value, or when that does not read or is not finite.
std::optional<double> cell_number(const core::json::Value& cell);
// "YYYY-M-D" (anything after the day's digits is ignored, so a time of day
// may follow) or "D/M/YYYY"; nothing for any other text or a day that does
// not exist.
std::optional<std::chrono::year_month_day> cell_date(const core::json::Value& cell);
// true/false as themselves; otherwise the lower-cased text is one of
// "y", "1", "yes", "true", "done", "paid".
bool cell_is_ticked(const core::json::Value& cell);

// ---- words for days and months ----------------------------------------------

// Whether the day words in the text ("Mondays and Thursdays", "weekdays",
// "every day") include the weekday.
bool rule_day_applies(std::string_view text, std::chrono::weekday day);
// Whether the month words in the text ("Nov - Feb", "March to June",
// "Jan, Mar, May", "all year round") include the month (1 to 12).
bool rule_season_applies(std::string_view text, unsigned month);
// Whether the phrase stands as whole words in the space-joined words.
bool words_have_phrase(std::string_view words, std::string_view phrase);

}  // namespace quorvel::factory
