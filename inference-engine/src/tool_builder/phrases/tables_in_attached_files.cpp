/*
 * Turns the text of an attached file into a table of named, typed columns and rows. The first
 * lines are tested for a steady separator, then the header line gives the names and the data lines
 * give the cells. Each column's kind is judged from its cells, and the number flags that follow
 * from it are passed on for building the rows. Text that does not pass as a table gives no value.
 */
#include "quorvel/builder/phrases/tables_in_attached_files.hpp"

#include <algorithm>
#include <array>

#include "quorvel/builder/collections/line_and_list_piece_collectors.hpp"
#include "quorvel/builder/collections/table_lines_formula_values_action_texts_and_schema_choices.hpp"
#include "quorvel/builder/words/table_lines.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "tool_builder/float_text.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// The order is a priority: detection and the later choice of separator both try tab first and
// comma last.
constexpr std::array<char, 3> kSeparators = {'\t', '|', ','};
constexpr std::size_t kTestLines = 12;
constexpr std::size_t kDataLines = 2000;
constexpr std::size_t kWidestCommaCell = 60;

// Goes by shape only: under 13 bytes, at least four digits and exactly two marks. "2024-03-15"
// passes with eight digits and two dashes; "12/2024" fails with one slash.
bool is_date_like(std::string_view value) {
  if (value.size() >= 13) return false;
  const auto digits = std::count_if(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  const auto marks = std::count_if(value.begin(), value.end(), [](char c) { return c == '-' || c == '/'; });
  return digits >= 4 && marks == 2;
}

// Blank cells and rows too short to reach the column are left out of the vote, and a column with
// no values at all is "text". Numbers need every value to parse, and a single "$" among them makes
// the column "money".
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
  // Dates need four fifths of the values: 4 of 5 gives 20 >= 20 and passes, 3 of 4 gives 15 >= 16
  // and fails.
  return dates * 5 >= values.size() * 4 ? "date" : "text";
}

// Keeps names unique and non-empty, in header order. A blank or "id" header takes its 1-based
// position, such as "column_3", and repeats grow a suffix: three "amount" headers become "amount",
// "amount_2" and "amount_2_2".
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

// A quote only switches the quoted state and is not kept, so with a comma separator `"Oslo,
// Norway",5` gives the cells `Oslo, Norway` and `5`. The state starts afresh with each line.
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
  // Outer pipes produce an empty cell at each end: "| a | b |" splits into four cells and is cut
  // back to "a" and "b". The first erase can leave the list empty, hence the check before back().
  if (separator == '|') {
    if (cells.front().empty()) cells.erase(cells.begin());
    if (!cells.empty() && cells.back().empty()) cells.pop_back();
  }
  return cells;
}

// Leading dollar signs and all commas are dropped before reading, so "$1,200.50" is read as
// "1200.50". A cell with nothing left gives no value rather than zero.
std::optional<double> parse_cell_number(std::string_view cell) {
  std::string_view rest = unicode::trim(cell);
  while (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
  std::string digits;
  for (char c : rest)
    if (c != ',') digits.push_back(c);
  if (digits.empty()) return std::nullopt;
  return detail::read_decimal(digits, false);
}

bool detect_table_delimiter(std::string_view text) {
  const std::vector<std::string_view> lines = collect_nonblank_lines(text, kTestLines);
  if (lines.size() < 2) return false;
  for (const char separator : kSeparators) {
    const std::vector<std::size_t> counts = cell_counts_of_lines(lines, separator);
    if (counts.front() < 2) continue;
    const auto matching = static_cast<std::size_t>(std::count(counts.begin(), counts.end(), counts.front()));
    // At least four fifths of the sampled lines must have as many cells as the first. With 12
    // lines, 10 matching pass (50 against 48) and 9 do not (45).
    if (matching * 5 < lines.size() * 4) continue;
    // Commas are common in ordinary sentences too, so this separator must also pass a limit on
    // cell width.
    if (separator == ',') {
      const std::string_view first = lines.front().substr(0, lines.front().find(','));
      if (widest_trimmed_cell(lines, ',', unicode::trim(first).size()) > kWidestCommaCell) continue;
    }
    return true;
  }
  return false;
}

std::optional<engine::AttachedTable> columns_from_attached_file(std::string_view text) {
  if (!detect_table_delimiter(text)) return std::nullopt;
  const std::vector<std::string_view> lines = collect_table_lines(text);
  if (lines.empty()) return std::nullopt;
  // Detection answers only yes or no, so the separator is looked up here from the header line.
  const auto separator = std::find_if(kSeparators.begin(), kSeparators.end(), [&](char s) {
    return lines.front().find(s) != std::string_view::npos;
  });
  if (separator == kSeparators.end()) return std::nullopt;

  const std::vector<std::string> names = column_names(split_table_line(lines.front(), *separator));
  if (names.size() < 2) return std::nullopt;
  const std::vector<std::vector<std::string>> data = split_table_lines(lines, kDataLines, *separator);
  if (data.empty()) return std::nullopt;

  engine::AttachedTable table;
  std::vector<bool> number_flags;
  for (std::size_t c = 0; c < names.size(); ++c) {
    std::string holds = column_kind(data, c);
    // Must come before the next statement, which moves `holds` away. The flags stay in step with
    // `names` by index.
    number_flags.push_back(holds == "number" || holds == "money");
    table.columns.push_back(json::Value{{"name", shown_with_blanks(names[c])}, {"holds", std::move(holds)}});
  }
  table.rows = collect_attached_rows(data, names, number_flags);
  return table;
}

}  // namespace quorvel::builder
