/*
 * Settles which column a chart or pivot groups its rows by when its title leaves that open.
 * choose_group_columns goes through the parts one at a time: columns_to_ask decides whether there
 * is a real choice, the model picks one of the columns it returned, and the pick overwrites
 * fields.group in place. A part that fails a check, or gets no usable answer, keeps the group it
 * had. The parts vector is read and written between awaits, so it has to stay alive and unchanged
 * in size until the coroutine ends.
 */
#include "quorvel/builder/decisions/group_column.hpp"

#include <algorithm>
#include <array>

#include "quorvel/builder/collections/column_labels.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/decisions/metric_rows.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/fit.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The limits keep a long request or title from swelling the prompt; the token limit is small
// because the answer is one short JSON object.
constexpr std::size_t kGroupRequestChars = 400;
constexpr std::size_t kGroupTitleChars = 60;
constexpr std::uint32_t kGroupTokens = 30;

// The example lines "The user wrote", "The part" and "COLUMNS" have the layout
// choose_group_columns builds for the real question, so a change to one needs the same change in
// the other.
constexpr std::string_view kGroupColumnPrompt =
    "A part of a tool in Quorvel, a desktop app, puts the rows of its list into groups and shows one figure for "
    "each group: a bar, a slice of a ring, a line of a table of totals. You get what the user wrote, the part, and "
    "the COLUMNS of its list. Say which column the rows are grouped by: the one that holds what the user wants a "
    "figure for each of (each player, each of us, each client), whatever the list calls it (the player who won a "
    "game is its winner, the flatmate who paid a cost its payer). Reply with JSON only: {\"column\": one of the "
    "columns that hold words}.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The user wrote: Our quiz nights: the date, the round and which team won it, with a chart of the rounds each "
    "team has won\n"
    "The part: bar chart \"Rounds won per team\"\n"
    "COLUMNS: date (date), round (text), winning_team (text)\n"
    "{\"column\":\"winning_team\"}\n"
    "\n"
    "The user wrote: Jobs I do: the date, the job, the client and what I charged, with a ring of what each client "
    "brings in\n"
    "The part: ring chart \"Takings\"\n"
    "COLUMNS: date (date), job (text), client (text), charge (money)\n"
    "{\"column\":\"client\"}";

// Parts that show one figure for each group of their rows.
constexpr std::array<std::string_view, 5> kGroupingKinds{"viz.bar", "viz.donut", "data.pivot", "viz.pareto",
                                                         "viz.radar"};

// Gives the first grid bound to the list, or null. The pointer goes into the vector itself, so it
// dies with any insertion or removal.
const core::WidgetNode* table_of(const std::vector<core::WidgetNode>& parts, std::string_view list) {
  const auto it = std::find_if(parts.begin(), parts.end(), [&](const core::WidgetNode& p) {
    return p.widget_type == "data.grid" && p.binding_key == list;
  });
  return it == parts.end() ? nullptr : &*it;
}

// The part's columns that hold words, when it groups by a column its title
// does not name; empty otherwise.
std::vector<std::string> columns_to_ask(const core::WidgetNode& part, const std::vector<core::WidgetNode>& parts) {
  // The cheap checks on the part come first; the table's columns are read only for a part that
  // could be asked about.
  if (std::find(kGroupingKinds.begin(), kGroupingKinds.end(), part.widget_type) == kGroupingKinds.end()) return {};
  if (is_locked_part(part) || !part.props.is_object()) return {};
  const auto fields = part.props.find("fields");
  if (fields == part.props.end() || !fields->is_object()) return {};
  const auto group = fields->find("group");
  const auto span = fields->find("span");
  // The group must already be a string, because this step replaces a grouping and does not add
  // one. A span that is set rules the part out; a null span counts as absent.
  if (group == fields->end() || !group->is_string() || (span != fields->end() && !span->is_null())) return {};
  const core::WidgetNode* table = table_of(parts, part.binding_key);
  if (table == nullptr) return {};
  const auto texts = [&](std::string_view key) { return collect_json_strings_flat(table->props, key); };
  const std::vector<std::string> columns = texts("columns");
  const std::vector<std::string> dates = texts("date_columns");
  std::vector<std::string> words;
  for (const std::string& column : columns) {
    // A column holds words when none of the five typed lists names it. With columns date, round
    // and winning_team, and date in date_columns, the words are round and winning_team.
    bool typed = false;
    for (std::string_view kind : {"number_columns", "money_columns", "date_columns", "tick_columns", "photo_columns"}) {
      const std::vector<std::string> of_kind = texts(kind);
      typed = typed || std::find(of_kind.begin(), of_kind.end(), column) != of_kind.end();
    }
    if (!typed) words.push_back(column);
  }
  // One word column leaves nothing to choose, and a grouping the title names needs no model.
  if (words.size() < 2 || library::grouping_named_by(part.title, columns, dates, words)) return {};
  return words;
}

std::string columns_line(const core::WidgetNode& table) {
  const auto texts = [&](std::string_view key) { return collect_json_strings_flat(table.props, key); };
  std::string line;
  for (const std::string& label :
       collect_column_kinds_for_rules(texts("columns"), texts("number_columns"), texts("tick_columns"),
                                      texts("photo_columns"), texts("date_columns")))
    line += (line.empty() ? "" : ", ") + label;
  return line;
}

}  // namespace

std::string_view group_column_prompt() {
  return kGroupColumnPrompt;
}

// g++ 12 miscompiles some co_await shapes, so every awaited task is a local.
boost::asio::awaitable<void> choose_group_columns(ModelAccess& engine, std::string_view request,
                                                  std::vector<core::WidgetNode>& parts,
                                                  std::optional<std::span<const std::string>> part_ids,
                                                  const std::atomic<bool>& stop) {
  // The parameters are references and views, so the caller keeps them alive until the coroutine
  // has finished.
  for (std::size_t at = 0; at < parts.size(); ++at) {
    // Stop is looked at between parts: a request already under way is still awaited and its answer
    // stored.
    if (stop.load()) co_return;
    // An absent part_ids lets every part through, while a present but empty one lets none through.
    if (part_ids && std::find(part_ids->begin(), part_ids->end(), parts[at].id) == part_ids->end()) continue;
    const std::vector<std::string> columns = columns_to_ask(parts[at], parts);
    if (columns.empty()) continue;
    const library::Part* kind = library::find_part(parts[at].widget_type);
    const std::string label = kind != nullptr ? core::unicode::to_lower(kind->name) : std::string("chart");
    // COLUMNS shows the whole table, typed columns too, for context. The table pointer cannot be
    // null here: columns_to_ask returned names, which it does only after finding this same table.
    const std::string user_text = "The user wrote: " + clip_chars(request, kGroupRequestChars) +
                                  "\nThe part: " + label + " \"" + clip_chars(parts[at].title, kGroupTitleChars) +
                                  "\"\nCOLUMNS: " + columns_line(*table_of(parts, parts[at].binding_key));
    // The enum holds just the word columns, so a date or money column shown in the text is not
    // among the allowed answers.
    const json::Value schema = object_schema(json::Value::object({{"column", enum_schema(columns)}}), {"column"});
    const ModelJsonRequest task_request{engine, kGroupColumnPrompt, user_text, "group_column", schema, kGroupTokens};
    auto task = ask_model_json(task_request);
    const core::Result<json::Value> answer = co_await std::move(task);
    const std::optional<std::string> column = answer_text(answer, schema, "column");
    core::WidgetNode& part = parts[at];
    json::Value& fields = part.props["fields"];
    // Traced before the write, so "was" still shows the old group; a null "column" means there was
    // no usable answer.
    trace_build_step("group_column", json::Value::object({{"part", part.title},
                                                          {"was", fields["group"]},
                                                          {"column", column ? json::Value(*column) : json::Value()}}));
    if (column) fields["group"] = *column;
  }
}

}  // namespace quorvel::builder
