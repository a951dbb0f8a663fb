#pragma once
// What the row-adding connector ("Your tools", app.mutate_state) knows of the
// person's tools: a tool's tables and the columns of a new row (read afresh
// from its blueprint each time), the number reading it shares with "Only
// if", and what it tells the planner and the model about the tools.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::factory {
class EphemeralFactory;
}

namespace quorvel::connectors {

// One worked-out column: key = left op right.
struct RowFormula {
  std::string key;
  std::string op;
  std::string left_column;
  std::string right_column;

  bool operator==(const RowFormula&) const = default;
};

// The own columns of one table.
struct RowColumns {
  std::vector<std::string> columns;
  std::vector<std::string> number_columns;
  std::vector<RowFormula> worked_out;
  std::vector<std::string> tick_columns;

  bool operator==(const RowColumns&) const = default;
};

// One table of a tool.
struct ToolTable {
  std::string list;
  std::string page;
  // None: the table keeps the expense layout.
  std::optional<RowColumns> columns;
  // The code of the money it counts (its part's "currency"); empty when it
  // names none.
  std::string currency = {};

  bool operator==(const ToolTable&) const = default;
};

// An entry of a table part's props "worked_out" ({"key", "op", "of"}).
std::optional<RowFormula> read_row_formula(const core::json::Value& entry);
// The own columns of one table part; none for fewer than two columns to
// fill or only the expense layout's names. A part that declares no columns
// has those of `rows` (its list's rows) when given: the fields the first
// rows hold, as the table shows them.
std::optional<RowColumns> grid_row_columns(const core::WidgetNode& widget, const core::json::Value* rows = nullptr);
// The own columns of the tool's first table part (its rows read when it
// declares no columns).
std::optional<RowColumns> tool_row_columns(const factory::EphemeralFactory* factory, std::string_view app_id);
// The tool's tables: one per table part with a list of its own.
std::vector<ToolTable> tool_row_tables(const factory::EphemeralFactory* factory, std::string_view app_id);

// Whether a column's name speaks of a date ("date", "due_date", "dueDate",
// "paid_on", "when", "due", "last_updated"): such a column is filled as
// YYYY-MM-DD and is no content of a row on its own. "date" inside a word
// that names none ("candidate", "update") makes no date of it.
bool date_like_column(std::string_view name);

// The first of "expenses", "activities", "records", "items" under which the
// data holds a list; "expenses" when none does.
std::string default_row_list(const core::json::Value& data);
// The first number of the text: its digits with the points and commas among
// them, as the one reader of written values reads a figure ("12,50" is
// 12.5, "1.250,50" 1250.5, "$5,395.50" 5395.5); when that reads none, the
// first "-?[0-9][0-9,]*(?:\.[0-9]+)?" with its commas removed ("version
// 2.0.1" gives 2).
std::optional<double> first_number_in_text(std::string_view text);

// ---- what the planner and the model are told -------------------------------

std::string app_mutate_state_note(const factory::EphemeralFactory* factory);
core::json::Value app_mutate_state_schema(const factory::EphemeralFactory* factory);
core::json::Value app_mutate_state_goal_schema(const factory::EphemeralFactory* factory, std::string_view goal);

// The pieces of the above, for their tests.
struct ToolName {
  std::string app_id;
  std::string title;
};
std::string strip_plural_ending(std::string_view word);
// The one tool the words name best; none on a tie or no match.
std::optional<std::size_t> pick_tool_for_goal(const std::vector<ToolName>& tools, std::string_view text);
std::optional<std::size_t> pick_table_for_goal(const std::vector<ToolTable>& tables, std::string_view text);
std::string describe_table(const ToolTable& table);
core::json::Value row_record_schema(const std::optional<RowColumns>& columns);
core::json::Value table_row_schema(std::string_view app_id, const ToolTable& table);
std::string tool_note_entry(const factory::EphemeralFactory* factory, const ToolName& tool);

}  // namespace quorvel::connectors
