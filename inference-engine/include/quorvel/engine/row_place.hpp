#pragma once
// Where the rows that new input brings go in a tool's data: the list that
// the tool's parts show first, and the columns of that list. The factory
// works it out from the tool's blueprint; the model's and the rules'
// readings of new input put their rows there, under those columns only, so
// that a note or a document never lands in a list no part shows nor brings
// a column the tool does not have.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::engine {

struct RowPlace {
  // The data key of the list; empty when no part of the tool shows a list.
  std::string list{};
  // The columns of the table part that shows it; empty: those its rows use.
  std::vector<std::string> columns{};
  // Those of them that hold numbers (amounts, money, counts).
  std::vector<std::string> number_columns{};
  // Those of them that hold money, and those that hold dates.
  std::vector<std::string> money_columns{};
  std::vector<std::string> date_columns{};
  // Whether a table part shows the list (an empty one then shows the
  // list's usual columns).
  bool table = false;
  // The tool writes dates of numbers month first (10/28/2026), as its region
  // does; else day first, as the built-in region does.
  bool month_first_dates = false;

  bool operator==(const RowPlace&) const = default;
};

// The names a new row of a list may carry, and which of them hold numbers.
struct RowNames {
  std::vector<std::string> all;
  std::vector<std::string> numbers;
};

// The place itself when it names a list; else, for data that no part shows
// (a page of its own), the first of "expenses", "activities" and "items"
// that holds a list, else the first key (in key order) that holds one, else
// "expenses", to be made.
RowPlace place_or_default(const RowPlace& place, const core::json::Value& data);

// The names a new row of the place may carry ("id" left out): the place's
// columns when it has any, else the keys the rows of its list in `data` use,
// in the order first seen; the numbers among them are the place's number
// columns, else the keys whose first value is a number. Empty when neither
// tells.
RowNames row_names(const RowPlace& place, const core::json::Value& data);

// `row` as a row of a list whose rows carry `names`: its "id", and each of
// its values under its own name or, where the list lacks that name, under
// its other name (vendor and title, amount and cost); the rest left out.
// When no number column got a value, the first takes the row's amount; when
// no other column did, the first of those takes `words`. With no names the
// row is left as it is.
core::json::Value fit_row(const core::json::Value& row, const RowNames& names, std::string_view words);

// The columns a table of the list shows before it declares any or has
// rows: a trip's for "activities", a list of costs' otherwise.
std::vector<std::string> usual_columns(std::string_view list_key);

// A row read from a file under a line of column names (`header`, in the
// file's order), as a row of the place: each of the file's columns goes to
// the tool's column of that name, else to the tool's column of its kind
// (an item or name to the name column, a price or cost to the first money
// column, a date to the date column, a category, notes), else it is added
// under its own name; a quantity or count never goes to a money column, and
// no column of the tool takes two of the file's. Of what the reader made up
// beside the file's columns, only the day it came in is kept, when the tool
// has a "date" column the file filled none of.
core::json::Value fit_file_row(const core::json::Value& row, std::span<const std::string> header,
                               const RowPlace& place, const core::json::Value& data);

// A list kept in day order (a trip's days and stops): new rows join it at
// its end, where every other list has its newest rows first.
bool is_day_plan(std::string_view list_key, const core::json::Value& list);

}  // namespace quorvel::engine
