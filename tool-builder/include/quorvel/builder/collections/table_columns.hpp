#pragma once
// Sequences that read what a tool's table parts show back out of their
// props: typed pairs, column records and labelled texts, for the model's
// prompts, for the rules that add columns and for comparing a tool before
// and after a change. Each gives one item per call and nothing at the end;
// the collectors named beside them drain them. Name tests are byte for byte.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

using Names = std::span<const std::string>;
// (a table's list key, one of its columns).
using ColumnPair = std::pair<std::string, std::string>;

// What a table part shows: its list key, its props "page" (empty when no
// text) and the texts of its props "columns".
struct GridView {
  std::string list;
  std::string page;
  std::vector<std::string> columns;

  bool operator==(const GridView&) const = default;
};

// The parts of a tool before a change, found by id (the first part with an
// id counts).
class PartsBefore {
 public:
  explicit PartsBefore(std::span<const core::WidgetNode> parts);
  const core::WidgetNode* find(std::string_view id) const;

 private:
  std::unordered_map<std::string_view, const core::WidgetNode*> by_id_;
};

// The row-filter option of each part linked "per_row" to the list `list_key`
// (props "link" {"kind": "per_row", "list": <key>}), passing over the parts
// new_filter_column_option gives nothing for (an empty or taken key).
std::optional<FilterColumnOption> next_row_filter_part_column(std::span<const core::WidgetNode> parts,
                                                              std::string_view list_key, Names taken, Cursor& cursor);
// For each text element: (the name, "date_columns" when it is "date", ends
// with "_date" or begins with "date_", else "").
std::optional<std::pair<std::string, std::string>> next_added_column(const core::json::Value& names, Cursor& cursor);
// For each text element: {name, "number" when among `number_columns`, else "text"}.
std::optional<ColumnSpec> next_column_from_name(const core::json::Value& names, Names number_columns, Cursor& cursor);
// Each text element other than exactly "none".
std::optional<std::string> next_json_string_except_none(const core::json::Value& array, Cursor& cursor);
// The grid view of each "data.grid" part.
std::optional<GridView> next_table_columns(std::span<const core::WidgetNode> parts, Cursor& cursor);
// For each "data.grid" part: its list key and the names of its "columns" in
// neither its "number_columns" nor its "tick_columns".
std::optional<std::pair<std::string, std::vector<std::string>>> next_table_plain_columns(
    std::span<const core::WidgetNode> parts, Cursor& cursor);
// For each name other than `leave_out`: "<name> (date)" for a date column,
// else "<name> (number)" for a number column, else the name.
std::optional<std::string> next_column_with_type_note(Names names, std::string_view leave_out, Names date_columns,
                                                      Names number_columns, Cursor& cursor);
// For each name not in `excluded`: "<name> (<kind>)", the kind the first of
// "money", "number", "tick", "date" whose list holds the name, else "text".
std::optional<std::string> next_column_with_kind(Names names, Names excluded, Names money_columns, Names number_columns,
                                                 Names tick_columns, Names date_columns, Cursor& cursor);

// A table's typed-column lists and worked-out entries, read from its props
// or its list's spec.
struct TableKinds {
  std::vector<std::string> money_columns;
  std::vector<std::string> number_columns;
  std::vector<std::string> date_columns;
  std::vector<std::string> tick_columns;
  std::vector<std::string> photo_columns;
  core::json::Value worked_out;  // the "worked_out" array (null when none)

  static TableKinds of(const core::json::Value& props);
};

// For each name other than `leave_out`, the column record {"holds", "name"}
// and, for a column worked out from two or more figures by "add", "divide",
// "multiply" or "subtract", "worked": {"a", "b", "more", "op", "steps"}.
std::optional<core::json::Value> next_column_record(Names names, std::string_view leave_out, const TableKinds& kinds,
                                                    Cursor& cursor);
// For each "data.grid" part: each of its "date_columns" beginning "last_"
// that the same part (by id) did not have among its "columns" before.
std::optional<ColumnPair> next_new_last_date_column(std::span<const core::WidgetNode> parts, const PartsBefore& before,
                                                    NestedCursor& cursor);
// For each "data.grid" part without a props "only": each of its
// "tick_columns" that the same part did not have among its "tick_columns".
std::optional<ColumnPair> next_new_tick_column(std::span<const core::WidgetNode> parts, const PartsBefore& before,
                                               NestedCursor& cursor);

}  // namespace quorvel::builder
