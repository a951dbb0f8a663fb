#pragma once
// Rows read out of a document's plain text by rule, with no model: item rows
// for invoices, receipts and lists, day rows for a trip plan.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/fallback/date_order.hpp"

namespace quorvel::fallback {

// The rows of the text as a JSON array of objects, in the order of their
// lines; empty when the text has fewer than two content lines. A file's
// lines are cells cut at tabs, bars, or the commas or semicolons that every
// line has as many of, quotes kept as a file of separated values keeps them
// ("Smith, J." is one cell). Item rows carry "vendor", "category", "amount"
// (a cell of money as it is written: "(15.00)" is -15, "€1.234,56"
// 1234.56), "notes", "status" "Imported", "currency" when the amount was
// written in a currency that names a country ("EUR"), and one key per header
// column; day rows carry "day_num", "lat", "lng", "tz",
// "status" "Scheduled" and the rest of a trip day. Every row id ends in 16
// random hex digits, so ids from repeated imports do not repeat. Reads the
// clock (today's UTC date) and the random source; never fails.
core::json::Value import_document_by_rule(std::string_view text);

// The same, with every date a row reads kept as an ISO date: a cell that is
// a date, else the date its line writes, is the row's "date" (today when
// there is none), and a header column's date cells are ISO dates too.
// Dates of numbers (05/11/2026) are read day first or month first for the
// text as a whole: as its dates show (a first number above 12 says day
// first, a second one month first), else in `region`'s order.
core::json::Value import_document_by_rule(std::string_view text, DateOrder region);

// One line of cells cut at tabs or bars (a row pasted from a sheet, a file
// of one line) as the item row a file's line gives, read as the rows of
// import_document_by_rule(text, region) are; none for a line of one cell.
std::optional<core::json::Value> line_of_cells_by_rule(std::string_view line, DateOrder region);

// The sentence that tells how the text's dates of numbers were read when
// the text itself could not tell the day from the month ("Its dates were
// read day first (05/11/2026 as 5 November 2026): nothing in it tells the
// day from the month."), also of a day and month with no year that dates
// it ("due 1/2"); none when each of them reads one way.
std::optional<std::string> unsure_dates_note(std::string_view text, DateOrder region);

// The column names of the text's header line, as import_document_by_rule
// gives each of its item rows a key of each; empty without one.
std::vector<std::string> document_header_names(std::string_view text);

// Both at once, the text read once: the header's column names (empty
// without one) and whether the text is a table under them
// (is_table_with_header).
struct DocumentHead {
  std::vector<std::string> names;
  bool whole_table = false;
};
DocumentHead document_head(std::string_view text);

// The names of a line that is a line of column names with nothing under it
// ("date,vendor,amount", "Datum;Händler;Betrag"): its cells, cut at tabs,
// bars, semicolons or commas; empty for a line with a digit in it or of
// fewer than two cells.
std::vector<std::string> column_names_line(std::string_view line);

// Whether the text is a table under a line of column names: a first content
// line read as a header, of two cells or more, and every later line (rule
// lines aside) of as many cells. Its one row below is a row all the same.
bool is_table_with_header(std::string_view text);

}  // namespace quorvel::fallback
