#pragma once
// A row read from a file with a line of column names, fitted to the
// columns of the tool's list it goes into.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/core/row_place.hpp"
#include "measure_columns.hpp"

namespace quorvel::fallback {

// The columns a table of the list shows before it declares any or has
// rows: a trip's for "activities", a list of costs' otherwise.
std::vector<std::string> usual_columns(std::string_view list_key);

// Whether most of a line's cells name columns of the kinds a file's columns
// are (an item, a price, a date, a category, notes, a count), in English or
// in the languages files come in most ("date, vendor, amount", "Datum,
// Händler, Betrag"): a line of column names, not a note of words.
bool names_columns(std::span<const std::string> names);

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
                               const core::RowPlace& place, const core::json::Value& data);

// What a row of a file under a line of column names is: spending (what the
// tool counts), money that came in (a bank's credit, with no debit beside
// it), or a line that tells what the account held ("Opening balance").
enum class FileRowKind { spending, credit, balance };

// The same for many rows of one file: the tool's columns worked out once.
class FileRowFit {
 public:
  FileRowFit(const core::RowPlace& place, const core::json::Value& data);
  core::json::Value operator()(const core::json::Value& row, std::span<const std::string> header) const;
  // The same, the row's values moved rather than copied.
  core::json::Value operator()(core::json::Value&& row, std::span<const std::string> header) const;
  // What the row is (FileRowKind).
  FileRowKind kind(const core::json::Value& row, std::span<const std::string> header) const;
  // In a bank's export with one column of money, a balance and no column of
  // money in, the money column's name when its figures have both signs:
  // what went out is written below 0 and is the spending, what came in
  // above 0 is a credit. None for any other file.
  std::optional<std::string> signed_money_column(const core::json::Value& rows,
                                                 std::span<const std::string> header) const;

  // The tool's columns and their kinds as a file's rows meet them.
  struct Columns {
    std::vector<std::string> all;
    std::vector<std::string> money;
    std::vector<std::string> numbers;
    std::vector<std::string> dates;
  };

 private:
  std::vector<std::pair<std::string, std::string>> placement(std::span<const std::string> header,
                                                             const std::vector<bool>& present) const;

  Columns tool_;
  mutable bool cached_ = false;
  mutable std::vector<bool> cached_present_;
  mutable std::vector<std::pair<std::string, std::string>> cached_placement_;
  mutable std::vector<std::optional<MeasureColumn>> cached_measures_;
  mutable std::vector<std::string> roles_header_;
  mutable std::vector<int> roles_;
};

}  // namespace quorvel::fallback
