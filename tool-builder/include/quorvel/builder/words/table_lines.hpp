#pragma once
// The steps the readers of attached and pasted tables share: reading the
// text's lines one at a time, measuring cells for a candidate separator, and
// turning split rows into the row objects a tool stores.
//
// A line ends at "\n" (a "\r" right before it goes with it); a last line
// without a line end counts, and nothing follows a final "\n". Trimming
// removes Unicode white space; widths are UTF-8 bytes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The next line at or after `pos`, trimmed, passing over lines that are
// blank once trimmed; `pos` moves past the line given. None at the end.
std::optional<std::string_view> next_nonblank_line(std::string_view text, std::size_t& pos);

// The same, also passing over lines that hold nothing but " ", "-", ":" and
// "|" (the rule line under a drawn table's header).
std::optional<std::string_view> next_table_line(std::string_view text, std::size_t& pos);

// The greatest of `start_width` and the trimmed byte width of every cell,
// the cells of a line being the pieces between its separators (quotes are
// not honoured; a line without the separator is one cell).
std::size_t widest_trimmed_cell(std::span<const std::string_view> lines, char separator, std::size_t start_width);

// For each line, the number of cells split_table_line gives at `separator`.
std::vector<std::size_t> cell_counts_of_lines(std::span<const std::string_view> lines, char separator);

// The random hexadecimal digits of a row id: eight, so that rows imported
// into one list in two goes do not meet on an id (four gave one clash in
// 65,536 for each pair of rows with the same number).
inline constexpr std::size_t kRowIdHexDigits = 8;

// One row object per row, in order: "id" is "row-{n}-{hhhhhhhh}" with n
// counting from rows_before + 1 and eight hexadecimal digits of a fresh
// random UUID,
// then one value per column name. A number column (its flag set; one flag a
// column) holds the cell as attached_cell_number reads it (0 when it does
// not read, an empty cell too; null when not finite); any other
// column holds the cell's text as it is. Missing cells are empty; cells past
// the last column are not used. A column named "id" replaces the generated id.
// A number cell of an attached table as the one reader of written values
// reads a figure ("$1,234.50", "-$5", "12,50", "1.250,50", "1 200", "$ 5"),
// else with its leading "$" signs skipped as a decimal number when it holds
// no comma ("$$7"; "1e400" as infinity). For a row's value (`for_row`) the
// words for infinity and not-a-number read too (a row holds null for them)
// and a measure gives its figure in the unit it is written in ("5 kg",
// "81,9 kg"; no time). None otherwise.
std::optional<double> attached_cell_number(std::string_view cell, bool for_row);

std::vector<core::json::Value> rows_from_attached_lines(std::span<const std::vector<std::string>> rows,
                                                        std::span<const std::string> column_names,
                                                        const std::vector<bool>& number_flags, std::size_t rows_before);

// The line's cells at `separator`, each trimmed. A double quote switches
// quoting on and off and is dropped; inside quotes the separator is an
// ordinary character. A line always gives at least one cell. For "|" an
// empty first cell is dropped, then an empty last one (so "| a | b |" is a, b).
std::vector<std::string> split_table_line(std::string_view line, char separator);

}  // namespace quorvel::builder
