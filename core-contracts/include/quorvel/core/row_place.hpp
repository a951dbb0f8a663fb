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

namespace quorvel::core {

// Another list a tool's parts show, and its columns as its part names them.
struct ListColumns {
  std::string list{};
  std::vector<std::string> columns{};
  std::vector<std::string> number_columns{};
  std::vector<std::string> money_columns{};
  std::vector<std::string> date_columns{};

  bool operator==(const ListColumns&) const = default;
};

struct RowPlace {
  // The data key of the list; empty when no part of the tool shows a list.
  std::string list{};
  // Every data key a part of the tool reads as a list, `list` first: none of
  // them is ever given a value in place of its list.
  std::vector<std::string> lists{};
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
  // The code of the currency the tool counts its money in ("AUD"), as its
  // parts name it; empty when none does.
  std::string currency{};
  // The other lists the tool shows, in the order its parts show them: a note
  // of things counted with no money (a packing list) goes to one of them
  // that counts no money when this one does.
  std::vector<ListColumns> other_lists{};
  // The ids of the parts that show a figure against a target the person
  // sets (a progress bar, a gauge, a bullet), in the order the parts stand:
  // the target set is kept under "target__<id>".
  std::vector<std::string> targets{};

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
RowPlace place_or_default(const RowPlace& place, const json::Value& data);

// The names a new row of the place may carry ("id" left out): the place's
// columns when it has any, else the keys the rows of its list in `data` use,
// in the order first seen; the numbers among them are the place's number
// columns, else the keys whose first value is a number. Empty when neither
// tells.
RowNames row_names(const RowPlace& place, const json::Value& data);

// `row` as a row of a list whose rows carry `names`: its "id", and each of
// its values under its own name or, where the list lacks that name, under
// its other name (vendor and title, amount and cost); the rest left out.
// When no number column got a value, the first takes the row's amount; when
// no other column did, the first of those takes `words`. With no names the
// row is left as it is.
json::Value fit_row(const json::Value& row, const RowNames& names, std::string_view words);

// A list kept in day order (a trip's days and stops): new rows join it at
// its end, where every other list has its newest rows first.
bool is_day_plan(std::string_view list_key, const json::Value& list);

}  // namespace quorvel::core
