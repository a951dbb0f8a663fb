/*
 * Sorts a request to change a table into one kind: a fixed row filter, a chooser, an order, a
 * flag, or none of these. classify_table_change describes the columns to the model, limits its
 * reply to known words and to this table's column names, and copies the three answers into a
 * TableChange. It changes nothing in the table itself. Whatever cannot be read from the answer
 * becomes "none", so callers get a complete result even after a failed call.
 */
#include "quorvel/builder/decisions/table_change.hpp"

#include "decision_kit.hpp"
#include "quorvel/builder/collections/column_labels.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/words/build_trace.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Applies to what the user asks, not to the list of columns that follows it in the message.
constexpr std::size_t kChangeRequestChars = 300;
constexpr std::uint32_t kChangeTokens = 50;

// The kinds, the orders and the use of "none" must match the enums built in classify_table_change,
// as the reply is read against that schema.
constexpr std::string_view kTableChangePrompt =
    "A table in a tool in Quorvel, a desktop app, is to be changed. Say which ONE kind of change the person is "
    "asking for. You get what they ask and the table's COLUMNS with what each holds. Reply with JSON only.\n"
    "\n"
    "\"kind\":\n"
    "- \"which_rows\": the table should show only the rows that meet a fixed test, or go back to showing them all "
    "(hide the done ones; only this month's; show everything again).\n"
    "- \"choose\": the person wants to choose, while using the tool, which rows show by what one column says (see "
    "the tiles for one clay at a time; practise one group; just one town's).\n"
    "- \"order\": the rows should be kept in an order (newest first, by name, whoever is longest ago at the top).\n"
    "- \"flag\": rows that meet a condition should carry a mark (a star beside whoever reaches forty; the overdue "
    "ones flagged).\n"
    "- \"none\": something else.\n"
    "\"column\": for choose, the column whose values are chosen between; for order, the column to order by; "
    "otherwise \"none\".\n"
    "\"order\": for order, \"ascending\" (A to Z, smallest first, oldest first) or \"descending\" (largest first, "
    "newest first); otherwise \"none\".\n"
    "\n"
    "Examples.\n"
    "\n"
    "The user asks: hide the done ones\n"
    "COLUMNS: job (text), customer (text), done (tick)\n"
    "{\"column\":\"none\",\"kind\":\"which_rows\",\"order\":\"none\"}\n"
    "\n"
    "The user asks: put the most recent visit at the top\n"
    "COLUMNS: date (date), colour_mix (text), minutes (number)\n"
    "{\"column\":\"date\",\"kind\":\"order\",\"order\":\"descending\"}\n"
    "\n"
    "The user asks: let me see only the tiles for one clay\n"
    "COLUMNS: tile (text), glaze (text), clay (text), temperature (number)\n"
    "{\"column\":\"clay\",\"kind\":\"choose\",\"order\":\"none\"}\n"
    "\n"
    "The user asks: when someone reaches forty, put a star by their name\n"
    "COLUMNS: child (text), books_read (number)\n"
    "{\"column\":\"none\",\"kind\":\"flag\",\"order\":\"none\"}\n"
    "\n"
    "The user asks: put whoever I saw longest ago at the top\n"
    "COLUMNS: name (text), room (text), last_seen (date)\n"
    "{\"column\":\"last_seen\",\"kind\":\"order\",\"order\":\"ascending\"}\n"
    "\n"
    "The user asks: show only the shops open on a Sunday\n"
    "COLUMNS: shop (text), address (text), open_days (text)\n"
    "{\"column\":\"none\",\"kind\":\"which_rows\",\"order\":\"none\"}";

}  // namespace

std::string_view table_change_prompt() {
  return kTableChangePrompt;
}

// The table is read and never altered; acting on the result is left to the caller. All three
// reference or view arguments must outlive the awaited call.
boost::asio::awaitable<TableChange> classify_table_change(ModelAccess& engine, std::string_view request,
                                                          const core::WidgetNode& table) {
  const auto texts = [&](std::string_view key) { return collect_json_strings_flat(table.props, key); };
  const std::vector<std::string> columns = texts("columns");
  // Joined with ", " into the single COLUMNS line that the prompt's examples show, so the model
  // meets the form it was taught.
  std::string columns_text;
  for (const std::string& label :
       collect_column_kinds_for_change(columns, texts("number_columns"), texts("tick_columns"), texts("date_columns")))
    columns_text += (columns_text.empty() ? "" : ", ") + label;
  const std::string user_text =
      "The user asks: " + clip_chars(request, kChangeRequestChars) + "\nCOLUMNS: " + columns_text;
  // "none" joins the real columns because the schema requires "column" for each kind, and a filter
  // or a flag has no column to give. A table with date and minutes offers date, minutes and none.
  std::vector<std::string> column_choices = columns;
  column_choices.emplace_back("none");
  // All three keys are required, so the model has to state "none" where a key does not apply
  // instead of leaving it out.
  const json::Value schema =
      object_schema(json::Value::object({{"column", enum_schema(column_choices)},
                                         {"kind", enum_schema({"which_rows", "choose", "order", "flag", "none"})},
                                         {"order", enum_schema({"ascending", "descending", "none"})}}),
                    {"column", "kind", "order"});
  const ModelJsonRequest task_request{engine, kTableChangePrompt, user_text, "table_change", schema, kChangeTokens};
  auto task = ask_model_json(task_request);
  const core::Result<json::Value> answer = co_await std::move(task);

  TableChange change;
  // Each field falls back by itself: if "kind" can be read but "order" cannot, the kind is kept
  // and the order is "none". A caller that gets kind "order" must therefore still be ready for a
  // column or an order of "none".
  change.kind = answer_text(answer, schema, "kind").value_or("none");
  change.column = answer_text(answer, schema, "column").value_or("none");
  change.order = answer_text(answer, schema, "order").value_or("none");
  // Traced after the fallbacks, so the step shows what the caller receives and not the raw reply.
  // The request is clipped by the trace's own limit, which is separate from the one used for the
  // model.
  trace_build_step("table_change",
                   json::Value::object({{"table", table.title},
                                        {"asked", clip_chars(request, decision_kit::kTracedRequestChars)},
                                        {"kind", change.kind},
                                        {"column", change.column},
                                        {"order", change.order}}));
  co_return change;
}

}  // namespace quorvel::builder
