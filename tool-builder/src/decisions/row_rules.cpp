/*
 * Asks the model which rows of a table deserve a flag and turns its answer into checked rule
 * objects. plan_row_rules reads the column names and kinds from the part's props, sends them with
 * the clipped request, and limits the reply by a schema built for that one table. The proposed
 * rules then pass through check_row_condition and due_means_by_today, in that order, because the
 * rewrite for due dates works on the rules that survived the check. A failed model call gives an
 * empty list, just as a table that needs no rules does, so a caller cannot tell the two apart.
 */
#include "quorvel/builder/decisions/row_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/collections/column_labels.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/decisions/metric_rows.hpp"
#include "quorvel/builder/recipes/row_conditions.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Bounds the user's words alone; the column list is appended after clipping, so a long request
// cannot push it out.
constexpr std::size_t kRulesRequestChars = 500;
constexpr std::uint32_t kRulesTokens = 200;

// The words listed here for "when" and "tone" and the limit of three rules are repeated in
// row_rules_schema. Change both together, or the model is told of choices that its reply may not
// contain.
constexpr std::string_view kRowRulesPrompt =
    "A table in a tool in Quorvel, a desktop app, can flag a row by a rule on one of its columns: the row is "
    "tinted and carries a word. You get what the user wrote and the table's COLUMNS with what each holds. Reply "
    "with JSON only.\n"
    "\n"
    "\"rules\": the rules the user's words ask for, at most three, most pressing first. [] when the words ask for "
    "no row to be flagged, marked, coloured or warned about.\n"
    "\n"
    "Each rule:\n"
    "- \"column\": the column the rule looks at.\n"
    "- \"when\": \"past\" (a date before today), \"soon\" (a date within the next few days), \"ahead\" (a date "
    "still to come: the thing is on hold, booked or withheld until then), \"today\" (a date that is today: what "
    "is due today), \"below\" or \"above\" (a number against "
    "a limit), \"equals\" (the column says exactly a word), \"not_equals\" (the column says anything but that "
    "word), \"older_than\" (a date more than some days ago: an enquiry a week old, a machine not serviced in six "
    "months), \"empty\" (nothing is filled in) or for a tick column \"ticked\" or \"not_ticked\".\n"
    "- \"value\": for below and above, the limit: a number, or the name of another column of the same row (stock "
    "below its reorder level). For soon and older_than, the number of days (a week is 7, three weeks 21, a month "
    "30, six months 182). For equals and not_equals, the word. Otherwise \"\".\n"
    "- \"tone\": \"bad\" for something wrong or late, \"warn\" for something to watch, \"good\" for something done "
    "or fine.\n"
    "- \"label\": one or two words to show on the row, such as Overdue, Low, Due soon, Paid, Missing.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The user wrote: Library books the kids have out, with the day each is due back, and show me which are "
    "overdue\n"
    "COLUMNS: book (text), child (text), due_back (date)\n"
    "{\"rules\":[{\"column\":\"due_back\",\"label\":\"Overdue\",\"tone\":\"bad\",\"value\":\"\",\"when\":\"past\"}]"
    "}\n"
    "\n"
    "The user wrote: Parts in the van: what I have of each and the level I reorder at, flag anything running low\n"
    "COLUMNS: part (text), on_hand (number), reorder_at (number), supplier (text)\n"
    "{\"rules\":[{\"column\":\"on_hand\",\"label\":\"Low\",\"tone\":\"warn\",\"value\":\"reorder_at\",\"when\":\"be"
    "low\"}]}\n"
    "\n"
    "The user wrote: Vaccinations for the herd with the date each is next due, red when it is late and amber in "
    "the fortnight before\n"
    "COLUMNS: animal (text), vaccine (text), next_due (date)\n"
    "{\"rules\":[{\"column\":\"next_due\",\"label\":\"Late\",\"tone\":\"bad\",\"value\":\"\",\"when\":\"past\"},{\""
    "column\":\"next_due\",\"label\":\"Due soon\",\"tone\":\"warn\",\"value\":\"14\",\"when\":\"soon\"}]}\n"
    "\n"
    "The user wrote: Cows on antibiotics and the day each one's milk is clear to go in the vat again. Show me "
    "which are still held back.\n"
    "COLUMNS: cow (text), treatment (text), clear_date (date)\n"
    "{\"rules\":[{\"column\":\"clear_date\",\"label\":\"Held "
    "back\",\"tone\":\"bad\",\"value\":\"\",\"when\":\"ahead\"}]}\n"
    "\n"
    "The user wrote: Hours I work for each client and what each day comes to\n"
    "COLUMNS: client (text), date (date), hours (number), rate (money), charge (money)\n"
    "{\"rules\":[]}";

// The column names become an enum, so the schema has to be built afresh for each table and a rule
// on an unknown column falls outside it.
json::Value row_rules_schema(std::span<const std::string> columns) {
  // "value" is a string whatever the rule, since it may hold a limit, a number of days, a word or
  // the name of another column: "14" for soon, "reorder_at" for below.
  json::Value rule = object_schema(
      json::Value::object({{"column", enum_schema(columns)},
                           {"label", string_schema()},
                           {"tone", enum_schema({"bad", "warn", "good"})},
                           {"value", string_schema()},
                           {"when", enum_schema({"past", "soon", "ahead", "today", "older_than", "below", "above",
                                                 "equals", "not_equals", "empty", "ticked", "not_ticked"})}}),
      {"column", "label", "tone", "value", "when"});
  // There is no lower bound, because an empty list is the proper answer when the user asked for no
  // flags.
  return object_schema(json::Value::object({{"rules", array_schema(std::move(rule), std::nullopt, 3)}}), {"rules"});
}

// Whether the label has the word: "due" in "Due today" and "Water due",
// not in "Overdue".
bool label_says(std::string_view label, std::string_view word) {
  // Only the label is lowered, so callers must pass the word in lower case.
  const std::string lowered = core::unicode::to_lower(label);
  // A hit inside a longer word does not end the search. In "overdue, due" the hit at 4 fails
  // because "r" stands before it, and the search resumes at 5 and finds the whole word at 9.
  for (std::size_t at = lowered.find(word); at != std::string::npos; at = lowered.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    // The cast matters for labels with non-ASCII bytes: std::isalpha is undefined for a negative
    // char.
    const bool starts = at == 0 || !std::isalpha(static_cast<unsigned char>(lowered[at - 1]));
    const bool ends = end == lowered.size() || !std::isalpha(static_cast<unsigned char>(lowered[end]));
    if (starts && ends) return true;
  }
  // Reached when each hit was part of a longer word, or when there was no hit.
  return false;
}

// What is due today is due on or before today: a plant watered late is
// still due. A rule on a date that flags today alone ("today", "soon" of 0
// days, or a "soon" labelled today, which a model gives for "due today" as
// within a day and so flags tomorrow's rows too) under a label that says the
// row is due flags the days before it too, unless another rule of the table
// flags the days before on its own.
void due_means_by_today(std::vector<json::Value>& rules, std::span<const std::string> dates) {
  // This pass has to finish first, so that the second one sees these rules as "today". It looks at
  // neither the column nor the word "due": a "soon" rule labelled "Today" with value 3 becomes
  // "today" with no value, even if the second pass then leaves it alone.
  for (json::Value& rule : rules) {
    if (kit::text_of(rule, "when") == "soon" && label_says(kit::text_of(rule, "label"), "today")) {
      rule["when"] = "today";
      rule["value"] = "";
    }
  }
  // Rules change in place, so later ones are judged against earlier rewrites. With two "today"
  // rules labelled "Due" on one date column, the first becomes "older_than", and the second then
  // finds the days before already flagged and stays "today".
  for (json::Value& rule : rules) {
    const std::string column(kit::text_of(rule, "column"));
    const std::string_view when = kit::text_of(rule, "when");
    const json::Value& value = rule["value"];
    // A "soon" rule counts here when its value is a JSON number of zero or less: 0 qualifies, 3
    // does not.
    const bool today_alone = when == "today" || (when == "soon" && value.is_number() && value.get<double>() <= 0);
    if (!today_alone || !kit::listed(dates, column) || !label_says(kit::text_of(rule, "label"), "due")) continue;
    // The other rule must be on the same column; a "past" rule on a second date column says
    // nothing about this one.
    const bool past_flagged = std::any_of(rules.begin(), rules.end(), [&](const json::Value& other) {
      const std::string_view other_when = kit::text_of(other, "when");
      return &other != &rule && kit::text_of(other, "column") == column &&
             (other_when == "past" || other_when == "older_than");
    });
    if (past_flagged) continue;
    // More than -1 days ago: today or any day before it.
    rule["when"] = "older_than";
    rule["value"] = "-1";
  }
}

}  // namespace

std::string_view row_rules_prompt() {
  return kRowRulesPrompt;
}

// The engine, the request and the part are held by reference or view across the co_await, so the
// caller must keep them alive until the result is in.
boost::asio::awaitable<std::vector<json::Value>> plan_row_rules(ModelAccess& engine, std::string_view request,
                                                                const core::WidgetNode& part) {
  const std::vector<std::string> columns = collect_json_strings_flat(part.props, "columns");
  // Returns before any model call when the table has fewer than two columns or the part is locked.
  if (columns.size() < 2 || is_locked_part(part)) co_return std::vector<json::Value>{};
  const auto texts = [&](std::string_view key) { return collect_json_strings_flat(part.props, key); };
  const std::vector<std::string> numbers = texts("number_columns");
  const std::vector<std::string> dates = texts("date_columns");
  const std::vector<std::string> ticks = texts("tick_columns");
  const std::vector<std::string> photos = texts("photo_columns");

  std::string columns_text;
  for (const std::string& label : collect_column_kinds_for_rules(columns, numbers, ticks, photos, dates))
    columns_text += (columns_text.empty() ? "" : ", ") + label;
  const std::string user_text =
      "The user wrote: " + clip_chars(request, kRulesRequestChars) + "\nCOLUMNS: " + columns_text;
  const json::Value schema = row_rules_schema(columns);
  const ModelJsonRequest task_request{engine, kRowRulesPrompt, user_text, "row_rules", schema, kRulesTokens};
  // The task is a named local before it is awaited, because g++ 12 miscompiles some co_await
  // shapes.
  auto task = ask_model_json(task_request);
  const core::Result<json::Value> answer = co_await std::move(task);
  // Leaves before the trace at the end, so a failed call records no "row_rules" step here.
  if (!answer) co_return std::vector<json::Value>{};

  std::vector<json::Value> proposed;
  if (const auto items = answer_items(answer, schema, "rules"))
    for (const json::Value* item : *items) proposed.push_back(*item);
  // The same filtered date list serves the check and the due rewrite, so both agree on which
  // columns count as dates.
  const std::vector<std::string> rule_dates = filter_date_columns_for_rules(columns, numbers, ticks, photos, dates);
  std::vector<json::Value> kept = check_row_condition(proposed, columns, numbers, rule_dates);
  due_means_by_today(kept, rule_dates);
  // The trace gets copies, as the kept rules themselves are still to be returned.
  json::Value traced = json::Value::array();
  for (const json::Value& rule : kept) traced.push_back(rule);
  trace_build_step("row_rules", json::Value::object({{"table", part.title}, {"rules", std::move(traced)}}));
  co_return kept;
}

}  // namespace quorvel::builder
