#pragma once
// Tables in attached files: whether a file's text reads as a delimited table
// (tab, "|" or ",", tried in that order), and reading it into named,
// kind-guessed columns and row objects. Pure functions of their text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/phrases/file_table.hpp"

namespace quorvel::builder {

// The cell as the one reader of written values reads a figure in no
// currency or in dollars ("$1,200.50" is 1200.5, "-$5" -5, "12,50" 12.5),
// else with its leading "$" signs skipped as a decimal number when it holds
// no comma; none otherwise ("12%", "5 kg" and "" are none).
std::optional<double> parse_cell_number(std::string_view cell);

// Whether the text's first 12 non-blank lines (at least two) read as a table
// with one of the separators: the first line has at least two cells and at
// least 80% of the lines have as many; a comma table is refused when a piece
// between commas is longer than 60 bytes (prose, not a table).
bool detect_table_delimiter(std::string_view text);

// The table's columns ({"name", "holds"}: the header cell as a snake key
// shown with blanks, holds "text", "number", "money" or "date") and one row
// object per data line (at most 2000, and at most 256 columns; the table
// counts the lines and columns it left out), or none when the text reads as
// no table of at least two columns and one data line. The table is not yet
// marked as one whose rows are loaded.
std::optional<FileTable> columns_from_attached_file(std::string_view text);

}  // namespace quorvel::builder
