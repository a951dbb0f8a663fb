#pragma once
// Worked-out columns: a table column whose value in each row is worked out
// from other columns of that row (hours times rate, the days left until a
// due date, a running balance).
//
// The planner takes one table's columns and settles every column that holds
// "worked out": it asks the model up to three times for a recipe, checks the
// chosen answer against the table and the person's own words, sets it right
// by word rules and stores it as the column's "worked" record; when it cannot
// settle one it asks for the sum on one line, and failing that the column
// becomes one the person fills in. Without a model every ask fails at once:
// the worked-out columns are left out quietly and the rest stay as they are.
//
// The record has three JSON forms: the stored entry in a table part's props
// "worked_out" ({"key", "op", "of", "steps"?}), the planned recipe under a
// column's "worked" ({"a", "b", "more", "op", "steps"}) and the model's answer
// ({"a", "b", "op", "then", "with_number", "steps"}).

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

class ModelAccess;

// Made-up values of a table's number columns, (column key, value), on which
// two recipes are compared.
using SampleValues = std::vector<std::pair<std::string, double>>;

// The operand choice that stands for the answer's fixed number.
inline constexpr std::string_view kFixedNumberChoice = "a fixed number";

// What may follow the first two operands.
inline constexpr std::array<std::string_view, 6> kWorkedOutStepKinds{"multiply", "divide",   "add",
                                                                     "subtract", "round_up", "round"};
// The operations offered for every table, then those offered with a date column.
inline constexpr std::array<std::string_view, 6> kWorkedOutNumberOps{"multiply", "add",           "subtract",
                                                                     "divide",   "running_total", "running_balance"};
inline constexpr std::array<std::string_view, 5> kWorkedOutDateOps{"days_between", "date_plus_days",
                                                                   "days_until_yearly", "next_yearly", "years_between"};

// The note of a worked-out column that ends as one the person fills in; {}
// is the column key with blanks for "_".
inline constexpr std::string_view kFillInColumnNote =
    "Quorvel could not tell how to work out \u201c{}\u201d from the other columns, so it is a column you fill in.";
// The note of a worked-out column the tool was asked for and does not have:
// nothing the table keeps works it out. A figure made of it would add up
// another column under its words.
inline constexpr std::string_view kLeftOutColumnNote =
    "Quorvel could not tell how to work out \u201c{}\u201d from the other columns, so it is not in the table.";

// A column the planner has written for the table so far, with its key (the
// snake_key of its name). The key is worked out once, when the column is
// written: every later column's request and checks look columns up by it.
struct PlannedColumn {
  std::string key;
  core::json::Value column;
};

// ---- the request (one worked-out column) -------------------------------------

struct WorkedOutRequest {
  std::vector<std::string> operand_choices;
  std::vector<std::string> operation_choices;
  std::vector<std::string> step_operand_choices;
  std::vector<std::string> extra_operand_choices;
  SampleValues sample_row;
  core::json::Value schema;
  std::string user_text;
};

// The system prompt of every "worked_out_column" ask.
std::string_view worked_out_column_prompt();

// The choice lists, the sample row (a planned column's value from its
// recipe where it can be worked out, else (i + 1) x 2.37 + 3), the schema and
// the first user text for the column `column_key`. `output` is what the
// planner has written for the table so far.
WorkedOutRequest build_worked_out_request(std::string_view tool_text, std::string_view column_key,
                                          std::span<const ColumnSpec> number_columns,
                                          std::span<const std::string> date_columns,
                                          std::span<const PlannedColumn> output);

// ---- the record's forms --------------------------------------------------------

// The stored entry of a column from its recipe: {"key", "op", "of": a, b and
// "more", "steps" only when there are some}.
core::json::Value worked_record_to_entry(std::string_view key, const core::json::Value& record);
// The recipe of a stored entry of add, subtract, multiply or divide with at
// least two operands; none for any other entry.
std::optional<core::json::Value> worked_entry_to_record(const core::json::Value& entry);
// A recipe in the model's answer form, to work it out on sample values: a
// number operand becomes "a fixed number" with its value as "with_number".
core::json::Value worked_record_to_answer(const core::json::Value& record);

// The checks of a model's recipe, under the names the planner's steps use;
// each is the phrase layer's reader of the same answer.
// The value the answer works out on the sample values, or none.
std::optional<double> evaluate_worked_out_answer(const core::json::Value& answer,
                                                 std::span<const std::pair<std::string, double>> samples);
// Whether two answers describe the same recipe.
bool same_worked_out_answer(const core::json::Value& first, const core::json::Value& second);
// The answer without multiplications by money columns where the column
// worked out is no money itself.
core::json::Value drop_money_multiplications(const core::json::Value& answer, std::string_view name,
                                             std::span<const ColumnSpec> columns);

// ---- the row sum written on one line -------------------------------------------

// The system prompt of every "sum_on_one_line" ask.
std::string_view row_sum_prompt();

// Up to three asks for the column's sum on one line over the other number
// columns; a line is kept only when two lines agree on the sample row and
// every number in it is given by the tool's words or well known. The kept
// line's recipe, or none (also at once when a request fails).
boost::asio::awaitable<std::optional<core::json::Value>> write_row_sum(ModelAccess& engine, std::string_view tool_text,
                                                                       std::string_view column_key,
                                                                       std::span<const ColumnSpec> number_columns,
                                                                       std::span<const std::pair<std::string, double>>
                                                                           sample_row);

// ---- the planner -----------------------------------------------------------------

struct WorkedOutPlan {
  std::vector<core::json::Value> columns;
  std::vector<std::string> summary_phrases;
  std::vector<std::string> notes;
};

// The table's columns with every column that holds exactly "worked out"
// given a recipe under "worked", made a column the person fills in (with a
// note), or left out; totals and averages asked for by a column's name come
// back as summary phrases. Never fails.
boost::asio::awaitable<WorkedOutPlan> plan_worked_out_column(ModelAccess& engine, std::string_view tool_text,
                                                             std::span<const core::json::Value> columns);

}  // namespace quorvel::builder
