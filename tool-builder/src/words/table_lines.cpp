/*
 * Reads pasted table text line by line, cuts lines into cells and turns cells into JSON rows. The
 * line readers share a cursor: the caller passes the same `pos` again and again, and it moves past
 * skipped lines as well as the one returned. Line counts rest on the same splitter that makes the
 * cells, so they agree with the cells a row gets. Building rows is the last step, where columns
 * flagged as numbers go through the number reader and the others stay text.
 */
#include "quorvel/builder/words/table_lines.hpp"

#include <algorithm>
#include <cmath>

#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"
#include "quorvel/core/written.hpp"
#include "float_text.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// The raw line at `pos` (without its line end); `pos` moves past it. None at
// the end of the text.
std::optional<std::string_view> next_raw_line(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  // A carriage return goes only when a newline followed it; one that ends the text stays for the
  // callers' trim.
  if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// True for Markdown rules such as "|:---|---:|", and also for a row of blank cells such as "| |
// |". An empty line passes too.
bool is_rule_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '-' || c == ':' || c == '|'; });
}

}  // namespace

// The result is a view into `text`, so the text must outlive it.
std::optional<std::string_view> next_nonblank_line(std::string_view text, std::size_t& pos) {
  while (auto line = next_raw_line(text, pos)) {
    const std::string_view trimmed = unicode::trim(*line);
    if (!trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

std::optional<std::string_view> next_table_line(std::string_view text, std::size_t& pos) {
  while (auto line = next_raw_line(text, pos)) {
    const std::string_view trimmed = unicode::trim(*line);
    if (!trimmed.empty() && !is_rule_line(trimmed)) return trimmed;
  }
  return std::nullopt;
}

// Widths are in bytes, not characters, and `start_width` is the least result. Quotes do not shield
// a separator here: "ab | cde" cut at "|" gives widths 2 and 3, so 3.
std::size_t widest_trimmed_cell(std::span<const std::string_view> lines, char separator, std::size_t start_width) {
  std::size_t widest = start_width;
  for (std::string_view line : lines) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = line.find(separator, start);
      const std::string_view cell =
          line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      widest = std::max(widest, unicode::trim(cell).size());
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  return widest;
}

std::vector<std::size_t> cell_counts_of_lines(std::span<const std::string_view> lines, char separator) {
  std::vector<std::size_t> counts;
  counts.reserve(lines.size());
  for (std::string_view line : lines) counts.push_back(split_table_line(line, separator).size());
  return counts;
}

// Tries the strictest reading first: the whole cell as a number, then the cell without leading "$"
// signs if no comma is left, then, for rows only, a measure. Durations give none, so a time is not
// stored as a bare number.
std::optional<double> attached_cell_number(std::string_view cell, bool for_row) {
  const std::string_view text = unicode::trim(cell);
  if (const auto value = core::written::number_cell(text)) return value;
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
  if (!rest.empty() && rest.find(',') == std::string_view::npos)
    if (const auto value = detail::read_decimal(rest, for_row)) return value;
  if (!for_row) return std::nullopt;
  const auto measure = core::written::measure_cell(text);
  if (!measure || measure->kind == core::written::Quantity::Duration) return std::nullopt;
  return measure->value;
}

std::vector<json::Value> rows_from_attached_lines(std::span<const std::vector<std::string>> rows,
                                                  std::span<const std::string> column_names,
                                                  const std::vector<bool>& number_flags, std::size_t rows_before) {
  std::vector<json::Value> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    json::Value row = json::Value::object();
    // Ids go on counting from the rows already there: with `rows_before` 20 the first new row
    // starts "row-21-". The random digits keep ids apart when two batches start at the same count.
    row["id"] =
        "row-" + std::to_string(rows_before + i + 1) + "-" + core::new_uuid_v4_simple().substr(0, kRowIdHexDigits);
    for (std::size_t l = 0; l < column_names.size(); ++l) {
      // A row shorter than the header is filled with empty cells; cells beyond the last column
      // name are dropped.
      const std::string cell = l < rows[i].size() ? rows[i][l] : std::string();
      const bool number = l < number_flags.size() && number_flags[l];
      if (!number) {
        row[column_names[l]] = cell;
        continue;
      }
      // An unreadable cell becomes 0, while infinity or NaN becomes null, because JSON has no
      // number for either.
      const double value = attached_cell_number(cell, true).value_or(0.0);
      if (std::isfinite(value))
        row[column_names[l]] = value;
      else
        row[column_names[l]] = nullptr;
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Quotes switch splitting off and on and are themselves dropped, so a,"b,c",d gives three cells:
// a, then b,c, then d. An unclosed quote takes the rest of the line into one cell.
std::vector<std::string> split_table_line(std::string_view line, char separator) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      cells.emplace_back(unicode::trim(cell));
      cell.clear();
    } else {
      cell.push_back(c);
    }
  }
  cells.emplace_back(unicode::trim(cell));
  // Outer pipes leave an empty cell at each end: "| a | b |" first splits into four cells and ends
  // with two. One cell at most goes from each end, so further empty cells keep their columns in
  // place.
  if (separator == '|') {
    if (cells.front().empty()) cells.erase(cells.begin());
    if (!cells.empty() && cells.back().empty()) cells.pop_back();
  }
  return cells;
}

}  // namespace quorvel::builder
