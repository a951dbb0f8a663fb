#pragma once
// Rows read out of a document's plain text by rule, with no model: item rows
// for invoices, receipts and lists, day rows for a trip plan.

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::engine {

// The rows of the text as a JSON array of objects, in the order of their
// lines; empty when the text has fewer than two content lines. Item rows
// carry "vendor", "category", "amount", "notes", "status" "Imported" and one
// key per header column; day rows carry "day_num", "lat", "lng", "tz",
// "status" "Scheduled" and the rest of a trip day. Every row id ends in 16
// random hex digits, so ids from repeated imports do not repeat. Reads the
// clock (today's UTC date) and the random source; never fails.
core::json::Value import_document_by_rule(std::string_view text);

// The column names of the text's header line, as import_document_by_rule
// gives each of its item rows a key of each; empty without one.
std::vector<std::string> document_header_names(std::string_view text);

// Whether the text is a table under a line of column names: a first content
// line read as a header, of two cells or more, and every later line (rule
// lines aside) of as many cells. Its one row below is a row all the same.
bool is_table_with_header(std::string_view text);

}  // namespace quorvel::engine
