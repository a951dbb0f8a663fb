#pragma once
// The records the tool builder holds while it builds, wires or changes a
// tool: a column as a name and a kind, a list of the tool (one for each table
// part) and one planned page of a new tool.

#include <string>
#include <utility>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// A list's column: its snake-key name and the kind of values it holds
// ("text", "number", "money", "date", "tick", "photo", ...).
struct ColumnSpec {
  std::string name;
  std::string holds;

  bool operator==(const ColumnSpec&) const = default;
};

// One list of the tool as the builder holds it. `spec` is the table part's
// props: "date_columns", "number_columns", "money_columns", "tick_columns" and
// "photo_columns" name columns of each kind, "worked_out" holds the
// worked-out columns ({"key", "op", "of", "steps"}).
struct BuilderList {
  std::string part_id;  // the table part ("data.grid") that shows the list
  std::string key;      // what parts' binding_key and props "list" hold
  std::string page;     // the page that table part sits on
  std::string title;
  std::vector<std::string> columns;  // column names, in column order
  std::string column_labels;         // "<column> (date)", ... joined with ", "
  core::json::Value spec = core::json::Value::object();
};

// A list prepared for title matching: its key, a copy of its column names
// and a copy of its spec with the list's title under "__title".
struct CandidateList {
  std::string key;
  std::vector<std::string> columns;
  core::json::Value spec;
};

// Another list of the tool as (its key, its first column name).
using ListFirstColumn = std::pair<std::string, std::string>;

// One part chosen for a planned page: its kind (a part id), title, what a
// single figure shows ("none" for other parts) and the column it works on.
struct PlannedPart {
  std::string kind;
  std::string title;
  std::string shows = "none";
  std::string of;
};

// One planned page of a new tool.
struct PagePlan {
  std::string title;
  std::vector<PlannedPart> items;
};

}  // namespace quorvel::builder
