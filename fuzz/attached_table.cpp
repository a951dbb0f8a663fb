// The table reader for attached files: whether a text reads as a table, its
// cells and numbers, and the columns and rows read from it. Nothing fails;
// what is read from a UTF-8 text is UTF-8, every row is an object that can be
// written (a cell too large for a number is written as null), and no more
// rows are read than the text has lines under its head.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/builder/phrases/attached_tables.hpp"
#include "quorvel/builder/words/table_lines.hpp"
#include "quorvel/core/json.hpp"

namespace builder = quorvel::builder;
namespace json = quorvel::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = json::is_valid_utf8(text);
  (void)builder::detect_table_delimiter(text);

  const std::string_view first_line = text.substr(0, text.find('\n'));
  for (const char separator : {'\t', '|', ','}) {
    const auto cells = builder::split_table_line(first_line, separator);
    FUZZ_CHECK(!cells.empty() || separator == '|', text);
    for (const std::string& cell : cells) {
      if (utf8) FUZZ_CHECK(json::is_valid_utf8(cell), text);
      // A number too large to hold reads as an infinity (and is kept as
      // null, as the page has it), never as no number at all.
      const auto number = builder::parse_cell_number(cell);
      if (number) FUZZ_CHECK(!std::isnan(*number), cell);
    }
  }

  const auto table = builder::columns_from_attached_file(text);
  if (!table) return 0;
  // A row for each line under the head at most.
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  FUZZ_CHECK(table->columns.size() >= 2 && !table->rows.empty() && table->rows.size() < lines, text);
  for (const json::Value& column : table->columns) FUZZ_CHECK(column.is_object(), text);
  for (const json::Value& row : table->rows) FUZZ_CHECK(row.is_object(), text);
  if (utf8) {
    json::Value all = json::Value::object();
    all["columns"] = table->columns;
    all["rows"] = table->rows;
    FUZZ_CHECK(json::to_text(all).has_value(), text);
  }
  return 0;
}
