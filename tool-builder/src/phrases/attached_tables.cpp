#include "quorvel/builder/phrases/attached_tables.hpp"

#include <algorithm>
#include <array>

#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/builder/collections/routine_lists.hpp"
#include "quorvel/builder/words/table_lines.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::array<char, 3> kSeparators = {'\t', '|', ','};
constexpr std::size_t kTestLines = 12;
constexpr std::size_t kWidestCommaCell = 60;

// A line is read to this many bytes and a table to this many columns; what
// lies beyond is left out, so one enormous line or header costs no more than
// a table of this size.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
constexpr std::size_t kMaxColumns = 256;

std::string_view capped(std::string_view line) {
  if (line.size() <= kMaxLineBytes) return line;
  std::size_t end = kMaxLineBytes;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

std::vector<std::string_view> capped_lines(std::vector<std::string_view> lines) {
  for (std::string_view& line : lines) line = capped(line);
  return lines;
}

// The first separator, in the order tab, "|", ",", with which the text's
// first lines read as a table.
std::optional<char> detected_separator(std::string_view text) {
  const std::vector<std::string_view> lines = capped_lines(collect_nonblank_lines(text, kTestLines));
  if (lines.size() < 2) return std::nullopt;
  for (const char separator : kSeparators) {
    const std::vector<std::size_t> counts = cell_counts_of_lines(lines, separator);
    if (counts.front() < 2) continue;
    const auto matching = static_cast<std::size_t>(std::count(counts.begin(), counts.end(), counts.front()));
    if (matching * 5 < lines.size() * 4) continue;
    if (separator == ',' && widest_trimmed_cell(lines, ',', 0) > kWidestCommaCell) continue;
    return separator;
  }
  return std::nullopt;
}

bool is_date_like(std::string_view value) {
  if (value.size() >= 13) return false;
  const auto digits = std::count_if(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  const auto marks = std::count_if(value.begin(), value.end(), [](char c) { return c == '-' || c == '/'; });
  return digits >= 4 && marks == 2;
}

std::string column_kind(const std::vector<std::vector<std::string>>& data, std::size_t column) {
  std::vector<std::string_view> values;
  for (const auto& cells : data)
    if (column < cells.size() && !cells[column].empty()) values.push_back(cells[column]);
  if (values.empty()) return "text";
  const bool all_numbers =
      std::all_of(values.begin(), values.end(), [](std::string_view v) { return parse_cell_number(v).has_value(); });
  if (all_numbers) {
    const bool money = std::any_of(values.begin(), values.end(),
                                   [](std::string_view v) { return v.find('$') != std::string_view::npos; });
    return money ? "money" : "number";
  }
  const auto dates = static_cast<std::size_t>(std::count_if(values.begin(), values.end(), is_date_like));
  return dates * 5 >= values.size() * 4 ? "date" : "text";
}

std::vector<std::string> column_names(const std::vector<std::string>& header) {
  std::vector<std::string> names;
  names.reserve(header.size());
  for (const std::string& cell : header) {
    std::string name = library::snake_key(cell);
    if (name.empty() || name == "id") name = "column_" + std::to_string(names.size() + 1);
    while (std::find(names.begin(), names.end(), name) != names.end()) name += "_2";
    names.push_back(std::move(name));
  }
  return names;
}

std::string shown_with_blanks(std::string name) {
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

}  // namespace

std::optional<double> parse_cell_number(std::string_view cell) {
  return attached_cell_number(cell, false);
}

bool detect_table_delimiter(std::string_view text) {
  return detected_separator(text).has_value();
}

std::optional<FileTable> columns_from_attached_file(std::string_view text) {
  // The reading splits with the separator the test accepted, not merely the
  // first one that stands in the header.
  const auto separator = detected_separator(text);
  if (!separator) return std::nullopt;
  const std::vector<std::string_view> lines = capped_lines(collect_table_lines(text));
  if (lines.empty()) return std::nullopt;

  std::vector<std::string> header = split_table_line(lines.front(), *separator);
  const std::size_t columns_left_out = header.size() > kMaxColumns ? header.size() - kMaxColumns : 0;
  if (header.size() > kMaxColumns) header.resize(kMaxColumns);
  const std::vector<std::string> names = column_names(header);
  if (names.size() < 2) return std::nullopt;
  // Every row of the file is read: rows left out would be lost to the tool
  // while its note counts only those put in.
  const std::vector<std::vector<std::string>> data = split_table_lines(lines, lines.size(), *separator);
  if (data.empty()) return std::nullopt;

  FileTable table;
  table.columns_left_out = columns_left_out;
  std::vector<bool> number_flags;
  for (std::size_t c = 0; c < names.size(); ++c) {
    std::string holds = column_kind(data, c);
    number_flags.push_back(holds == "number" || holds == "money");
    table.columns.push_back(json::Value{{"name", shown_with_blanks(names[c])}, {"holds", std::move(holds)}});
  }
  table.rows = collect_attached_rows(data, names, number_flags);
  // A number cell left blank stays without a value rather than reading 0,
  // so it counts in no total or average.
  for (std::size_t r = 0; r < data.size(); ++r)
    for (std::size_t c = 0; c < names.size(); ++c)
      if (number_flags[c] && (c >= data[r].size() || data[r][c].empty())) table.rows[r][names[c]] = nullptr;
  return table;
}

}  // namespace quorvel::builder
