/*
 * Turns a person's free-text request for a change to an existing tool into a checked list of
 * change objects, by way of a language model. ask_tool_changes writes the tool and the request out
 * as text, builds a JSON schema whose enums hold this tool's own ids and list names, awaits the
 * reply and filters it. The same two value helpers feed both the schema and the filter, so what
 * the model may answer and what is accepted afterwards stay in step. All of it reads state.former,
 * so the text, the schema and the check describe one and the same tool.
 */
#include <algorithm>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/part_names.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::uint32_t kChangeTokens = 400;
// Limits only the copy of the request that goes into the model's text; state.request_text itself
// stays whole for the code that reads it elsewhere.
constexpr std::size_t kRequestChars = 500;

// A banner is left out of the PARTS text and of the ids a change may name, so the model neither
// sees it nor can target it.
bool listed_in_parts(const core::WidgetNode& w) {
  return w.widget_type != "text.banner";
}

using kit::joined;

// The ids a change may name, in widget order. Locked parts are missing here although
// tool_changes_user_text does show them, marked LOCKED: the model can take them into account but
// cannot pick them. With w_grid_3, a locked w_bar_4 and w_press_5 the values are w_grid_3,
// w_press_5 and none.
std::vector<std::string> part_values(const core::AppBlueprint& tool) {
  std::vector<std::string> values;
  for (const core::WidgetNode& w : tool.widgets)
    if (listed_in_parts(w) && !is_locked(w)) values.push_back(w.id);
  // Every change must carry a part, so kinds without one, such as add_part, need this value. It
  // also keeps the enum from being empty when the tool has no unlocked part.
  values.emplace_back("none");
  return values;
}

std::vector<std::string> list_values(const core::AppBlueprint& tool) {
  std::vector<std::string> values;
  for (const ChangeList& list : change_lists(tool.widgets)) values.push_back(list.name);
  values.emplace_back("none");
  return values;
}

json::Value string_enum(const std::vector<std::string>& values) {
  json::Value out = json::Value::array();
  for (const std::string& value : values) out.push_back(value);
  return out;
}

// The fixed half of the question; everything about the actual tool goes into the user text. The
// examples copy the layout that tool_changes_user_text writes and the four fields that
// tool_changes_schema requires, so a change to either has to be made here too. The rules are only
// instructions to the model: it is checked_tool_changes that enforces the permitted kinds, ids and
// lists. Ids in the examples, such as w_press_5, pass that check only if the real tool has them.
constexpr std::string_view kPrompt =
    "A person has a tool in Quorvel, a desktop app, and asks for a change to it. Say what changes, as a "
    "short list from the fixed kinds. You get the tool's PARTS (id, what it is, its title), its LISTS "
    "with their columns, and what the person now asks. Reply with JSON only.\n"
    "\n"
    "Each change:\n"
    "- change: \"add_part\" (something new on the page), \"add_list\" (a new list for the tool to keep as "
    "well, with a table of its own: a log of visits, the prizes), \"change_part\" (a part that is there "
    "should do or show something different), \"rename_part\", \"remove_part\", \"add_column\" (a new column in "
    "a list) or \"remove_column\".\n"
    "- part: the id of the part for change_part, rename_part and remove_part; \"none\" otherwise.\n"
    "- list: the list for add_column and remove_column; \"none\" otherwise.\n"
    "- words: what the change is, in the person's words, at most 120 characters: for add_part what to "
    "add (\"a button to mark the word as not known\", \"a table of the ones already drawn\"), for add_list "
    "what the new list keeps (\"stays, each with the date and the number of nights\"), for change_part "
    "what the part should do or show now, for rename_part the new title, for add_column and "
    "remove_column the column's name.\n"
    "\n"
    "Rules. Change only what the person asks for. Adding something new never changes a part that is "
    "already there: a new button is add_part, even when a button like it exists. A part marked LOCKED is "
    "never changed, renamed or removed.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The tool: Spanish flash cards\n"
    "PARTS: w_grid_3 (table: Words) | w_card_4 (card: Card) | w_press_5 (button: Next word) | w_press_6 "
    "(button: Mark the word as known)\n"
    "LISTS: expenses: word, meaning, known\n"
    "The person asks: Add a button to mark a word as not known, and a column for an example sentence\n"
    "{\"changes\": [{\"change\": \"add_part\", \"list\": \"none\", \"part\": \"none\", \"words\": \"a button to mark "
    "the "
    "word as not known\"}, {\"change\": \"add_column\", \"list\": \"expenses\", \"part\": \"none\", \"words\": "
    "\"example "
    "sentence\"}]}\n"
    "\n"
    "The tool: Spanish flash cards\n"
    "PARTS: w_grid_3 (table: Words) | w_card_4 (card: Card) | w_press_5 (button: Next word) | w_press_6 "
    "(button: Mark the word as known)\n"
    "LISTS: expenses: word, meaning, known\n"
    "The person asks: The next word button should go through them in order, not jump about\n"
    "{\"changes\": [{\"change\": \"change_part\", \"list\": \"none\", \"part\": \"w_press_5\", \"words\": \"pick the "
    "next "
    "word in order\"}]}\n"
    "\n"
    "The tool: Car costs\n"
    "PARTS: w_grid_3 (table: Costs) | w_metric_2 (big number: Total) | w_bar_4 (bar chart: By month, "
    "LOCKED) | w_press_5 (button: Add a receipt)\n"
    "LISTS: expenses: date, what, amount, notes\n"
    "The person asks: Call the table Receipts, take the notes column out and show the average instead of "
    "the total\n"
    "{\"changes\": [{\"change\": \"rename_part\", \"list\": \"none\", \"part\": \"w_grid_3\", \"words\": "
    "\"Receipts\"}, "
    "{\"change\": \"remove_column\", \"list\": \"expenses\", \"part\": \"none\", \"words\": \"notes\"}, {\"change\": "
    "\"change_part\", \"list\": \"none\", \"part\": \"w_metric_2\", \"words\": \"the average amount\"}]}\n"
    "\n"
    "The tool: Jobs for my customers\n"
    "PARTS: w_grid_3 (table: Jobs) | w_metric_2 (big number: Jobs to do) | w_press_5 (button: Mark done)\n"
    "LISTS: expenses: job, customer, date, price, done\n"
    "The person asks: Hide the jobs that are done\n"
    "{\"changes\": [{\"change\": \"change_part\", \"list\": \"none\", \"part\": \"w_grid_3\", \"words\": \"show only "
    "the "
    "jobs that are not done\"}]}\n"
    "\n"
    "The tool: Jobs for my customers\n"
    "PARTS: w_grid_3 (table: Jobs) | w_metric_2 (big number: Jobs to do) | w_press_5 (button: Mark done)\n"
    "LISTS: expenses: job, customer, date, price, done\n"
    "The person asks: How many jobs has each customer had? And put the newest job at the top\n"
    "{\"changes\": [{\"change\": \"add_column\", \"list\": \"expenses\", \"part\": \"none\", \"words\": \"number of "
    "jobs\"}, {\"change\": \"change_part\", \"list\": \"none\", \"part\": \"w_grid_3\", \"words\": \"the newest job at "
    "the top\"}]}\n"
    "\n"
    "The tool: Places to take visitors\n"
    "PARTS: w_grid_3 (table: Places) | w_card_4 (card: Next place) | w_press_5 (button: Log a visit)\n"
    "LISTS: expenses: place, town, address, visited\n"
    "The person asks: Put them on a map and get rid of the log button\n"
    "{\"changes\": [{\"change\": \"add_part\", \"list\": \"none\", \"part\": \"none\", \"words\": \"a map of the "
    "places\"}, {\"change\": \"remove_part\", \"list\": \"none\", \"part\": \"w_press_5\", \"words\": \"\"}]}\n"
    "\n"
    "The tool: Camping spots\n"
    "PARTS: w_grid_3 (table: Spots) | w_map_3 (map: Map) | w_press_5 (button: Add a spot)\n"
    "LISTS: expenses: spot, where, rating\n"
    "The person asks: A button to log a stay, with the date and how many nights\n"
    "{\"changes\": [{\"change\": \"add_list\", \"list\": \"none\", \"part\": \"none\", \"words\": \"stays, each with "
    "the "
    "date and the number of nights\"}, {\"change\": \"add_part\", \"list\": \"none\", \"part\": \"none\", \"words\": "
    "\"a "
    "button to log a stay today\"}]}\n"
    "\n"
    "The tool: Raffle\n"
    "PARTS: w_grid_3 (table: Tickets) | w_card_4 (card: Winner) | w_press_5 (button: Draw a winner)\n"
    "LISTS: expenses: name, ticket, prize\n"
    "The person asks: Keep all the winners so far on the screen\n"
    "{\"changes\": [{\"change\": \"add_part\", \"list\": \"none\", \"part\": \"none\", \"words\": \"a table of the "
    "ones "
    "who have won so far\"}]}\n"
    "\n"
    "The tool: Things to do before the wedding\n"
    "PARTS: w_grid_3 (table: Things to do) | w_countdown_3 (countdown: Days to go)\n"
    "LISTS: expenses: thing, who, by when, done\n"
    "The person asks: How many are still to do, and a count for each of us\n"
    "{\"changes\": [{\"change\": \"add_part\", \"list\": \"none\", \"part\": \"none\", \"words\": \"a number showing "
    "how "
    "many are not done\"}, {\"change\": \"add_part\", \"list\": \"none\", \"part\": \"none\", \"words\": \"a count of "
    "things to do by who\"}]}\n"
    "\n"
    "The tool: Who brings the cake\n"
    "PARTS: w_grid_3 (table: People) | w_card_4 (card: This week) | w_press_5 (button: Draw who brings "
    "it)\n"
    "LISTS: expenses: name, last brought\n"
    "The person asks: Let me leave someone out of the draw, and a button to put everyone back in the hat\n"
    "{\"changes\": [{\"change\": \"add_column\", \"list\": \"expenses\", \"part\": \"none\", \"words\": \"away\"}, "
    "{\"change\": \"change_part\", \"list\": \"none\", \"part\": \"w_press_5\", \"words\": \"never pick the ones who "
    "are away\"}, {\"change\": \"add_part\", \"list\": \"none\", \"part\": \"none\", \"words\": \"a button to put "
    "everyone back in the hat\"}]}\n"
    "\n"
    "The tool: Capital cities quiz\n"
    "PARTS: w_grid_3 (table: Cities) | w_card_4 (card: Question) | w_press_5 (button: Next question)\n"
    "LISTS: expenses: country, capital\n"
    "The person asks: Give a hint before the answer, and let me tick the hard ones and go through only "
    "those\n"
    "{\"changes\": [{\"change\": \"add_column\", \"list\": \"expenses\", \"part\": \"none\", \"words\": \"hint\"}, "
    "{\"change\": \"change_part\", \"list\": \"none\", \"part\": \"w_card_4\", \"words\": \"show the hint before the "
    "answer\"}, {\"change\": \"add_column\", \"list\": \"expenses\", \"part\": \"none\", \"words\": \"hard\"}, "
    "{\"change\": "
    "\"change_part\", \"list\": \"none\", \"part\": \"w_grid_3\", \"words\": \"show only the hard ones\"}]}\n"
    "\n"
    "The tool: Our cars\n"
    "PARTS: w_grid_3 (table: Cars) | w_countdown_3 (countdown: Next service)\n"
    "LISTS: expenses: car, plate, service due\n"
    "The person asks: Keep the fuel fill-ups for each car\n"
    "{\"changes\": [{\"change\": \"add_list\", \"list\": \"none\", \"part\": \"none\", \"words\": \"fill-ups, each "
    "with "
    "the date, the litres and the kilometres\"}]}\n"
    "\n"
    "The tool: Lanes for the gala\n"
    "PARTS: w_grid_3 (table: Swimmers) | w_card_4 (card: Today's lanes) | w_press_5 (button: Deal the "
    "lanes)\n"
    "LISTS: rows_page_2: swimmer, lane, day\n"
    "The person asks: Nobody should get last week's lane, and nobody swims twice in a day\n"
    "{\"changes\": [{\"change\": \"change_part\", \"list\": \"none\", \"part\": \"w_press_5\", \"words\": \"never last "
    "week's lane, never twice in a day\"}]}\n"
    "\n"
    "The tool: Thank-you notes\n"
    "PARTS: w_grid_3 (table: Gifts) | w_press_5 (button: Write a note)\n"
    "LISTS: expenses: who, gift, date, thanked\n"
    "The person asks: Keep them short and warm, never gushing, and give me three to choose from\n"
    "{\"changes\": [{\"change\": \"change_part\", \"list\": \"none\", \"part\": \"w_press_5\", \"words\": \"short and "
    "warm, never gushing, three to choose from\"}]}\n"
    "\n"
    "What a button does, who a draw may pick, how something is written: that is a change to the BUTTON, "
    "never to a table.";

}  // namespace

// Gives one entry for each table, in widget order, without merging: two tables bound to the same
// key give two entries, each with its own page and columns.
std::vector<ChangeList> change_lists(std::span<const core::WidgetNode> parts) {
  std::vector<ChangeList> lists;
  for (const core::WidgetNode& w : parts) {
    if (w.widget_type != "data.grid") continue;
    ChangeList list;
    // The binding key serves as the list's name, and column changes later compare it with each
    // part's binding_key to find the tables of that list.
    list.name = w.binding_key;
    // A table whose props are not an object still yields an entry, just without page or columns,
    // so its list can still be named.
    if (w.props.is_object()) {
      const auto page = w.props.find("page");
      if (page != w.props.end() && page->is_string()) list.page = page->get<std::string>();
      const auto columns = w.props.find("columns");
      // Column entries that are not strings are skipped rather than failing the whole table:
      // "date", 3, "what" gives date and what.
      if (columns != w.props.end() && columns->is_array())
        for (const json::Value& column : *columns)
          if (column.is_string()) list.columns.push_back(column.get<std::string>());
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

// The view is over a string literal, so it stays valid for as long as the program runs.
std::string_view tool_changes_prompt() {
  return kPrompt;
}

// Writes the tool in the same shape as the examples in kPrompt: title, PARTS, LISTS, then the
// request, each on a line of its own.
std::string tool_changes_user_text(const core::AppBlueprint& tool, std::string_view request) {
  std::vector<std::string> parts;
  for (const core::WidgetNode& w : tool.widgets) {
    if (!listed_in_parts(w)) continue;
    // A metric titled Total comes out as "w_metric_2 (big number: Total)", and a locked chart ends
    // in ", LOCKED)". The prompt's rule about locked parts relies on that exact word.
    parts.push_back(w.id + " (" + part_plain_name(w.widget_type) + ": " + w.title + (is_locked(w) ? ", LOCKED" : "") +
                    ")");
  }
  std::vector<std::string> lists;
  for (const ChangeList& list : change_lists(tool.widgets))
    lists.push_back(list.name + ": " + joined(list.columns, ", "));
  // A tool without tables says "(none)" instead of leaving the line blank. Otherwise each list
  // reads like "expenses: date, what, amount", with a bar between lists.
  const std::string lists_text = lists.empty() ? std::string("(none)") : joined(lists, " | ");
  return "The tool: " + tool.title + "\nPARTS: " + joined(parts, " | ") + "\nLISTS: " + lists_text +
         "\nThe person asks: " + clip_chars(request, kRequestChars);
}

// The schema is built anew for each tool because its enums hold that tool's ids and lists. Its
// limits, kMostChanges and kChangeWordsChars, are the constants the later check applies as well.
json::Value tool_changes_schema(const core::AppBlueprint& tool) {
  json::Value kinds = json::Value::array();
  // The kinds come from the table that checked_tool_changes searches, so a kind added there is
  // allowed in both places at once; its description in kPrompt has to be written by hand.
  for (const std::string_view kind : kChangeKinds) kinds.push_back(std::string(kind));
  // All four fields are required and no others are allowed, which is why a field that does not
  // apply holds "none" instead of being left out.
  json::Value item = json::Value::object(
      {{"type", "object"},
       {"properties",
        json::Value::object(
            {{"change", json::Value::object({{"type", "string"}, {"enum", kinds}})},
             {"list", json::Value::object({{"type", "string"}, {"enum", string_enum(list_values(tool))}})},
             {"part", json::Value::object({{"type", "string"}, {"enum", string_enum(part_values(tool))}})},
             {"words", json::Value::object({{"type", "string"}, {"maxLength", kChangeWordsChars}})}})},
       {"required", json::Value::array({"change", "list", "part", "words"})},
       {"additionalProperties", false}});
  // The array sits inside an object under "changes", the key that checked_tool_changes looks up
  // first.
  return json::Value::object(
      {{"type", "object"},
       {"properties", json::Value::object({{"changes", json::Value::object({{"type", "array"},
                                                                            {"maxItems", kMostChanges},
                                                                            {"items", std::move(item)}})}})},
       {"required", json::Value::array({"changes"})},
       {"additionalProperties", false}});
}

// The model's list is held to the schema here as well, whether or not the
// server enforced it: a change may never name a locked part, an unknown
// kind or list, and its words are cut to their limit.
std::vector<json::Value> checked_tool_changes(const json::Value& answer, const core::AppBlueprint& tool) {
  // An answer of the wrong shape gives an empty list, the same as an answer without a single
  // usable change. It is not reported as a failure.
  std::vector<json::Value> out;
  if (!answer.is_object()) return out;
  const auto changes = answer.find("changes");
  if (changes == answer.end() || !changes->is_array()) return out;
  // Both lists of allowed values are built once, before the loop, from the same helpers as the
  // schema's enums.
  const std::vector<std::string> parts = part_values(tool);
  const std::vector<std::string> lists = list_values(tool);
  // A field that is missing, is not a string or holds an unknown value fails alike. The comparison
  // is exact, so "W_press_5" does not match w_press_5.
  const auto text_in = [](const json::Value& change, const char* key, const std::vector<std::string>& allowed) {
    const auto it = change.find(key);
    return it != change.end() && it->is_string() &&
           std::find(allowed.begin(), allowed.end(), it->get_ref<const std::string&>()) != allowed.end();
  };
  // Entries are judged one at a time: a bad one is dropped and the others are kept in the model's
  // order.
  for (const json::Value& change : *changes) {
    // The limit counts the changes kept, not the entries read, so a malformed entry takes no room
    // from a good one after it.
    if (out.size() == kMostChanges) break;
    if (!change.is_object()) continue;
    const auto kind = change.find("change");
    if (kind == change.end() || !kind->is_string() ||
        std::find(kChangeKinds.begin(), kChangeKinds.end(), kind->get_ref<const std::string&>()) == kChangeKinds.end())
      continue;
    // Each field is tested on its own and the pairing with the kind is not judged here: a
    // remove_part whose part is "none" is kept.
    if (!text_in(change, "part", parts) || !text_in(change, "list", lists)) continue;
    const auto words = change.find("words");
    // Empty words are accepted, as in the prompt's example of removing a button; only missing
    // words or a value that is not a string drop the entry.
    if (words == change.end() || !words->is_string()) continue;
    // The change is rebuilt from its four checked fields, so extra keys in the model's entry are
    // not carried over. Reading part and list by key relies on text_in having found both above.
    out.push_back(made_change(kind->get_ref<const std::string&>(), change["part"].get_ref<const std::string&>(),
                              change["list"].get_ref<const std::string&>(),
                              unicode::clip_chars(words->get_ref<const std::string&>(), kChangeWordsChars)));
  }
  return out;
}

// Nullopt means the model call failed, while an empty vector means it answered with nothing
// usable, so callers must tell the two apart. The state is held by reference across the wait and
// has to outlive it.
boost::asio::awaitable<std::optional<std::vector<json::Value>>> ask_tool_changes(ChangeState& state) {
  const std::string user = tool_changes_user_text(state.former, state.request_text);
  const json::Value schema = tool_changes_schema(state.former);
  // Reported before the wait, so that the message can show while the model is working.
  state.engine.report(state.former.app_id, 0, 0, "Working out what to change");
  auto task = state.engine.model.ask_model_json(kPrompt, user, "tool_changes", schema, kChangeTokens);
  // An awaitable can be moved but not copied and is awaited once, hence the move. The text and the
  // schema are locals of this coroutine and stay alive until it resumes.
  core::Result<json::Value> answer = co_await std::move(task);
  if (!answer) co_return std::nullopt;
  co_return checked_tool_changes(*answer, state.former);
}

}  // namespace quorvel::builder
