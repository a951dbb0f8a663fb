/*
 * Decides whether a new column in one list can be worked out from the rows of a second list linked
 * to it, and builds the column's definition if so. The link on the second table comes first:
 * without it the model is not asked. The model then picks a way to take the value and a column,
 * and the pair is checked against the kinds of columns the second table really has. An empty
 * result covers a column typed by hand as well as a failed answer or a pair that does not fit.
 */
#include "quorvel/builder/decisions/rollup_column.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "decision_kit.hpp"
#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/words/build_trace.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::size_t kRollupRequestChars = 300;
constexpr std::uint32_t kRollupTokens = 40;

// The words for "take" are also the enum in plan_rollup_column and the values its branches
// compare. A new word has to be added in all three places, or it ends in the empty result at the
// bottom.
constexpr std::string_view kColumnFromOtherListPrompt =
    "A tool in Quorvel, a desktop app, keeps two lists, and each row of the SECOND belongs to one row of the FIRST "
    "(each visit to one place, each weighing to one animal). The person asks for a new column in the FIRST. Say "
    "whether the person fills it in by hand, or the tool works it out for each row from the rows of the SECOND "
    "that belong to it. Reply with JSON only.\n"
    "\n"
    "\"take\":\n"
    "- \"typed\": the person fills it in (a phone number, a note, a tick).\n"
    "- \"count\": how many rows of the SECOND belong to the row.\n"
    "- \"sum\": one number column of those rows, added up.\n"
    "- \"latest\": the most recent date among those rows. \"earliest\": the first date among them.\n"
    "- \"last_value\": what one column says in the most recent of those rows (the latest weight, who has it now).\n"
    "\"column\": for sum, the number column to add up; for latest and earliest, the date column; for last_value, "
    "the column whose latest value is wanted; otherwise \"none\".\n"
    "\n"
    "Examples.\n"
    "\n"
    "The person asks: Show how many jobs each customer has had beside their name\n"
    "The new column: number of jobs\n"
    "FIRST: Customers (customer, phone)\n"
    "SECOND: Jobs (date (date), customer, job, price (number))\n"
    "{\"column\":\"none\",\"take\":\"count\"}\n"
    "\n"
    "The person asks: Show the latest weight beside each animal's name\n"
    "The new column: latest weight\n"
    "FIRST: Animals (name, ear_tag, born (date))\n"
    "SECOND: Weighings (date (date), name, weight (number))\n"
    "{\"column\":\"weight\",\"take\":\"last_value\"}\n"
    "\n"
    "The person asks: Show the date of my last visit beside each spot\n"
    "The new column: last visit\n"
    "FIRST: Spots (spot, address)\n"
    "SECOND: Visits (date (date), spot, what_i_saw)\n"
    "{\"column\":\"date\",\"take\":\"latest\"}\n"
    "\n"
    "The person asks: Add the customer's email address\n"
    "The new column: email\n"
    "FIRST: Customers (customer, phone)\n"
    "SECOND: Jobs (date (date), customer, job, price (number))\n"
    "{\"column\":\"none\",\"take\":\"typed\"}\n"
    "\n"
    "The person asks: Show what each customer has spent in all\n"
    "The new column: total spent\n"
    "FIRST: Customers (customer, phone)\n"
    "SECOND: Jobs (date (date), customer, job, price (number))\n"
    "{\"column\":\"price\",\"take\":\"sum\"}\n"
    "\n"
    "The person asks: Show who has it now right beside the instrument\n"
    "The new column: who has it now\n"
    "FIRST: Instruments (instrument, serial)\n"
    "SECOND: Loans (date_out (date), instrument, borrower, date_back (date))\n"
    "{\"column\":\"borrower\",\"take\":\"last_value\"}";

// Returns a pointer into the link itself, so it is good only while that JSON lives unchanged. A
// missing key and one that is not a string both give null.
const std::string* link_text(const json::Value& link, const char* key) {
  const auto it = link.find(key);
  return it != link.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::string_view column_from_other_list_prompt() {
  return kColumnFromOtherListPrompt;
}

// g++ 12 miscompiles some co_await shapes, so every awaited task is a local.
boost::asio::awaitable<std::optional<json::Value>> plan_rollup_column(ModelAccess& engine, std::string_view request,
                                                                      std::string_view column_key,
                                                                      const core::WidgetNode& first_table,
                                                                      const core::WidgetNode& second_table) {
  if (!second_table.props.is_object()) co_return std::nullopt;
  const auto link = second_table.props.find("link");
  if (link == second_table.props.end() || !link->is_object()) co_return std::nullopt;
  const std::string* by = link_text(*link, "by");
  const std::string* from_column = link_text(*link, "from_column");
  // Both ends of the link are needed: they become "by" and "name" in the entry, which tell how
  // rows of the second list are matched to the first.
  if (by == nullptr || from_column == nullptr) co_return std::nullopt;

  const auto texts = [&](std::string_view key) { return collect_json_strings_flat(second_table.props, key); };
  const std::vector<std::string> columns = texts("columns");
  const std::vector<std::string> numbers = texts("number_columns");
  const std::vector<std::string> dates = texts("date_columns");
  // The column enum is the second table's own columns plus "none", the answer the prompt asks for
  // with "count" and "typed".
  std::vector<std::string> options = columns;
  options.emplace_back("none");
  const json::Value schema = object_schema(
      json::Value::object({{"column", enum_schema(options)},
                           {"take", enum_schema({"typed", "count", "sum", "latest", "earliest", "last_value"})}}),
      {"column", "take"});

  // The model reads the key as words, as in the prompt's examples: "last_visit" is sent as "last
  // visit". The entry below keeps the key with its underscores.
  std::string new_column(column_key);
  std::replace(new_column.begin(), new_column.end(), '_', ' ');
  const std::string user_text = "The person asks: " + clip_chars(request, kRollupRequestChars) +
                                "\nThe new column: " + new_column + "\nFIRST: " + first_table.title + " (" +
                                list_columns_summary(first_table, column_key) + ")\nSECOND: " + second_table.title +
                                " (" + list_columns_summary(second_table, column_key) + ")";
  const ModelJsonRequest task_request{
      engine, kColumnFromOtherListPrompt, user_text, "column_from_other_list", schema, kRollupTokens};
  auto task = ask_model_json(task_request);
  const core::Result<json::Value> answer = co_await std::move(task);
  const std::optional<std::string> take = answer_text(answer, schema, "take");
  // Without a readable "take" there is nothing to build, so a failed answer ends here, before the
  // trace.
  if (!take) co_return std::nullopt;
  // A missing column reads as "none". That does no harm to "count", which needs no column, and the
  // other ways test the name below.
  const std::string column = answer_text(answer, schema, "column").value_or("none");
  // Traced before the column is checked, so the trace also shows "typed" and the pairs that are
  // refused further down.
  trace_build_step(
      "rollup",
      json::Value::object(
          {{"column", std::string(column_key)}, {"from", second_table.title}, {"take", *take}, {"of", column}}));

  // Members shared by every way of taking the value. The branches below add "column", and "date"
  // where one is needed.
  json::Value entry = json::Value::object({{"key", std::string(column_key)},
                                           {"op", "from_list"},
                                           {"list", second_table.binding_key},
                                           {"by", *by},
                                           {"name", *from_column},
                                           {"take", *take}});
  // The number of rows needs no column, so one that the model named anyway is left out of the
  // entry.
  if (*take == "count") co_return entry;
  if (*take == "sum") {
    // Only a number column can be added up. In the prompt's Jobs list "price" passes, while
    // "customer" gives no plan rather than a sum over text.
    if (!decision_kit::listed(numbers, column)) co_return std::nullopt;
    entry["column"] = column;
    co_return entry;
  }
  // A wrong column is mended here rather than refused, since the request is clearly for a date.
  // With date columns date_out and date_back, an answer of "borrower" falls back to date_out, the
  // first; a list with no date column gives no plan.
  if (*take == "latest" || *take == "earliest") {
    if (decision_kit::listed(dates, column))
      entry["column"] = column;
    else if (!dates.empty())
      entry["column"] = dates.front();
    else
      co_return std::nullopt;
    co_return entry;
  }
  if (*take == "last_value") {
    // Any column of the second list will do except the one that links the lists, as its value is
    // what ties the rows to the first list. The "none" answer is refused here too when no column
    // has that name.
    if (!decision_kit::listed(columns, column) || column == *by) co_return std::nullopt;
    entry["column"] = column;
    // The first date column goes along to tell which row is the most recent. In the Loans example
    // the entry takes "borrower" with "date_out" as its date. A list without dates still gives an
    // entry, only without "date".
    if (!dates.empty()) entry["date"] = dates.front();
    co_return entry;
  }
  // "typed" ends here: the person fills the column in, so there is no rollup to describe.
  co_return std::nullopt;
}

}  // namespace quorvel::builder
