// The wiring pass over 20 small tools, each as the builder has it before
// wiring (its lists and parts) with the person's words:
//   - a table of the model requests each wiring makes and their size, from a
//     model access that answers every ask at once with the smallest answer
//     its schema allows and counts what was asked (prompt and answer tokens
//     estimated as characters / 4), printed before the timings;
//   - the time of a whole pass with no model, and with the counting model
//     (the pass's own work when every question is answered at once).
//   cmake -S . -B build-bench -DQUORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target wiring_bench && build-bench/bench/wiring_bench
// --table-only prints the table and skips the timings; --show-tools also
// prints each answer and each tool after wiring.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"

namespace b = quorvel::builder;
namespace core = quorvel::core;
namespace json = quorvel::core::json;

namespace {

// ---- the tools ------------------------------------------------------------------

json::Value props_of(std::string_view text) {
  // Props are written as JSON text in the fixtures, so a typing mistake there shows up only at run
  // time. The parse result is tested before it is read, and a bad text ends the run with that text
  // on stderr.
  auto parsed = json::parse(text);
  if (!parsed) {
    // A string_view need not end in a null character, so the length is passed as the precision of
    // %.*s, which must be an int.
    std::fprintf(stderr, "wiring_bench: a fixture's props are not JSON: %.*s\n", static_cast<int>(text.size()),
                 text.data());
    std::abort();
  }
  return *parsed;
}

// Builds a widget with no binding_key set; table() adds one afterwards. The defaults give empty
// props and a grid place 6 columns wide and 2 rows high, so a fixture spells out a size only where
// it differs.
core::WidgetNode part(std::string id, std::string kind, std::string title, std::string_view props = "{}",
                      std::uint8_t col_span = 6, std::uint8_t row_span = 2) {
  core::WidgetNode w;
  w.id = std::move(id);
  w.widget_type = std::move(kind);
  w.title = std::move(title);
  w.props = props_of(props);
  w.grid.col_span = col_span;
  w.grid.row_span = row_span;
  return w;
}

// A data.grid part 12 columns wide and 4 rows high. Of the fixture helpers, only this one fills
// binding_key, and the key stays separate from the title people see, as with "p", "people" and
// "People".
core::WidgetNode table(std::string id, std::string key, std::string title, std::string_view props) {
  core::WidgetNode w = part(std::move(id), "data.grid", std::move(title), props, 12, 4);
  w.binding_key = std::move(key);
  return w;
}

// Buttons start with empty props and no binding key, so all the pass can learn about one before
// wiring is its title and the person's words.
core::WidgetNode button(std::string id, std::string title) {
  return part(std::move(id), "action.press", std::move(title), "{}", 4, 1);
}

struct Fixture {
  // name and words are views that own nothing. The fixtures fill them from string literals, which
  // live for the whole program; a view of a temporary string would dangle once fixtures() returns.
  std::string_view name;
  std::string_view words;
  std::vector<core::WidgetNode> parts;
  // The default lets an entry stop after its parts. Only the fishing trips entry gives a source.
  std::vector<b::OutsideSource> sources{};
};

// The order and number of entries matter: BM_WireNoModel picks a tool by its index here, over a
// range written as 0 to 19, so a tool added or removed means changing that range too. Part ids are
// unique within one tool but repeat between tools, as "t" does.
std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  out.push_back({"chore board",
                 "A chore board for the kids: each chore goes from to do, to doing, to done, and I move them across",
                 {table("t", "chores", "Chores", R"({"columns":["chore","who","stage"]})"),
                  part("k", "data.kanban", "Chore board", "{}", 12, 4)}});
  out.push_back({"reading list, Next",
                 "My reading list, with a button that picks the next book to read",
                 {table("t", "books", "Books", R"({"columns":["title","author","read"],"tick_columns":["read"]})"),
                  button("b", "Next book")}});
  // Two lists and a part whose props are empty: nothing in the settle part names the people or the
  // costs list before the pass runs.
  out.push_back({"trip costs, settle up",
                 "Costs of our camping trip: what each thing cost, who paid, and who owes whom so we can settle up",
                 {table("p", "people", "People", R"({"columns":["name","phone"]})"),
                  table("c", "costs", "Costs",
                        R"({"columns":["item","amount","paid_by","split_between"],"number_columns":["amount"]})"),
                  part("s", "data.settle", "Who owes whom")}});
  out.push_back({"lap timer",
                 "A stopwatch for my running, with a button that keeps each lap time",
                 {table("t", "laps", "Laps", R"({"columns":["lap","seconds"],"number_columns":["lap","seconds"]})"),
                  button("b", "Lap")}});
  // The props are two raw literals that the compiler joins into one JSON text. The comma between
  // the members sits at the end of the first piece, so splitting or reordering the pieces must
  // keep exactly one comma between members.
  out.push_back({"letter to each client",
                 "A letter to each client reminding them what they owe and by when, sent by e-mail",
                 {table("t", "clients", "Clients",
                        R"({"columns":["client","email","amount_owed","due_date"],"date_columns":["due_date"],)"
                        R"("number_columns":["amount_owed"]})"),
                  part("l", "data.letter", "Reminder", "{}", 12, 4)}});
  out.push_back({"map of cafes",
                 "A map of the cafés I have been to, with a pin for each and the ones I did not like greyed out",
                 {table("t", "cafes", "Cafés", R"({"columns":["name","suburb","liked"],"tick_columns":["liked"]})"),
                  part("m", "data.map", "Map", "{}", 12, 4)}});
  // The words ask for tapping, but the only part is the table, so this tool reaches the pass
  // without a button.
  out.push_back({"tap counter",
                 "Tap it each time a truck goes by and count the loads for each day",
                 {table("t", "trucks", "Trucks",
                        R"({"columns":["date","loads"],"date_columns":["date"],"number_columns":["loads"]})")}});
  out.push_back({"pasted newsletter",
                 "I paste in the school newsletter and it gives me all the dates and what is on",
                 {table("t", "events", "Events",
                        R"({"columns":["date","what","going"],"date_columns":["date"],"tick_columns":["going"]})")}});
  // The one fixture with two buttons on the same list, so their titles are what tells the two
  // apart.
  out.push_back({"flash cards",
                 "Flash cards for my Spanish: the word first, and its meaning when I ask, with a button for the ones "
                 "I know",
                 {table("t", "words", "Words", R"({"columns":["word","meaning","known"],"tick_columns":["known"]})"),
                  part("c", "data.card", "Card", "{}", 12, 3), button("b1", "Show the meaning"),
                  button("b2", "I know this one")}});
  // The words tie each lesson to a pupil, but the lessons list starts with no column that names
  // one.
  out.push_back({"pupils and lessons",
                 "My pupils, and the lessons I give each of them with the date, what we did and whether it is paid",
                 {table("p", "pupils", "Pupils", R"({"columns":["pupil","phone"]})"),
                  table("l", "lessons", "Lessons",
                        R"({"columns":["date","what_we_did","paid"],"date_columns":["date"],)"
                        R"("tick_columns":["paid"]})")}});
  out.push_back({"dishes wheel",
                 "A wheel to spin for who does the dishes tonight, leaving out whoever is away",
                 {table("t", "family", "Family", R"({"columns":["name","away"],"tick_columns":["away"]})"),
                  part("w", "data.wheel", "Wheel", "{}", 6, 4)}});
  out.push_back(
      {"opening checklist",
       "A checklist for opening the shop, reset every morning, with who signed it off and when",
       {table("s", "steps", "Steps", R"({"columns":["step","done"],"tick_columns":["done"]})"),
        table("c", "checks", "Sign-offs", R"({"columns":["date","signed_by","time_done"],"date_columns":["date"]})"),
        part("x", "data.steps", "Checklist", "{}", 12, 4)}});
  // Here too the button the words ask for is absent from the parts, and the words name two number
  // columns to be raised rather than one.
  out.push_back({"exercise counts",
                 "A tracker with a button that adds one to each of push ups and sit ups",
                 {table("t", "log", "Log",
                        R"({"columns":["date","push_ups","sit_ups"],"date_columns":["date"],)"
                        R"("number_columns":["push_ups","sit_ups"]})")}});
  out.push_back(
      {"plants, show thirsty",
       "My house plants and the room each is in, with a button to show only the ones that need water",
       {table("t", "plants", "Plants", R"({"columns":["plant","room","needs_water"],"tick_columns":["needs_water"]})"),
        button("b", "Show only the thirsty ones")}});
  out.push_back(
      {"meeting agenda timer",
       "The agenda for our weekly meeting, with a timer that runs each item's minutes in turn",
       {table("t", "agenda", "Agenda",
              R"({"columns":["item","minutes","minutes_spent"],"number_columns":["minutes","minutes_spent"]})"),
        part("x", "action.timer", "Timer", "{}", 6, 2)}});
  out.push_back({"talk notes, writing box",
                 "Notes for my talks, and a big box to write the one I pick",
                 {table("t", "talks", "Talks", R"({"columns":["title","date"],"date_columns":["date"]})"),
                  part("m", "input.markdown", "The talk", "{}", 12, 4)}});
  out.push_back({"recipes, pick dinner",
                 "Recipes with a photo of each dish and how long it takes, and a button to pick one for dinner",
                 {table("t", "recipes", "Recipes",
                        R"({"columns":["recipe","photo","minutes"],"photo_columns":["photo"],)"
                        R"("number_columns":["minutes"]})"),
                  button("b", "Pick tonight's dinner")}});
  out.push_back({"presents, mark bought",
                 "Christmas presents: who for, what, the price, and a button to mark the picked one as bought",
                 {table("t", "presents", "Presents",
                        R"({"columns":["person","present","price","bought"],"number_columns":["price"],)"
                        R"("tick_columns":["bought"]})"),
                  button("b", "Mark as bought")}});
  // The only tool with an outside source. The names in the source's two lists match columns of the
  // trips table: place on one side, temperature and wind_kmh on the other.
  out.push_back({"fishing trips, weather",
                 "A diary of fishing trips, with a button that fills in the weather now for the place",
                 {table("t", "trips", "Trips",
                        R"({"columns":["date","place","temperature","wind_kmh","catch"],"date_columns":["date"],)"
                        R"("number_columns":["temperature","wind_kmh"]})"),
                  button("b", "Fill in the weather")},
                 {{"web.weather.now", {"place"}, {"temperature", "wind_kmh"}, "The weather now at a place.", false}}});
  out.push_back(
      {"floor plan of rooms",
       "A floor plan of our new flat: each room with its width and depth in metres",
       {table("t", "rooms", "Rooms", R"({"columns":["room","width","depth"],"number_columns":["width","depth"]})"),
        part("p", "data.plan", "Floor plan", "{}", 12, 4)}});
  return out;
}

// --show-tools: each ask's answer and each tool after wiring, with the
// counting model and with none, printed above its line of the table.
bool show_tools = false;

// The fallback text keeps the listing going when a value cannot be written as JSON, instead of
// reading an empty result.
std::string text_of(const json::Value& value) {
  return json::to_text(value).value_or("(not JSON)");
}

// ---- the counting model --------------------------------------------------------

// The smallest value the schema allows: an object's required members (all
// its members when none is required), "none" where an enum offers it (the
// model adds nothing, the rules decide) and else its first value, the
// fewest items, a short text padded to its shortest length, 0, and true for
// a yes or no, since a yes takes the longer way through the pass.
json::Value small_answer(const json::Value& schema, std::size_t item = 0) {
  // A schema that is not an object, such as a bare true, has no keywords to follow, so the answer
  // is null.
  if (!schema.is_object()) return json::Value();
  // The enum is looked at before the type, so a string schema with an enum answers one of the
  // listed values and not "text". An empty enum falls through to the rules below.
  if (const auto one_of = schema.find("enum"); one_of != schema.end() && one_of->is_array() && !one_of->empty()) {
    // With ["add", "none"] the answer is "none", though it comes second; with ["add", "move"] it
    // is "add".
    const auto none = std::find(one_of->begin(), one_of->end(), json::Value("none"));
    return none != one_of->end() ? *none : one_of->front();
  }
  // Only the first alternative is followed. The item number goes along, so texts in a list stay
  // numbered even when their schema sits behind an anyOf.
  for (const char* any : {"anyOf", "oneOf"})
    if (const auto options = schema.find(any); options != schema.end() && options->is_array() && !options->empty())
      return small_answer(options->front(), item);
  const std::string type = schema.value("type", std::string());
  if (type == "object") {
    json::Value out = json::Value::object();
    // The fallbacks let an object schema with no properties come out as an empty object, and one
    // with no required list count as having none.
    const json::Value properties = schema.value("properties", json::Value::object());
    const json::Value required = schema.value("required", json::Value::array());
    for (const auto& [key, member] : properties.items()) {
      // With members a and b and required ["b"], only b is filled; with required empty or left
      // out, both are.
      const bool wanted =
          required.empty() || std::find(required.begin(), required.end(), json::Value(key)) != required.end();
      // The item number is not passed on, so numbering starts afresh inside an object: two objects
      // in one list both get "text" for the same string member.
      if (wanted) out[key] = small_answer(member);
    }
    return out;
  }
  if (type == "array") {
    json::Value out = json::Value::array();
    // Without minItems the count is 0 and the list stays empty, so nothing below it in the schema
    // is visited.
    const std::size_t count = schema.value("minItems", std::size_t{0});
    const json::Value items = schema.value("items", json::Value::object());
    // Numbers start at 1 because 0 stands for "not in a list". A list of strings with minItems 2
    // becomes "text 1", "text 2", so its entries differ from each other.
    for (std::size_t at = 0; at < count; ++at) out.push_back(small_answer(items, at + 1));
    return out;
  }
  if (type == "string") {
    std::string text = item == 0 ? std::string("text") : "text " + std::to_string(item);
    // Padding adds ten characters at a time and may overshoot: for minLength 12, "text" grows to
    // the 14 characters of "text more text".
    const std::size_t shortest = schema.value("minLength", std::size_t{0});
    while (core::unicode::char_count(text) < shortest) text += " more text";
    // Clipping comes after padding, so the upper limit has the last word. With minLength and
    // maxLength both 12, the padded text is cut back to "text more te".
    if (const auto longest = schema.find("maxLength"); longest != schema.end() && longest->is_number_unsigned())
      text = std::string(core::unicode::clip_chars(text, longest->get<std::size_t>()));
    return text;
  }
  if (type == "boolean") return true;
  // A given minimum takes the place of 0, so a number from 1 to 5 is answered with 1.
  if (type == "integer" || type == "number") return schema.value("minimum", 0);
  // A missing type, or one not handled above, gives null.
  return json::Value();
}

// What one wiring asked of the model.
struct Tally {
  std::size_t requests = 0;
  std::size_t prompt_chars = 0;
  // Summed from counts already rounded up per request, so it can exceed the same sum worked out
  // from prompt_chars: two prompts of 5 characters count 2 + 2 = 4 tokens, while 10 characters at
  // once would be 3.
  std::size_t prompt_tokens = 0;
  std::size_t answer_tokens = 0;
  std::size_t answer_budget = 0;  // the max_tokens the asks allowed
  // Keyed by schema name, or by "(adapter)" and "(stream)" for the other two kinds of ask. The map
  // keeps its names sorted, so the printed lists have the same order on each run.
  std::map<std::string, std::size_t> questions;
};

std::size_t tokens_of(std::size_t chars) {
  // Adding 3 before the whole-number division rounds up: 0 gives 0, 1 to 4 give 1, and 5 gives 2.
  return (chars + 3) / 4;
}

// Answers every ask at once and counts it. The prompt is the system text and
// the user text (the schema goes to the server as a grammar, not as prompt
// text); the answer is the compact JSON text.
class CountingModel final : public b::ModelAccess {
 public:
  bool has_model() const override { return true; }

  boost::asio::awaitable<core::Result<json::Value>> ask_model_json(std::string_view system_prompt,
                                                                   std::string_view user_text,
                                                                   std::string_view schema_name,
                                                                   const json::Value& schema,
                                                                   std::uint32_t max_tokens) override {
    // The answer depends on the schema alone; the prompts are only measured. The same schema
    // therefore gets the same answer whatever the tool.
    json::Value answer = small_answer(schema);
    const std::size_t prompt = core::unicode::char_count(system_prompt) + core::unicode::char_count(user_text);
    // An answer that cannot be written as text counts as 0 characters, but the request is still
    // counted.
    const std::size_t answered = core::unicode::char_count(json::to_text(answer).value_or(""));
    count(schema_name, prompt, answered, max_tokens);
    // Printing here cannot disturb a timing: main sets show_tools together with table_only and
    // returns before the benchmarks run.
    if (show_tools)
      std::printf("    asked %s, answered %s\n", std::string(schema_name).c_str(), text_of(answer).c_str());
    co_return answer;
  }

  boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() override { co_return std::nullopt; }

  boost::asio::awaitable<std::optional<b::AdapterDecision>> decide_with_adapter(
      std::string_view context, std::string_view question, std::span<const b::AdapterOption> options) override {
    // The options are part of what is asked, so each option's text is added to the context and the
    // question.
    std::size_t prompt = core::unicode::char_count(context) + core::unicode::char_count(question);
    for (const b::AdapterOption& option : options) prompt += core::unicode::char_count(option.text);
    // Counted although no decision comes back. An answer of 1 character rounds up to 1 token, the
    // same as the budget passed beside it.
    count("(adapter)", prompt, 1, 1);
    co_return std::nullopt;
  }

  boost::asio::awaitable<core::Result<std::string>> stream_chat(const b::StreamedChat& chat) override {
    const std::size_t prompt =
        core::unicode::char_count(chat.system_prompt) + core::unicode::char_count(chat.user_text);
    // The 4 is the length of the "text" returned below; the two have to change together for the
    // answer tokens to stay right.
    count("(stream)", prompt, 4, chat.max_tokens);
    co_return std::string("text");
  }

  // Hands over what was counted since the last call and starts again from zero. print_table calls
  // it after each wiring, which is what makes a row cover one tool.
  Tally take() {
    std::lock_guard lock(mutex_);
    Tally out = std::move(tally_);
    // The reset is needed even after the move: moving a plain number copies it, so without this
    // line the old counts would carry into the next row.
    tally_ = Tally{};
    return out;
  }

 private:
  void count(std::string_view name, std::size_t prompt_chars, std::size_t answer_chars, std::uint32_t budget) {
    // One lock covers all the fields, so take() sees a request either whole or not at all.
    std::lock_guard lock(mutex_);
    ++tally_.requests;
    tally_.prompt_chars += prompt_chars;
    tally_.prompt_tokens += tokens_of(prompt_chars);
    tally_.answer_tokens += tokens_of(answer_chars);
    tally_.answer_budget += budget;
    ++tally_.questions[std::string(name)];
  }

  std::mutex mutex_;
  Tally tally_;
};

// ---- one pass ---------------------------------------------------------------------

struct Wired {
  std::vector<core::WidgetNode> parts;
  std::vector<std::string> notes;
};

// The pass runs on an event loop of the calling thread, so a timing is the
// pass's own work, without the hand-over to the shared runtime's threads.
Wired wire(const Fixture& fixture, b::ModelAccess& model) {
  // The fixture's parts are copied because the same fixtures serve the table and each timing;
  // every wiring has to start from the unwired tool. The notes start empty.
  Wired tool{fixture.parts, {}};
  boost::asio::io_context loop;
  std::exception_ptr failed;
  // This only creates the coroutine. The pass starts once the loop runs, and fixture, model and
  // tool stay alive until then because the loop is run inside this function.
  auto pass = b::wire_tool(model, b::WiredTool{tool.parts, tool.notes}, fixture.words, fixture.sources, std::nullopt);
  // The handler gets a null pointer on success and the exception otherwise. It holds failed by
  // reference, which is sound because the handler runs during loop.run() below.
  boost::asio::co_spawn(loop, std::move(pass), [&failed](std::exception_ptr error) { failed = error; });
  // Returns when the loop has no work left, which means the pass has ended and failed is set if it
  // threw.
  loop.run();
  // Raised again only after the loop is done, so a failed pass cannot be printed or timed as if it
  // were a finished tool.
  if (failed) std::rethrow_exception(failed);
  return tool;
}

void show(const char* how, const Wired& tool) {
  std::printf("    %s:\n", how);
  for (const core::WidgetNode& w : tool.parts)
    std::printf("      %s \"%s\" [%s] %s\n", w.widget_type.c_str(), w.title.c_str(), w.binding_key.c_str(),
                text_of(w.props).c_str());
  for (const std::string& note : tool.notes) std::printf("      note: %s\n", note.c_str());
}

// One question asked once and another three times give "a, b x3"; a wiring that asked nothing
// gives "-", so the column is not left blank.
std::string asked_list(const Tally& tally) {
  std::string out;
  for (const auto& [name, times] : tally.questions) {
    if (!out.empty()) out += ", ";
    out += name;
    if (times > 1) out += " x" + std::to_string(times);
  }
  return out.empty() ? "-" : out;
}

void print_table(const std::vector<Fixture>& tools) {
  CountingModel model;
  Tally total;
  std::printf(
      "Model requests per wiring (a new tool; every ask answered at once with the smallest valid answer;\n"
      "tokens = characters / 4, rounded up per request; budget = the asks' max_tokens)\n\n");
  std::printf("%-3s %-24s %5s %8s %8s %7s %7s %6s  %s\n", "#", "request", "asks", "p.chars", "p.tokens", "a.tokens",
              "budget", "parts", "questions");
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const Wired wired = wire(tools[i], model);
    // The second wiring under show_tools uses the model from no_model(), so it adds nothing to
    // this tally or to the next one.
    const Tally tally = model.take();
    if (show_tools) {
      show("with the counting model", wired);
      show("with no model", wire(tools[i], b::no_model()));
    }
    // printf's %s needs a null at the end, which a string_view does not promise, hence the copy.
    const std::string name(tools[i].name);
    // Rows are numbered from 1 while the benchmarks count from 0, so row 1 is BM_WireNoModel/0.
    // The last pair is the number of parts before and after wiring.
    std::printf("%-3zu %-24s %5zu %8zu %8zu %7zu %7zu %2zu->%-2zu  %s\n", i + 1, name.c_str(), tally.requests,
                tally.prompt_chars, tally.prompt_tokens, tally.answer_tokens, tally.answer_budget,
                tools[i].parts.size(), wired.parts.size(), asked_list(tally).c_str());
    total.requests += tally.requests;
    total.prompt_chars += tally.prompt_chars;
    total.prompt_tokens += tally.prompt_tokens;
    total.answer_tokens += tally.answer_tokens;
    total.answer_budget += tally.answer_budget;
    for (const auto& [question, times] : tally.questions) total.questions[question] += times;
  }
  // The four leading spaces stand for the number column and its gap, which keeps the totals under
  // their headings.
  std::printf("    %-24s %5zu %8zu %8zu %7zu %7zu\n", "total", total.requests, total.prompt_chars, total.prompt_tokens,
              total.answer_tokens, total.answer_budget);
  const double n = static_cast<double>(tools.size());
  std::printf("    %-24s %5.1f %8.0f %8.0f %7.1f %7.0f\n", "mean per wiring", static_cast<double>(total.requests) / n,
              static_cast<double>(total.prompt_chars) / n, static_cast<double>(total.prompt_tokens) / n,
              static_cast<double>(total.answer_tokens) / n, static_cast<double>(total.answer_budget) / n);
  std::printf("    questions over all: %s\n\n", asked_list(total).c_str());
  // Pushes the table out before the timings start, also when stdout is buffered because it goes to
  // a file or a pipe.
  std::fflush(stdout);
}

const std::vector<Fixture>& the_tools() {
  // Built on the first call and then shared. main makes that call for the table, so parsing the
  // fixtures' props is not part of any timing.
  static const std::vector<Fixture> tools = fixtures();
  return tools;
}

// ---- the timings -------------------------------------------------------------------
// Each iteration copies the tool's few parts and wires the copy.

void BM_WireNoModel(benchmark::State& state) {
  // The index is not checked, so the range registered below must stay within the list.
  const Fixture& fixture = the_tools()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(fixture.name));
  for (auto _ : state) {
    Wired wired = wire(fixture, b::no_model());
    // Marks the result as used, so the optimizer cannot drop the work that made it.
    benchmark::DoNotOptimize(wired);
  }
}
// DenseRange includes both ends, so 0 to 19 registers 20 benchmarks, one for each tool.
BENCHMARK(BM_WireNoModel)->DenseRange(0, 19)->Unit(benchmark::kMicrosecond);

// All 20 tools one after the other: one figure for the set.
void BM_WireNoModelAllTwenty(benchmark::State& state) {
  // One iteration is a wiring of the whole set, so the reported time divided by 20 is the mean per
  // tool.
  for (auto _ : state)
    for (const Fixture& fixture : the_tools()) {
      Wired wired = wire(fixture, b::no_model());
      benchmark::DoNotOptimize(wired);
    }
}
BENCHMARK(BM_WireNoModelAllTwenty)->Unit(benchmark::kMillisecond);

// The pass's own work when every question is answered at once.
void BM_WireCountingModelAllTwenty(benchmark::State& state) {
  // Made once, outside the timed loop. take() is not called here, so the counts add up over all
  // iterations; the time includes building the answers and counting them.
  CountingModel model;
  for (auto _ : state)
    for (const Fixture& fixture : the_tools()) {
      Wired wired = wire(fixture, model);
      benchmark::DoNotOptimize(wired);
    }
}
BENCHMARK(BM_WireCountingModelAllTwenty)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bool table_only = false;
  // Starts at 1 to keep the program name in argv[0].
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    // The program's own flags are taken out and the rest moved down, because the benchmark library
    // would report them as unrecognized. From "--table-only --benchmark_filter=All" only the
    // filter stays, at argv[1], and kept ends at 2.
    if (std::strcmp(argv[i], "--table-only") == 0)
      table_only = true;
    else if (std::strcmp(argv[i], "--show-tools") == 0)
      show_tools = table_only = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  // Printed before the library sees its arguments, so the table also appears when one of those
  // arguments is then refused.
  print_table(the_tools());
  if (table_only) return 0;
  benchmark::Initialize(&argc, argv);
  // Initialize takes out the flags it knows, so whatever is left besides the program name is a
  // mistake and ends the run with code 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
