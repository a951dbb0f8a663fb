/*
 * Works out which rows of a table should show from what the user asked. The model is given the
 * table's columns, together with parts that keep something apart for each row, and answers with
 * one test or two, or with all rows. A test on a kept part is turned directly into an empty or
 * filled filter on that part. A test on an ordinary column goes through the row condition check
 * before it becomes the filter, and a second test is attached under "also". The outcome sets a
 * request for all rows apart from an answer that could not be used.
 */
#include "quorvel/builder/decisions/row_filter.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "decision_kit.hpp"
#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/collections/column_labels.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/recipes/row_conditions.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::size_t kFilterRequestChars = 300;
constexpr std::uint32_t kFilterTokens = 90;

// The words allowed for both "when" and "and_when". The prompt explains each one, so a word added
// here needs its meaning there as well.
constexpr auto kFilterTests = std::to_array<std::string_view>(
    {"ticked", "not_ticked", "equals", "not_equals", "contains", "empty", "filled", "past", "older_than", "ahead",
     "soon", "today", "this_week", "this_month", "this_year", "below", "above"});

// The examples always give all seven keys, as only_rows_schema requires. An answer with a single
// test fills the second with "none", "empty" and "", and these fillers must stay valid in the
// schema's enums.
constexpr std::string_view kOnlyRowsPrompt =
    "A table in a tool in Quorvel, a desktop app, can show all its rows, or only the rows that meet one test on "
    "one column; the other rows are kept but not shown. You get what the user asked for and the table's COLUMNS "
    "with what each holds. Reply with JSON only.\n"
    "\n"
    "\"all_rows\": true when the table should show every row (the user asks to see everything again, or what they "
    "ask is not about which rows show). false when only some rows should show.\n"
    "When all_rows is false, the test the rows that SHOW must meet:\n"
    "- \"column\": the column the test looks at.\n"
    "- \"when\": \"ticked\" (a tick column is ticked), \"not_ticked\" (a tick column is not ticked), \"equals\" "
    "(the column says exactly a word), \"not_equals\" (the column says anything but that word), \"contains\" (the "
    "column has a word somewhere in it), \"empty\" (nothing in the column), \"filled\" (something in the column), "
    "\"past\" (a date before today), \"older_than\" (a date more than some days ago: not checked in three weeks, a "
    "week old), \"ahead\" (a date after today), \"soon\" (a date within the next days), \"today\" (the date is "
    "today; it also fits a column that holds days of the week, such as Monday or Tue/Thu: the rows for the day it "
    "is today), \"this_week\" (a date in this week), \"this_month\" (a date in this month; it also fits a column "
    "that holds months, such as March or Mar-May: the rows for the month it is), \"this_year\" (a date in this "
    "year), \"below\" (a number below a limit), \"above\" (a number above a limit).\n"
    "- \"value\": the word for equals, not_equals and contains; the limit for below and above; for soon and "
    "older_than the number of days (a week is 7, three weeks 21, a month 30); otherwise \"\".\n"
    "- \"and_column\", \"and_when\" and \"and_value\": a SECOND test the same rows must also meet, only when the "
    "user asks for two things at once (a week old AND still not answered). Otherwise \"none\", \"empty\" and "
    "\"\".\n"
    "When all_rows is true: \"column\" is \"none\", \"when\" is \"empty\" and \"value\" is \"\".\n"
    "\n"
    "Examples. A column marked \"kept for each row\" is not typed in the table: it is something kept apart for "
    "each row (its story, its photos, its recording). The only tests on it are \"empty\" (nothing kept yet) and "
    "\"filled\".\n"
    "\n"
    "The user asks: Show me the ones that have no write-up yet\n"
    "COLUMNS: object (text), donor (text), year (number), write_up (kept for each row)\n"
    "{\"all_rows\":false,\"and_column\":\"none\",\"and_value\":\"\",\"and_when\":\"empty\",\"column\":\"write_up\","
    "\"value\":\"\",\"when\":\"empty\"}\n"
    "\n"
    "The user asks: hide the done ones\n"
    "COLUMNS: job (text), customer (text), done (tick)\n"
    "{\"all_rows\":false,\"and_column\":\"none\",\"and_value\":\"\",\"and_when\":\"empty\",\"column\":\"done\",\"va"
    "lue\":\"\",\"when\":\"not_ticked\"}\n"
    "\n"
    "The user asks: only show this month's entries\n"
    "COLUMNS: date (date), what (text), amount (money)\n"
    "{\"all_rows\":false,\"and_column\":\"none\",\"and_value\":\"\",\"and_when\":\"empty\",\"column\":\"date\",\"va"
    "lue\":\"\",\"when\":\"this_month\"}\n"
    "\n"
    "The user asks: show all of them again\n"
    "COLUMNS: job (text), customer (text), done (tick)\n"
    "{\"all_rows\":true,\"and_column\":\"none\",\"and_value\":\"\",\"and_when\":\"empty\",\"column\":\"none\",\"val"
    "ue\":\"\",\"when\":\"empty\"}\n"
    "\n"
    "The user asks: show me the machines I have not checked in three weeks\n"
    "COLUMNS: machine (text), site (text), last_checked (date)\n"
    "{\"all_rows\":false,\"and_column\":\"none\",\"and_value\":\"\",\"and_when\":\"empty\",\"column\":\"last_checke"
    "d\",\"value\":\"21\",\"when\":\"older_than\"}\n"
    "\n"
    "The user asks: just the enquiries more than a week old that I have not answered\n"
    "COLUMNS: who (text), asked_on (date), about (text), answered (tick)\n"
    "{\"all_rows\":false,\"and_column\":\"answered\",\"and_value\":\"\",\"and_when\":\"not_ticked\",\"column\":\"as"
    "ked_on\",\"value\":\"7\",\"when\":\"older_than\"}\n"
    "\n"
    "The user asks: everyone who is not a life member\n"
    "COLUMNS: name (text), kind (text), paid (tick)\n"
    "{\"all_rows\":false,\"and_column\":\"none\",\"and_value\":\"\",\"and_when\":\"empty\",\"column\":\"kind\",\"va"
    "lue\":\"life\",\"when\":\"not_equals\"}\n"
    "\n"
    "The user asks: just the ones still waiting on parts\n"
    "COLUMNS: job (text), status (text), booked (date)\n"
    "{\"all_rows\":false,\"and_column\":\"none\",\"and_value\":\"\",\"and_when\":\"empty\",\"column\":\"status\",\""
    "value\":\"waiting on parts\",\"when\":\"equals\"}\n"
    "\n"
    "The user asks: show only the shops open on a Sunday\n"
    "COLUMNS: shop (text), address (text), open_days (text)\n"
    "{\"all_rows\":false,\"and_column\":\"none\",\"and_value\":\"\",\"and_when\":\"empty\",\"column\":\"open_days\""
    ",\"value\":\"sun\",\"when\":\"contains\"}\n"
    "\n"
    "The user asks: show only the ones ticked as hard\n"
    "COLUMNS: question (text), answer (text), hard (tick)\n"
    "{\"all_rows\":false,\"and_column\":\"none\",\"and_value\":\"\",\"and_when\":\"empty\",\"column\":\"hard\",\"va"
    "lue\":\"\",\"when\":\"ticked\"}";

// A part that keeps something apart for each row of the table's list.
struct KeptColumn {
  // The name the model sees and answers with, made from the part's title.
  std::string key;
  // What the finished filter refers to, so the filter does not depend on the wording of the title.
  std::string part_id;
  std::string title;
};

// Finds the parts tied to this table's list: their link must be of kind "per_row" and name the
// table's binding key. A part with a missing or wrongly typed link member is passed over.
std::vector<KeptColumn> kept_columns(std::span<const core::WidgetNode> parts, const core::WidgetNode& table,
                                     std::span<const std::string> columns) {
  std::vector<KeptColumn> kept;
  for (const core::WidgetNode& part : parts) {
    if (!part.props.is_object()) continue;
    const auto link = part.props.find("link");
    if (link == part.props.end() || !link->is_object()) continue;
    const auto kind = link->find("kind");
    const auto list = link->find("list");
    if (kind == link->end() || !kind->is_string() || kind->get_ref<const std::string&>() != "per_row") continue;
    if (list == link->end() || !list->is_string() || list->get_ref<const std::string&>() != table.binding_key) continue;
    std::string key = library::snake_key(part.title);
    // A title that gives no key cannot be offered. One whose key equals a real column is left out
    // as well, because the answer could not tell the two apart; the real column wins.
    if (key.empty() || std::find(columns.begin(), columns.end(), key) != columns.end()) continue;
    kept.push_back({std::move(key), part.id, part.title});
  }
  return kept;
}

// Both column members share one set of choices and both tests share another, so the model can name
// nothing outside the lists. Every key is required, which is why "none" has to be among the
// choices.
json::Value only_rows_schema(std::span<const std::string> choices) {
  const std::vector<std::string> tests(kFilterTests.begin(), kFilterTests.end());
  json::Value properties = json::Value::object();
  properties["all_rows"] = json::Value::object({{"type", "boolean"}});
  properties["and_column"] = enum_schema(choices);
  properties["and_value"] = string_schema();
  properties["and_when"] = enum_schema(tests);
  properties["column"] = enum_schema(choices);
  properties["value"] = string_schema();
  properties["when"] = enum_schema(tests);
  return object_schema(std::move(properties),
                       {"all_rows", "and_column", "and_value", "and_when", "column", "value", "when"});
}

// {"column", "when", "value"} copied from a checked test (null for a key it lacks).
json::Value plain_test(const json::Value& checked) {
  // Copying just these three leaves out the other members of a checked condition, such as the tone
  // and label that plan_row_filter puts in for the check.
  json::Value test = json::Value::object();
  for (const char* key : {"column", "when", "value"}) {
    const auto it = checked.find(key);
    test[key] = it != checked.end() ? *it : json::Value();
  }
  return test;
}

}  // namespace

std::string_view only_rows_prompt() {
  return kOnlyRowsPrompt;
}

// g++ 12 miscompiles some co_await shapes, so every awaited task is a local.
boost::asio::awaitable<RowFilterOutcome> plan_row_filter(std::string_view request,
                                                         std::span<const core::WidgetNode> parts, ModelAccess& engine,
                                                         const core::WidgetNode& table) {
  const auto texts = [&](std::string_view key) { return collect_json_strings_flat(table.props, key); };
  const std::vector<std::string> columns = texts("columns");
  // A table with fewer than two columns is not filtered: the default outcome goes back before the
  // model is asked.
  if (columns.size() < 2) co_return RowFilterOutcome{};
  const std::vector<std::string> numbers = texts("number_columns");
  const std::vector<std::string> ticks = texts("tick_columns");
  const std::vector<std::string> dates = filter_date_columns_for_filter(columns, table, numbers);
  // Needs the real columns first, since a kept part whose key clashes with one of them is dropped.
  const std::vector<KeptColumn> kept = kept_columns(parts, table, columns);

  std::string described;
  for (const std::string& label : collect_column_kinds_for_filter(columns, numbers, ticks, dates))
    described += (described.empty() ? "" : ", ") + label;
  // The table has at least two columns by now, so text already stands before the comma. The note
  // in brackets is the same one the prompt explains to the model.
  for (const KeptColumn& column : kept) described += ", " + column.key + " (kept for each row)";
  std::vector<std::string> choices = columns;
  for (const KeptColumn& column : kept) choices.push_back(column.key);
  // Offered for answers that have no column to name: all rows, or no second test.
  choices.emplace_back("none");

  const json::Value schema = only_rows_schema(choices);
  const std::string user_text =
      "The user asks: " + clip_chars(request, kFilterRequestChars) + "\nCOLUMNS: " + described;
  const ModelJsonRequest task_request{engine, kOnlyRowsPrompt, user_text, "only_rows", schema, kFilterTokens};
  auto task = ask_model_json(task_request);
  const core::Result<json::Value> answer = co_await std::move(task);
  // A failed request gives the default outcome, not AllRows, so a caller can tell "no answer" from
  // "show everything".
  if (!answer) co_return RowFilterOutcome{};

  const json::Value* all_rows = answer_member(answer, schema, "all_rows");
  // An answer without a usable "all_rows" is taken as a wish for every row, so no rows are hidden
  // on a doubtful answer.
  if (all_rows == nullptr || all_rows->get<bool>()) co_return RowFilterOutcome{RowFilterOutcome::Kind::AllRows, {}};
  const std::string asked = clip_chars(request, decision_kit::kTracedRequestChars);

  const std::optional<std::string> column = answer_text(answer, schema, "column");
  // The column is an optional string: when it is missing it equals no key, and the search ends
  // without a match.
  const auto kept_column = std::find_if(kept.begin(), kept.end(), [&](const KeptColumn& k) { return column == k.key; });
  if (kept_column != kept.end()) {
    const std::string when = answer_text(answer, schema, "when").value_or("");
    std::string test;
    // Something kept apart is either there or not, so the tick tests are read in that sense:
    // "not_ticked" becomes "empty" and "ticked" becomes "filled".
    if (when == "empty" || when == "not_ticked") test = "empty";
    if (when == "filled" || when == "ticked") test = "filled";
    // Any other test, such as "equals" or "past", has no meaning for a kept part, so the table
    // shows all its rows. This path returns without reading a second test.
    if (test.empty()) co_return RowFilterOutcome{RowFilterOutcome::Kind::AllRows, {}};
    trace_build_step(
        "only_rows",
        json::Value::object(
            {{"table", table.title}, {"asked", asked}, {"kept_for_each_row", kept_column->title}, {"when", test}}));
    // The @ marks a part's id in place of a column: a part with the id "p7" gives "@p7". The title
    // goes along as "column_name", since the id says nothing to a person.
    json::Value filter = json::Value::object(
        {{"column", "@" + kept_column->part_id}, {"when", test}, {"value", ""}, {"column_name", kept_column->title}});
    co_return RowFilterOutcome{RowFilterOutcome::Kind::Filter, std::move(filter)};
  }

  // Puts one test of the answer into the form of a row condition and has it checked. The tone and
  // label are fixed fillers that complete the condition and do not reach the filter. Only the
  // table's own columns are passed, not the kept parts.
  const auto checked = [&](const char* column_key, const char* when_key, const char* value_key) {
    const json::Value proposed = json::Value::object({{"column", kit::text_or_null(answer_text(answer, schema, column_key))},
                                                      {"when", kit::text_or_null(answer_text(answer, schema, when_key))},
                                                      {"value", answer_text(answer, schema, value_key).value_or("")},
                                                      {"tone", "warn"},
                                                      {"label", "x"}});
    // The check takes a span of conditions, so the single one is passed as a span of length one.
    // An empty result means the test was refused.
    std::vector<json::Value> passed = check_row_condition(std::span(&proposed, 1), columns, numbers, dates);
    return passed.empty() ? std::optional<json::Value>() : std::optional<json::Value>(std::move(passed.front()));
  };
  const std::optional<json::Value> first = checked("column", "when", "value");
  std::optional<json::Value> second = checked("and_column", "and_when", "and_value");
  // The second test only narrows the first, so it falls away when the first was refused. It is
  // also dropped when both look at the same column. A test on "asked_on" with one on "answered"
  // keeps both; two on "asked_on" keep the first.
  if (!first || (second && json::json_equal((*first)["column"], (*second)["column"]))) second.reset();
  // Written before the refusal below, so a first test that did not pass shows in the trace as
  // null.
  trace_build_step("only_rows", json::Value::object({{"table", table.title},
                                                     {"asked", asked},
                                                     {"test", first ? *first : json::Value()},
                                                     {"also", second ? *second : json::Value()}}));
  // A refused test gives the default outcome, as a failed request does, and not AllRows: the user
  // did ask for some rows only.
  if (!first) co_return RowFilterOutcome{};
  json::Value filter = plain_test(*first);
  // For enquiries over a week old and not answered, the filter tests "asked_on" with "older_than",
  // and "also" holds the "not_ticked" test on "answered". With one test the key is absent rather
  // than null.
  if (second) filter["also"] = plain_test(*second);
  co_return RowFilterOutcome{RowFilterOutcome::Kind::Filter, std::move(filter)};
}

}  // namespace quorvel::builder
