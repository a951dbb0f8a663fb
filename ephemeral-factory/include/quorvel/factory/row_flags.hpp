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

// ---- readings of a cell ---------------------------------------------------

// null: ""; booleans: "true"/"false"; whole numbers plainly; other reals in
// the shortest round-trip form with a fraction or exponent ("1.0", "1e21");
// texts trimmed of Unicode white space; arrays and objects as compact JSON.
std::string cell_text(const core::json::Value& cell);
// A JSON number as is; any other non-null value through its text with every
// "$" and "," removed, read as a plain decimal ("12", "-3.5", ".5", "1e3").
// Nothing when that does not read or is not finite.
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
