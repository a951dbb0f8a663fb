// The planner of one table's worked-out columns: a pass over the columns in
// order, each worked-out column settled (or left out, or made one the person
// fills in) before the next is looked at, so later columns may use the ones
// planned before them.

#include <algorithm>
#include <string>

#include "formula_kit.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/formulas/worked_out_rules.hpp"
#include "quorvel/builder/phrases/worked_out_words.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::string_view kWorkedOutKind = "worked out";

std::string holds_of(const json::Value& column) {
  const json::Value& holds = json_member(column, "holds");
  return holds.is_string() ? holds.get<std::string>() : std::string("text");
}

// The number and date columns of the table, and the made-up price column a
// remainder needs when no column names money coming in.
WorkedOutTable table_of(std::span<const json::Value> columns, std::span<const std::string> keys) {
  WorkedOutTable table;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string holds = holds_of(columns[i]);
    if (holds == "number" || holds == "money") table.number_columns.push_back(ColumnSpec{keys[i], holds});
    if (holds == "date") table.date_columns.push_back(keys[i]);
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (holds_of(columns[i]) != kWorkedOutKind || !asks_take_home_or_left_over(keys[i])) continue;
    const bool income = std::any_of(table.number_columns.begin(), table.number_columns.end(),
                                    [](const ColumnSpec& c) { return asks_break_even(c.name); });
    if (!income) {
      table.number_columns.push_back(ColumnSpec{"price", "money"});
      table.made_up_price = true;
    }
    break;
  }
  return table;
}

// The row-sum route of a column: its copy gets the kind, and the model's one
// line (or nothing) decides it.
boost::asio::awaitable<void> settle_by_row_sum(ModelAccess& engine, WorkedOutTable& table, std::string_view tool_text,
                                               const json::Value& column, std::string_view key,
                                               std::string_view kind, const SampleValues& sample_row) {
  json::Value copy = column;
  copy["holds"] = std::string(kind);
  auto task = write_row_sum(engine, tool_text, key, table.number_columns, sample_row);
  std::optional<json::Value> recipe = co_await std::move(task);
  take_up_row_sum(table, std::move(copy), key, std::move(recipe));
}

boost::asio::awaitable<void> plan_one_column(ModelAccess& engine, WorkedOutTable& table, std::string_view tool_text,
                                             const json::Value& column, const std::string& key) {
  if (is_summary_key(key)) {
    for (std::string& phrase : summary_phrases_of(key, table.number_columns))
      table.summary_phrases.push_back(std::move(phrase));
    co_return;
  }
  if (key.empty()) co_return;
  // Nothing to work it from: the tool was asked for it all the same.
  if (table.number_columns.empty() && table.date_columns.empty()) {
    end_as_left_out_column(table, key);
    co_return;
  }
  // With no model the ask fails at once and the column stays as it came: the
  // request, which lists every number column, is not made for nothing.
  if (!engine.has_model()) co_return;

  const WorkedOutRequest request =
      build_worked_out_request(tool_text, key, table.number_columns, table.date_columns, table.output);
  auto asks_task = ask_worked_out_column(engine, request, tool_text, key, table);
  std::optional<WorkedOutAsks> asks = co_await std::move(asks_task);
  if (!asks) co_return;

  const WorkedOutReading reading = read_worked_out_answer(asks->chosen, key, tool_text, table.number_columns);
  if (!reading.steps_stand) {
    auto task = settle_by_row_sum(engine, table, tool_text, column, key, row_sum_fallback_kind(key), request.sample_row);
    co_await std::move(task);
    co_return;
  }

  if (asks->settled && !reading.operand_names.empty() && answer_in_a_circle(reading.operand_names, table.output)) {
    trace_build_step("worked_out_in_a_circle", json::Value{{"column", key}, {"answer", asks->chosen}});
    asks->settled = false;
    asks->candidates = {asks->chosen};
  }
  if (!asks->settled) {
    trace_build_step("worked_out_unsure", json::Value{{"column", key}, {"answers", json::Value(asks->candidates)}});
    const std::string_view kind = unsure_column_kind(key);
    if (kind == "date") {
      json::Value copy = column;
      copy["holds"] = "date";
      end_as_fill_in_column(table, std::move(copy), key);
      co_return;
    }
    auto task = settle_by_row_sum(engine, table, tool_text, column, key, kind, request.sample_row);
    co_await std::move(task);
    co_return;
  }

  switch (write_fixed_number_answer(table, reading, tool_text, key, column)) {
    case FixedNumberOutcome::written: co_return;
    case FixedNumberOutcome::left_out: end_as_left_out_column(table, key); co_return;
    case FixedNumberOutcome::passed_on: break;
  }
  WorkedOutSum sum{reading.a, reading.b, reading.op, collect_json_strings(json_member(asks->chosen, "then"))};
  set_worked_out_answer_right(sum, key, table.number_columns);
  write_worked_out_column(table, sum, reading.steps, tool_text, key, column);
}

}  // namespace

boost::asio::awaitable<WorkedOutPlan> plan_worked_out_column(ModelAccess& engine, std::string_view tool_text,
                                                             std::span<const json::Value> columns) {
  // The key of every column, worked out once for the whole build: each
  // column's request and checks look the others up by key, so keying them
  // there again made the planner's cost grow with the cube of the columns.
  const std::vector<std::string> keys = snake_keys_of_names(columns);
  WorkedOutTable table = table_of(columns, keys);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (holds_of(columns[i]) != kWorkedOutKind) {
      table.output.push_back(PlannedColumn{keys[i], columns[i]});
      continue;
    }
    auto task = plan_one_column(engine, table, tool_text, columns[i], keys[i]);
    co_await std::move(task);
  }
  std::vector<json::Value> planned;
  planned.reserve(table.output.size() + 1);
  for (PlannedColumn& written : table.output) planned.push_back(std::move(written.column));
  if (table.made_up_price) {
    const auto at = planned.begin() + (planned.empty() ? 0 : 1);
    planned.insert(at, json::Value{{"holds", "money"}, {"name", "price"}});
  }
  co_return WorkedOutPlan{std::move(planned), std::move(table.summary_phrases), std::move(table.notes)};
}

}  // namespace quorvel::builder
