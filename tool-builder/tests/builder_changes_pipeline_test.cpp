// The change pipeline end to end: a locked part stays byte for byte as it
// was whatever is asked and answered; the word rules that rewrite the list
// of changes; the standing instruction for a writing button; the closing
// layout; the loop's small kinds; the empty list; and the model's list as
// the stand-in server gives it, refuses it, garbles it or is slow with it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "builder_changes_support.hpp"
#include "quorvel/builder/changes/change_tool.hpp"

namespace changes_pipeline_test {

using namespace decisions_test;
using namespace std::chrono_literals;

// The app id is "yard" in each request, also for tools made by tool_of, which set no id of their
// own. Scope and prompt are taken by value and moved on, so a caller can pass temporaries.
core::CompilePatchRequest request_of(core::PatchScope scope, std::string prompt) {
  return change_request("yard", std::move(scope), std::move(prompt));
}
core::PatchScope global() {
  return core::PatchScope{core::PatchScope::Global{}};
}
// The id is not checked against a tool here, so a test can aim at a part that does not exist, as
// "w_nowhere" does further down.
core::PatchScope control(std::string id) {
  return core::PatchScope{core::PatchScope::Control{std::move(id)}};
}

// The answer has two layers, and the tests read them in order. A failed Result means the route
// itself broke off, as on a stop. A good Result with an empty optional means the route has no
// answer and the tool is built anew. A good Result with a value holds the changed tool. So
// `changed && *changed` asks for a tool, while `changed` alone asks just that nothing broke off.
core::Result<std::optional<b::ToolBuildResult>> change(b::ModelAccess& model, const core::AppBlueprint& tool,
                                                       const core::CompilePatchRequest& request,
                                                       Route* seen = nullptr) {
  return run_change(model, tool, request, seen);
}

// Gives null when no part has the id. The pointer goes into the caller's vector, so it must not
// outlive that vector or a change of its size; several tests dereference it directly and count on
// the part being there.
const core::WidgetNode* find(const std::vector<core::WidgetNode>& parts, std::string_view id) {
  for (const core::WidgetNode& w : parts)
    if (w.id == id) return &w;
  return nullptr;
}

// Works on its own copy of the part, so the one passed in keeps its grid. The numbers come as row,
// column, width, height: `9, 5, 6, 3` is a part at row 9, column 5, six columns wide and three
// rows high.
core::WidgetNode placed(core::WidgetNode w, std::uint16_t row, std::uint8_t col, std::uint8_t col_span,
                        std::uint8_t row_span) {
  w.grid.row = row;
  w.grid.col = col;
  w.grid.col_span = col_span;
  w.grid.row_span = row_span;
  return w;
}

// ---- locked parts --------------------------------------------------------------

// A tool with a locked part of each kind the change steps touch, beside
// unlocked ones of the same kinds on the same list.
core::AppBlueprint yard_tool() {
  core::AppBlueprint tool;
  tool.app_id = "yard";
  tool.title = "Yard jobs";
  tool.description = "Jobs in the yard and what they cost";
  // Map, wheel and both timers are bound to "jobs", the list the two tables show, so a change to a
  // column of that list concerns locked and unlocked parts at once.
  core::WidgetNode map = part("w_map_8", "data.map", "Where", R"({"locked":true})");
  map.binding_key = "jobs";
  core::WidgetNode wheel = part("w_wheel_7", "data.wheel", "Who does it", R"({"locked":true})");
  wheel.binding_key = "jobs";
  core::WidgetNode kept_timer = part("w_timer_10", "action.timer", "Kept timer", R"({"locked":true})");
  kept_timer.binding_key = "jobs";
  core::WidgetNode timer = part("w_timer_11", "action.timer", "Egg timer");
  timer.binding_key = "jobs";
  // The formula sums "note", a column neither table lists. That gives the figures step a reason to
  // touch this part, which the lock has to withstand.
  core::WidgetNode locked_figure = figure("w_metric_5", "Spent so far", "SUM(jobs.note)");
  // figure() is called without props, so the lock is put in afterwards, replacing whatever props
  // the figure had.
  locked_figure.props = parse(R"({"locked":true})");
  // The two tables mirror each other: same list, same worked-out price, same tick column, one
  // locked and one not. The locked one sits at row 9, column 5, well below the first table's rows
  // 1 to 4, so a fresh layout that ignored the lock would move it and be noticed.
  tool.widgets = {
      placed(table("w_grid_1", "jobs", "Jobs",
                   R"({"columns":["job","customer","price","done","crossed_off"],"money_columns":["price"],)"
                   R"("number_columns":["price"],"tick_columns":["done"],"worked_out":[{"key":"price","op":"add",)"
                   R"("of":["a","b"]}]})"),
             1, 1, 12, 4),
      placed(table("w_grid_2", "jobs", "Old jobs",
                   R"({"columns":["job","customer","price","done"],"locked":true,"number_columns":["price"],)"
                   R"("tick_columns":["done"],"worked_out":[{"key":"price","op":"add","of":["a","b"]}],)"
                   R"("row_buttons":[{"actions":[{"do":"set","list":"jobs","column":"done","to":"tick"}]}]})"),
             9, 5, 6, 3),
      part("w_press_3", "action.press", "Write a note",
           R"({"actions":[{"do":"ask_model","with":"Write a thank-you note."}]})"),
      part("w_press_4", "action.press", "Kept note",
           R"({"actions":[{"do":"ask_model","with":"Be brief."},)"
           R"({"do":"set","list":"jobs","column":"done","to":"tick"}],"locked":true})"),
      locked_figure,
      figure("w_metric_6", "Jobs", "COUNT(jobs)"),
      wheel,
      map,
      part("w_tap_9", "input.tap_counter", "Taps", R"({"counters":["Birds"],"locked":true,"rows_from":{}})"),
      kept_timer,
      timer,
      part("w_banner_12", "text.banner", "Welcome", R"({"locked":true})"),
  };
  return tool;
}

// The order of the three tests matters: the key is looked for once the props are known to be an
// object, and read once it is known to be there. Just the value true counts as locked, so a
// "locked" holding false or a text does not.
bool locked(const core::WidgetNode& w) {
  return w.props.is_object() && w.props.contains("locked") && w.props["locked"] == true;
}

// Every locked part of the tool is in the answer exactly as it was, and is
// not among the parts the answer removes.
void expect_locked_parts_kept(const core::AppBlueprint& tool, const std::optional<b::ToolBuildResult>& answer,
                              const std::string& what) {
  // With no answer there are no parts to compare, so this passes without checking anything. A
  // caller that wants proof of a real check has to make sure of an answer itself, as the large
  // test does with its counter.
  if (!answer) return;
  for (const core::WidgetNode& was : tool.widgets) {
    if (!locked(was)) continue;
    const core::WidgetNode* now = find(answer->widgets, was.id);
    // An ASSERT leaves this function, not the test that called it: after a missing part the
    // remaining locked parts go unchecked for this answer, but the caller's loop goes on to its
    // next case. It also guards the dereference below.
    ASSERT_NE(now, nullptr) << what << ": " << was.id;
    // The whole record is compared, so a moved grid, a new title or a changed binding fails as
    // surely as altered props.
    EXPECT_TRUE(core::records_equal(*now, was))
        << what << ": " << was.id << " became " << compact(core::widget_node_to_value(*now));
    // Looked at separately, because an answer could list a part as removed while still carrying it
    // among its widgets.
    EXPECT_EQ(std::count(answer->removed_widget_ids.begin(), answer->removed_widget_ids.end(), was.id), 0)
        << what << ": " << was.id;
  }
}

// The decisions after the list answer as a model might: settings for the
// timers, a row filter, row rules, a table change about rows.
void script_decisions(ScriptedModel& model) {
  // Answers are filed under the name of the decision asked for. Which of these four are used
  // depends on the kinds of change a run carries out, so a given run may leave some untouched.
  model.answer("part_settings", R"({"set":[{"because":"four minutes","option":"count_down_minutes","value":"4"}]})");
  model.answer("table_change", R"({"column":"done","kind":"which_rows","order":"none"})");
  // Read together: not all rows, just those whose "done" is not ticked, with no second condition.
  model.answer("only_rows", R"({"all_rows":false,"and_column":"none","and_value":"","and_when":"empty",)"
                            R"("column":"done","value":"","when":"not_ticked"})");
  // A rule with numbers in it: a price above 100 gets the label "Dear" in the tone "bad".
  model.answer("row_rules", R"({"rules":[{"column":"price","label":"Dear","tone":"bad","value":"100",)"
                            R"("when":"above"}]})");
}

// A build's pause runs its length unless the build is stopped: a stop that
// came before it, or one that comes while it waits, ends it at once.
TEST(BuildPause, AStopEndsItAtOnce) {
  // The stopped cases ask for 30 s, far beyond the 1 s allowed below, so a pause that missed its
  // stop cannot pass by chance. The unstopped case asks for 60 ms, which keeps the test quick.
  const struct {
    const char* name;
    bool stopped_before;
    bool stopped_during;
    std::chrono::milliseconds span;
    // What pause() should return: true when the span ran out, false when a stop ended it.
    bool waited;
  } cases[] = {
      {"no stop", false, false, 60ms, true},
      {"a stop before", true, false, 30s, false},
      {"a stop during", false, true, 30s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{c.stopped_before};
    // The context has to see later changes to `stop`, since the second stopped case sets it while
    // the pause is already waiting. The empty third member is the progress callback, which a pause
    // has no use for here.
    const b::BuildContext context{b::no_model(), stop, {}};
    // One thread: the stop is set once the pause has begun to wait.
    boost::asio::io_context io;
    // Empty until the coroutine has finished, which tells "never got to the end" apart from
    // "returned false".
    std::optional<bool> waited;
    // The coroutine writes to `waited` and reads `context` and `c` by reference. That holds
    // because io.run() below does not return before the coroutine is done, and all of them outlive
    // that call.
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { waited = co_await context.pause(c.span); }, boost::asio::detached);
    // Queued behind the start of the coroutine. On the single thread the coroutine runs first, up
    // to its wait, and then this handler sets the stop.
    if (c.stopped_during) boost::asio::post(io, [&] { stop = true; });
    // The clock starts before run(), because neither the coroutine nor the posted stop does
    // anything until then.
    const auto began = std::chrono::steady_clock::now();
    // run() returns once no work is left. A 30 s timer left pending after the stop would hold it
    // here, and so would show up in `took`.
    io.run();
    const auto took = std::chrono::steady_clock::now() - began;
    // Tests that a value is present, not that it is true; the value itself is compared on the next
    // line.
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, c.waited);
    // An unstopped pause has just a lower bound, as a busy machine may wake it late. A stopped one
    // has just an upper bound, since it may end after no time at all.
    if (c.waited)
      EXPECT_GE(took, c.span);
    else
      EXPECT_LT(took, 1s);
  }
}

// Requests and model answers of every kind over the tool, each run through
// the whole change route under the whole-tool scope, and every part under
// the one-part scope: no answer ever alters a locked part.
TEST(ChangeLockedParts, NoRequestOrAnswerAltersALockedPart) {
  // Shared by all runs and const, so each run starts from the same tool and is compared against
  // it.
  const core::AppBlueprint tool = yard_tool();
  // The prompts are worded to set off different rules: rounding, filters, the writing rule,
  // timers, the wheel, the map, tap counts, history and date stamps. Each meets every answer
  // below, so many pairs do not match, which is wanted: a rule may then act on a list written for
  // something else.
  const std::vector<std::string> prompts = {
      "take the customer column out",
      "add a column for the price, and flag the ones over 100 in red",
      "add a status column: waiting, doing or done, and count the jobs by waiting, doing or done",
      "round the prices up",
      "hide the jobs that are crossed off without losing them",
      "never use the word cheap, keep it short",
      "make it count down from four minutes",
      "show only the jobs that are not done",
      "which customer have I not visited for the longest",
      "make Sam's slice half as likely on the wheel",
      "show the km to the next stop and the total altogether",
      "number them in the order they happened on the map",
      "count twice if tapped within 3 seconds and keep each count",
      "keep each job as history",
      "put a date stamp on the button that ticks a job done, and a number of the ones I tick",
  };
  // From the empty list, over single and double changes, to one that renames a table and then
  // removes it. Words such as "waiting, doing or done" repeat a prompt, so that the rules which
  // rewrite the list find something to work on when the two meet.
  const std::vector<std::string> answers = {
      R"({"changes":[]})",
      R"({"changes":[{"change":"remove_column","part":"none","list":"jobs","words":"customer"}]})",
      R"({"changes":[{"change":"add_column","part":"none","list":"jobs","words":"price"},)"
      R"({"change":"add_column","part":"none","list":"jobs","words":"done_on"}]})",
      R"({"changes":[{"change":"add_column","part":"none","list":"jobs","words":"waiting, doing or done"},)"
      R"({"change":"add_part","part":"none","list":"none","words":"a count of jobs by waiting, doing or done"}]})",
      R"({"changes":[{"change":"change_part","part":"w_grid_1","list":"none","words":"show only the jobs not done"},)"
      R"({"change":"change_part","part":"w_metric_6","list":"none","words":"the total price"},)"
      R"({"change":"change_part","part":"w_timer_11","list":"none","words":"four minutes"}]})",
      R"({"changes":[{"change":"rename_part","part":"w_grid_1","list":"none","words":"Work"},)"
      R"({"change":"remove_part","part":"w_press_3","list":"none","words":""},)"
      R"({"change":"remove_part","part":"w_grid_1","list":"none","words":""}]})",
      R"({"changes":[{"change":"add_part","part":"none","list":"none","words":"a table of the jobs not done"},)"
      R"({"change":"add_list","part":"none","list":"none","words":"visits, each with the date"}]})",
      // A server that does not hold to the schema: locked and unknown ids.
      R"({"changes":[{"change":"remove_part","part":"w_grid_2","list":"none","words":""},)"
      R"({"change":"rename_part","part":"w_map_8","list":"none","words":"Gone"},)"
      R"({"change":"change_part","part":"w_tap_9","list":"none","words":"within 3 seconds"},)"
      R"({"change":"remove_column","part":"none","list":"jobs","words":"done"}]})",
  };
  // Counts the runs that gave a tool, because the check on locked parts passes silently when there
  // is none.
  int answered = 0;
  for (const std::string& prompt : prompts)
    for (const std::string& answer : answers) {
      // A fresh model per run, so neither scripted answers nor recorded asks carry over from one
      // pair to the next.
      ScriptedModel model;
      model.answer("tool_changes", answer);
      script_decisions(model);
      auto changed = change(model, tool, request_of(global(), prompt));
      // A run may end without a tool, but it may not fail: the outer result has to be good for
      // each pair, however poorly prompt and answer fit.
      ASSERT_TRUE(changed) << prompt << " / " << answer;
      if (*changed) ++answered;
      expect_locked_parts_kept(tool, *changed, prompt + " / " + answer);
    }
  // The one-part runs take each part in turn as the target, the locked ones too, so a request
  // aimed straight at a locked part is covered as well. No list of changes is scripted here, as
  // the scope already names the part.
  for (const core::WidgetNode& w : tool.widgets)
    for (const std::string& prompt : prompts) {
      ScriptedModel model;
      script_decisions(model);
      auto changed = change(model, tool, request_of(control(w.id), prompt));
      ASSERT_TRUE(changed) << w.id << " / " << prompt;
      if (*changed) ++answered;
      expect_locked_parts_kept(tool, *changed, w.id + " / " + prompt);
    }
  // The table ran the route, not only its early ways out.
  EXPECT_GT(answered, 100);
}

// The layout of the closing would move a locked part, and the figures step
// would rewrite or take off a locked figure; the part stays as it was.
TEST(ChangeLockedParts, TheClosingPutsALockedPartBackAsItWas) {
  const core::AppBlueprint tool = yard_tool();
  ScriptedModel model;
  // The list holds a single rename of an unlocked table, so any other difference in the answer
  // comes from the closing steps and not from a change that was asked for.
  model.answer("tool_changes",
               R"({"changes":[{"change":"rename_part","part":"w_grid_1","list":"none","words":"Work"}]})");
  auto changed = change(model, tool, request_of(global(), "call the table Work"));
  ASSERT_TRUE(changed && *changed);
  // Refers into `changed`, which must stay alive and unmoved while the parts are read.
  const auto& parts = (*changed)->widgets;
  // Equal sizes rule out a part dropped or added by the closing, before the lookups below
  // dereference what they find.
  ASSERT_EQ(parts.size(), tool.widgets.size());
  EXPECT_EQ(find(parts, "w_grid_1")->title, "Work");
  // The unlocked parts are laid out again; the locked table keeps its place
  // and the locked figure its formula over a column that holds no numbers.
  EXPECT_EQ(find(parts, "w_grid_1")->grid.row, 1);
  // Row 9 and column 5 are the values yard_tool gave it. A layout that packed the parts from the
  // top would have changed at least one of them.
  EXPECT_EQ(find(parts, "w_grid_2")->grid.row, 9);
  EXPECT_EQ(find(parts, "w_grid_2")->grid.col, 5);
  EXPECT_EQ(find(parts, "w_metric_5")->formula, std::optional<std::string>("SUM(jobs.note)"));
  // The locked figure must not be reported as taken off either.
  EXPECT_TRUE((*changed)->removed_widget_ids.empty());
}

// ---- rewriting the list ------------------------------------------------------------

core::AppBlueprint tool_of(std::vector<core::WidgetNode> parts) {
  // Sets no id and no description, just a title and the parts, for tests in which those do not
  // matter.
  core::AppBlueprint tool;
  tool.title = "Tool";
  tool.widgets = std::move(parts);
  return tool;
}

// Each change is copied out of the parsed array, which lives until the loop ends and no longer.
std::vector<json::Value> changes_of(std::string_view text) {
  std::vector<json::Value> out;
  for (const json::Value& c : parse(text)) out.push_back(c);
  return out;
}

// Turns the changes back into one JSON text, so a single comparison covers their number, order,
// keys and words. An empty list gives "[]".
std::string listed(const std::vector<json::Value>& changes) {
  json::Value out = json::Value::array();
  for (const json::Value& c : changes) out.push_back(c);
  return compact(out);
}

TEST(ChangeRewrites, WordRulesRewriteTheList) {
  const core::WidgetNode jobs = table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","price"]})");
  // Differs from `jobs` just in its "only" filter, under the same id, so a case can show what the
  // filter alone does to the outcome.
  const core::WidgetNode filtered =
      table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","price"],"only":{"column":"job","when":"filled"}})");
  core::WidgetNode wheel = part("w_wheel_1", "data.wheel", "Who");
  core::WidgetNode locked_wheel = part("w_wheel_1", "data.wheel", "Who", R"({"locked":true})");
  core::WidgetNode map = part("w_map_1", "data.map", "Stops");
  // The map is tied to the list "stops", as is the table w_grid_2, so the distance and order rules
  // can go from the map to the table that holds its rows.
  map.binding_key = "stops";
  const core::WidgetNode stops = table("w_grid_2", "stops", "Stops", R"({"columns":["stop","address"]})");
  // Mind the order: the arguments come as change, part, list, words, while the text has its keys
  // as change, list, part, words, the order the expected texts below are written in too.
  const auto c = [](std::string change, std::string part, std::string list, std::string words) {
    return compact(json::Value::object({{"change", change}, {"list", list}, {"part", part}, {"words", words}}));
  };
  // Several cases come in pairs that differ in one thing: a wheel and a locked wheel, a table with
  // and without a filter, a tool with and without a map, a history with and without a reset. The
  // second of the pair shows where a rule has to hold back, or do less. When a rule is widened,
  // these are the cases that tell whether it now reaches too far.
  const struct {
    const char* what;
    core::AppBlueprint tool;
    // Matters as much as the list: the rules take labels, names and whole sentences from it. In
    // the marking case both added columns give way to one change of the table, whose words are the
    // full request.
    std::string request;
    // The list as a model might give it. In the first case it names a column by its choices, "red,
    // amber or green", and asks for a count by the same words.
    std::string changes;
    // First case traced: the column gets the name "priority" from the request, the three choices
    // move to "options", and the count, which named the choices, now reads "count the jobs by
    // priority". History case traced: "date_seen" and "who" come from two separate changes, the
    // underscore turns into a blank, and both end up in one add_list as "date seen and who".
    std::string rewritten;
  } cases[] = {
      {"a column named by its choices, and a count by them", tool_of({jobs}),
       "Add a priority for each job: red, amber or green, and count the jobs by red, amber or green",
       "[" + c("add_column", "none", "jobs", "red, amber or green") + "," +
           c("add_part", "none", "none", "count the jobs by red, amber or green") + "]",
       R"([{"change":"add_column","list":"jobs","options":["red","amber","green"],"part":"none",)"
       R"("words":"priority"},)" +
           c("add_part", "none", "none", "count the jobs by priority") + "]"},
      {"a piece of four words: the labels the request sorts into instead", tool_of({jobs}),
       "add a status and put each job under urgent, later or done",
       "[" + c("add_column", "none", "jobs", "status of the job now, done") + "]",
       R"([{"change":"add_column","list":"jobs","options":["urgent","later","done"],"part":"none",)"
       R"("words":"status of the job now, done"}])"},
      {"marking rows by a limit goes to the table; the second column is dropped", tool_of({jobs}),
       "Make the price go red when it is over 100",
       "[" + c("add_column", "none", "jobs", "over budget") + "," + c("add_column", "none", "jobs", "flag") + "," +
           c("rename_part", "w_grid_1", "none", "Work") + "]",
       "[" + c("change_part", "w_grid_1", "none", "Make the price go red when it is over 100") + "," +
           c("rename_part", "w_grid_1", "none", "Work") + "]"},
      {"a flag word before a full stop still marks rows by a limit", tool_of({jobs}), "Jobs older than 30 days, flag.",
       "[" + c("add_column", "none", "jobs", "age in days") + "," + c("add_column", "none", "jobs", "flag") + "]",
       "[" + c("change_part", "w_grid_1", "none", "Jobs older than 30 days, flag.") + "]"},
      {"marking rows by a limit on a filtered table drops every column", tool_of({filtered}),
       "Make the price go red when it is over 100", "[" + c("add_column", "none", "jobs", "over budget") + "]", "[]"},
      {"a mark without a limit leaves the list", tool_of({jobs}), "Highlight the price column",
       "[" + c("add_column", "none", "jobs", "price") + "]", "[" + c("add_column", "none", "jobs", "price") + "]"},
      {"the slices are the wheel's change", tool_of({jobs, wheel}), "Make Sam's slice half as likely",
       "[" + c("add_column", "none", "jobs", "slice size") + "," + c("change_part", "w_wheel_1", "none", "x") + "," +
           c("add_part", "none", "none", "a button") + "]",
       "[" + c("add_part", "none", "none", "a button") + "," +
           c("change_part", "w_wheel_1", "none", "Make Sam's slice half as likely") + "]"},
      {"a locked wheel is left alone", tool_of({jobs, locked_wheel}), "Make Sam's slice half as likely",
       "[" + c("add_column", "none", "jobs", "slice size") + "]",
       "[" + c("add_column", "none", "jobs", "slice size") + "]"},
      {"the distance to the next stop, with its total", tool_of({stops, map}),
       "Show the km to the next stop, and the total altogether",
       "[" + c("add_column", "none", "stops", "distance") + "," + c("add_part", "none", "none", "a total") + "]",
       "[" + c("add_column", "none", "stops", "km to next") + "," +
           c("add_part", "none", "none", "a number showing the total km to next") + "]"},
      {"no map, no distance route", tool_of({stops}), "Show the km to the next stop",
       "[" + c("add_column", "none", "stops", "distance") + "]",
       "[" + c("add_column", "none", "stops", "distance") + "]"},
      {"a map request answered with nothing", tool_of({stops, map}), "Number them in the order I go", "[]",
       "[" + c("change_part", "w_map_1", "none", "Number them in the order I go") + "]"},
      {"a map request that names the table keeps the table's change", tool_of({stops, map}),
       "Number the stops in the table in order",
       "[" + c("change_part", "w_grid_2", "none", "number the rows in order") + "]",
       "[" + c("change_part", "w_grid_2", "none", "number the rows in order") + "," +
           c("change_part", "w_map_1", "none", "Number the stops in the table in order") + "]"},
      {"the map's cases give the map change once", tool_of({stops, map}), "Number the stops on the map in order",
       "[" + c("change_part", "w_grid_2", "none", "number them in order") + "," +
           c("add_part", "none", "none", "a map of the nearest") + "," + c("add_list", "none", "none", "visits") + "]",
       "[" + c("change_part", "w_map_1", "none", "Number the stops on the map in order") + "," +
           c("add_list", "none", "none", "visits") + "]"},
      {"a history of each time", tool_of({jobs}), "Keep each visit as history",
       "[" + c("change_part", "w_grid_1", "none", "date_seen") + "," + c("add_part", "none", "none", "who") + "]",
       "[" +
           c("add_list", "none", "none",
             "history, a record each time for the job, each with the date and date "
             "seen and who") +
           "]"},
      {"a history that resets is not one", tool_of({jobs}), "Keep each visit as history and reset the ticks",
       "[" + c("add_part", "none", "none", "who") + "]", "[" + c("add_part", "none", "none", "who") + "]"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<json::Value> changes = changes_of(k.changes);
    // Rewrites the vector in place, and may shorten it, even to nothing, as the filtered table
    // shows.
    b::rewrite_changes(changes, k.tool, k.request);
    // Order counts in this comparison. With the wheel, for example, the added button comes first
    // and the wheel's own change after it, although the model gave them the other way round.
    EXPECT_EQ(listed(changes), k.rewritten);
  }
}

TEST(ChangeRewrites, TheRefineLineIsWrittenForAnEmptyList) {
  // Has to exist before the call below, since it collects the lines written from then on.
  const Trace trace;
  std::vector<json::Value> changes;
  b::rewrite_changes(changes, tool_of({}), "hello");
  EXPECT_TRUE(changes.empty());
  const auto lines = trace.step("refine");
  // Exactly one line, checked before lines[0] is read.
  ASSERT_EQ(lines.size(), 1u);
  // The line records the request and the resulting list even though there was nothing to rewrite,
  // so an empty list still leaves a mark in the trace.
  EXPECT_EQ(compact(lines[0]), R"({"asked":"hello","changes":[],"step":"refine"})");
}

// ---- the writing rule ----------------------------------------------------------------

TEST(ChangeQuickRefinements, AWritingRuleJoinsWhatTheOneWritingButtonIsTold) {
  const std::string asked = "Never use the word cheap, keep it short.";
  // The notes quote the request without its closing full stop, while the text the button keeps
  // does have it.
  const std::string told_note = "“Write a note” is now also told: “Never use the word cheap, keep it short”";
  const std::string full_note =
      "“Write a note” was left as it is: what it is told already fills most of the 600 characters it can hold, so "
      "“Never use the word cheap, keep it short” was not added.";
  // Its own words, a full stop and a blank, then the request: 600 at most.
  const std::string fits(600 - 2 - asked.size(), 'w');
  // The request is 40 characters long. `fits` is therefore 600 - 2 - 40 = 558 characters, and 558
  // + 2 + 40 comes to exactly 600, which is allowed. This one has 560, so joining would give 602,
  // two too many.
  const std::string long_with(560, 'w');
  const struct {
    const char* what;
    // The text "null" stands for a button without any "with" at all, not for a JSON null.
    std::string with;  // the button's "with", as JSON
    std::string told;  // its "with" after the rule
    std::string note;
  } cases[] = {
      {"a text with full stops keeps one", R"("Write a thank-you note..")",
       "Write a thank-you note. Never use the word cheap, keep it short.", told_note},
      {"no text: the request alone", "null", asked, told_note},
      {"exactly 600 characters", "\"" + fits + "\"", fits + ". " + asked, told_note},
      // Cutting the joined text would drop the end of what the person wrote
      // and the whole new rule while the note said it was added.
      {"too long to join: kept whole", "\"" + long_with + "\"", long_with, full_note},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    json::Value action = json::Value::object({{"do", "ask_model"}});
    // Leaves the key out altogether in the "null" case, so the rule has to cope with its absence.
    if (k.with != "null") action["with"] = parse(k.with);
    core::WidgetNode writer = part("w_press_2", "action.press", "Write a note");
    // A second action follows the writing one, to show that the rule rewrites the one that asks
    // the model and leaves its neighbour alone.
    writer.props["actions"] = json::Value::array({action, json::Value::object({{"do", "set"}})});
    // The tool has a second writing button, but it is locked and does not count as a target. That
    // leaves one, which is why the request need not name it.
    const core::AppBlueprint tool =
        tool_of({table("w_grid_1", "gifts", "Gifts", R"({"columns":["who","gift"]})"), writer,
                 part("w_press_3", "action.press", "Kept", R"({"actions":[{"do":"ask_model"}],"locked":true})")});
    ScriptedModel model;
    auto changed = change(model, tool, request_of(global(), "Never use the word cheap, keep it short."));
    ASSERT_TRUE(changed && *changed);
    // Nothing is scripted and nothing may be asked: the rule answers alone, before any list of
    // changes is asked for.
    EXPECT_TRUE(model.asks.empty());
    const json::Value& actions = find((*changed)->widgets, "w_press_2")->props["actions"];
    // The first case shows the joining: the text ends in two full stops, both are trimmed to one,
    // then come a blank and the request.
    EXPECT_EQ(actions[0]["with"], k.told);
    EXPECT_EQ(compact(actions[1]), R"({"do":"set"})");
    // One note and no other, so a text that was kept whole cannot also claim to have been added
    // to.
    EXPECT_EQ((*changed)->notes, std::vector<std::string>{k.note});
  }
}

TEST(ChangeQuickRefinements, TwoWritingButtonsAndNoNameGoToTheModel) {
  const core::AppBlueprint tool =
      tool_of({part("w_press_2", "action.press", "Thanks", R"({"actions":[{"do":"ask_model"}]})"),
               part("w_press_3", "action.press", "Invites", R"({"actions":[{"do":"ask_model"}]})")});
  {
    ScriptedModel model;
    // Not JSON, so the list fails and no tool comes back. That makes the path visible: had the
    // rule picked one of the two buttons, there would be a tool.
    model.answer("tool_changes", "!");
    auto changed = change(model, tool, request_of(global(), "never mention the price"));
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
    // The rule stepped aside and the list was asked for, once, without a second try after the bad
    // answer.
    EXPECT_EQ(model.asked("tool_changes").size(), 1u);
  }
  {  // Naming one of them makes it the target.
    ScriptedModel model;
    // The request says "invites" and the button is titled "Invites", so the letter case of the
    // name does not matter.
    auto changed = change(model, tool, request_of(global(), "the invites never mention the price"));
    ASSERT_TRUE(changed && *changed);
    EXPECT_EQ(find((*changed)->widgets, "w_press_3")->props["actions"][0]["with"],
              "the invites never mention the price");
    // The button that was not named still has no "with".
    EXPECT_FALSE(find((*changed)->widgets, "w_press_2")->props["actions"][0].contains("with"));
  }
}

// ---- the closing ---------------------------------------------------------------------

TEST(ChangeClosing, PartsAreLaidOutAgainPageByPage) {
  // The tool before the change. "gone" is missing from the parts below and so must be reported as
  // removed; "kept" is locked, at row 7, column 3.
  core::AppBlueprint former;
  former.widgets = {part("a", "text.note", "A"), part("b", "text.note", "B"), part("gone", "text.note", "Gone"),
                    placed(part("kept", "text.note", "Kept", R"({"locked":true})"), 7, 3, 4, 2)};
  // Apart from the locked part, all start at row 5, column 5, so the places checked at the end can
  // come from nowhere but the layout. The widths 0 and 20 lie outside the twelve columns on
  // purpose.
  std::vector<core::WidgetNode> now = {
      placed(part("a", "text.note", "A"), 5, 5, 6, 2),
      placed(part("b", "text.note", "B"), 5, 5, 6, 1),
      placed(part("c", "text.note", "C"), 5, 5, 12, 1),
      placed(part("d", "text.note", "D", R"({"page":"two"})"), 5, 5, 0, 0),
      placed(part("e", "text.note", "E", R"({"page":"two"})"), 5, 5, 20, 1),
      placed(part("f", "text.note", "F"), 5, 5, 3, 1),
      former.widgets[3],
  };
  ScriptedModel model;
  Route route;
  const b::BuildContext context = route.context(model);
  const core::CompilePatchRequest request = request_of(global(), "x");
  // The closing is called directly on a state put together by hand, without the steps that
  // normally come before it.
  b::ChangeState state{context, former, request, {}, b::ToolBuildResult{}};
  state.result.widgets = now;
  // No step has run that could have recorded a change, so the flag is set here.
  state.changed = true;
  const std::optional<b::ToolBuildResult> answer = b::close_change(state);
  ASSERT_TRUE(answer);
  std::vector<std::string> places;
  // Written as id, row and column, then width by height: "b 1,7 6x1" is row 1, column 7, six wide
  // and one high.
  for (const core::WidgetNode& w : answer->widgets)
    places.push_back(w.id + " " + std::to_string(w.grid.row) + "," + std::to_string(w.grid.col) + " " +
                     std::to_string(w.grid.col_span) + "x" + std::to_string(w.grid.row_span));
  // "a" takes columns 1 to 6 and "b" fits beside it at 7. "c" is full width and goes below the
  // taller of the two, at row 1 + 2 = 3. Page two starts over at row 1: "d" grows from 0x0 to 1x1,
  // and "e", cut from 20 to 12 columns, no longer fits beside it and takes row 2. "f" names no
  // page, follows "e", and comes out at row 1, column 1. "kept" has not moved.
  EXPECT_EQ(places, (std::vector<std::string>{"a 1,1 6x2", "b 1,7 6x1", "c 3,1 12x1", "d 1,1 1x1", "e 2,1 12x1",
                                              "f 1,1 3x1", "kept 7,3 4x2"}));
  EXPECT_EQ(answer->removed_widget_ids, std::vector<std::string>{"gone"});
  // The description stays unset, as nothing in this state gave a new one.
  EXPECT_FALSE(answer->description);
}

TEST(ChangeClosing, NothingChangedAnswersByScope) {
  // A kind that differs from one of the seven only in letter case does
  // nothing: the whole-tool request gets the note, the one-part request no
  // answer.
  const core::AppBlueprint tool = tool_of(
      {table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","done"]})"), part("w_note_2", "text.note", "Notes")});
  ScriptedModel model;
  // A rename with empty words: the change is well formed and its part exists, but it carries no
  // new title, so the loop has nothing to do.
  model.answer("tool_changes", R"({"changes":[{"change":"rename_part","part":"w_note_2","list":"none","words":""}]})");
  auto whole = change(model, tool, request_of(global(), "tidy it"));
  ASSERT_TRUE(whole && *whole);
  ASSERT_EQ((*whole)->notes.size(), 1u);
  EXPECT_TRUE((*whole)->notes[0].starts_with("Nothing was changed")) << (*whole)->notes[0];
  EXPECT_TRUE(core::records_equal((*whole)->widgets[1], tool.widgets[1]));
  // The scope names a part the tool does not have. The outcome is the empty optional, not a
  // failure and not a tool with a note.
  auto one = change(model, tool, request_of(control("w_nowhere"), "tidy it"));
  ASSERT_TRUE(one);
  EXPECT_FALSE(*one);
}

// ---- the loop ----------------------------------------------------------------------

TEST(ChangeLoop, RemovingKeepsTheOnlyTableAndProgressShowsEachChange) {
  const core::WidgetNode jobs = table("w_grid_1", "jobs", "Jobs", R"({"columns":["job"]})");
  const core::WidgetNode old_jobs = table("w_grid_2", "old", "Old", R"({"columns":["job"]})");
  // The words hold a run of three blanks and are longer than a progress label, so the same text
  // also tests how the label is made.
  const std::string remove = R"({"changes":[{"change":"remove_part","part":"w_grid_1","list":"none",)"
                             R"("words":"take away the   table of jobs that I no longer need to see every day"}]})";
  {
    ScriptedModel model;
    model.answer("tool_changes", remove);
    Route route;
    auto changed = change(model, tool_of({jobs}), request_of(global(), "remove the table"), &route);
    ASSERT_TRUE(changed && *changed);
    // The table is still there: taking it away would have left the tool without one.
    EXPECT_EQ((*changed)->widgets.size(), 1u);
    ASSERT_EQ((*changed)->notes.size(), 1u);
    EXPECT_TRUE((*changed)->notes[0].starts_with("Nothing was changed"));
    // The run of blanks shrinks to one and the words are then cut at 60 characters, which here
    // falls inside "every" and leaves "eve".
    EXPECT_EQ(route.labels.back(), "Changing the tool: take away the table of jobs that I no longer need to see eve");
  }
  {
    ScriptedModel model;
    model.answer("tool_changes", remove);
    // A second table is enough for the removal to go through, even though it shows another list.
    auto changed = change(model, tool_of({jobs, old_jobs}), request_of(global(), "remove the table"));
    ASSERT_TRUE(changed && *changed);
    ASSERT_EQ((*changed)->widgets.size(), 1u);
    EXPECT_EQ((*changed)->widgets[0].id, "w_grid_2");
    EXPECT_EQ((*changed)->removed_widget_ids, std::vector<std::string>{"w_grid_1"});
    // A change that was carried out needs no explaining note.
    EXPECT_TRUE((*changed)->notes.empty());
  }
}

// A change the settings pass met is not carried out again and shows no
// progress step; the others keep their place in the count.
TEST(ChangeLoop, AChangeMetByTheSettingsPassIsSkipped) {
  core::WidgetNode timer = part("w_timer_2", "action.timer", "Egg timer");
  const core::AppBlueprint tool =
      tool_of({table("w_grid_1", "eggs", "Eggs", R"({"columns":["egg"]})"), timer, part("w_note_3", "text.note", "N")});
  ScriptedModel model;
  // The model asks for a new part to count down, though the tool has a timer that can do so with a
  // setting. The second change is unrelated and must still be carried out.
  model.answer("tool_changes", R"({"changes":[)"
                               R"({"change":"add_part","part":"none","list":"none","words":"count down four minutes"},)"
                               R"({"change":"rename_part","part":"w_note_3","list":"none","words":"Notes"}]})");
  model.answer("part_settings", R"({"set":[{"because":"four minutes","option":"count_down_minutes","value":"4"}]})");
  std::atomic<bool> stop{false};
  std::vector<std::string> steps;
  // Built by hand instead of through Route, because this test needs the step numbers as well as
  // the label.
  const b::BuildContext context{
      model, stop, [&](std::string_view, std::uint32_t done, std::uint32_t total, std::string_view label) {
        steps.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + std::string(label));
      }};
  b::ToolBuildResult result;
  // The result starts out with the tool's own parts, and change_tool works on from there.
  result.widgets = tool.widgets;
  const core::CompilePatchRequest request = request_of(global(), "make it count down four minutes, call it Notes");
  auto changed = run(b::change_tool(result, context, tool, request, {}));
  ASSERT_TRUE(changed && *changed);
  // "2/2" and not "1/1": the rename keeps its number in the list of two, although the first change
  // was skipped.
  EXPECT_EQ(steps, (std::vector<std::string>{"0/0 Working out what to change", "2/2 Changing the tool: Notes"}));
  // The model gives the value as the text "4", and the part ends up with the number 4.
  EXPECT_EQ(compact(find((*changed)->widgets, "w_timer_2")->props), R"({"count_down_minutes":4})");
  EXPECT_EQ(find((*changed)->widgets, "w_note_3")->title, "Notes");
  // Asked once, so the skipped change did not lead to a second round of settings.
  EXPECT_EQ(model.asked("part_settings").size(), 1u);
}

// ---- the empty list ----------------------------------------------------------------

TEST(ChangeEmptyList, TheSettingsOfEveryPartAreTriedThenTheNote) {
  core::WidgetNode timer = part("w_timer_2", "action.timer", "Egg timer");
  // The same kind of timer, but locked: what the model says about counting down must reach the
  // other one alone.
  core::WidgetNode kept = part("w_timer_3", "action.timer", "Kept timer", R"({"locked":true})");
  const core::AppBlueprint tool = tool_of({table("w_grid_1", "eggs", "Eggs", R"({"columns":["egg"]})"), timer, kept});
  const std::string set = R"({"set":[{"because":"four minutes","option":"count_down_minutes","value":"4"}]})";
  {
    ScriptedModel model;
    model.answer("tool_changes", R"({"changes":[]})");
    model.answer("part_settings", set);
    auto changed = change(model, tool, request_of(global(), "make it count down from four minutes"));
    ASSERT_TRUE(changed && *changed);
    EXPECT_EQ(compact(find((*changed)->widgets, "w_timer_2")->props), R"({"count_down_minutes":4})");
    EXPECT_TRUE(core::records_equal(*find((*changed)->widgets, "w_timer_3"), kept));
    // One ask in all, although the tool has two timers.
    EXPECT_EQ(model.asked("part_settings").size(), 1u);
    ASSERT_EQ((*changed)->notes.size(), 1u);
    // There is a note here too, so the tests have to tell the two sorts apart by how they begin.
    EXPECT_FALSE((*changed)->notes[0].starts_with("Nothing was changed"));
  }
  // Settings that hold nothing and settings that cannot be read must end the same way: the tool as
  // it was, with the note.
  for (const char* settings : {R"({"set":[]})", "!"}) {
    ScriptedModel model;
    // An object without "changes" passes for an empty list here, unlike the "!" used elsewhere,
    // which fails and leaves no tool.
    model.answer("tool_changes", "{}");
    model.answer("part_settings", settings);
    auto changed = change(model, tool, request_of(global(), "make it count down from four minutes"));
    ASSERT_TRUE(changed && *changed) << settings;
    ASSERT_EQ((*changed)->notes.size(), 1u);
    EXPECT_TRUE((*changed)->notes[0].starts_with("Nothing was changed")) << settings;
    EXPECT_TRUE(core::records_equal((*changed)->widgets[1], timer));
  }
  {  // A stop during the pass keeps nothing of it.
    ScriptedModel model;
    model.answer("tool_changes", R"({"changes":[]})");
    model.answer("part_settings", set);
    Route route;
    route.stop_at = "Working out what to change";
    auto changed = run_change(model, tool, request_of(global(), "make it count down from four minutes"), &route);
    // The outer result has failed. A stop is thus told apart from a route that ran to its end and
    // found no answer.
    EXPECT_FALSE(changed);
  }
}

// ---- no model ----------------------------------------------------------------------

TEST(ChangeNoModel, OnlyTheRulesAnswer) {
  // The price is worked out from two other columns, which gives the rounding requests something to
  // act on.
  const core::AppBlueprint tool =
      tool_of({table("w_grid_1", "jobs", "Jobs",
                     R"({"columns":["job","price"],"worked_out":[{"key":"price","op":"add","of":["a","b"]}]})"),
               part("w_press_2", "action.press", "Go")});
  {  // The list cannot be asked for: the tool is built anew.
    auto changed = change(b::no_model(), tool, request_of(global(), "add a column for the customer"));
    ASSERT_TRUE(changed);
    // Not an error: the missing model shows as a good result that holds no tool.
    EXPECT_FALSE(*changed);
  }
  {  // A quick refinement needs no model.
    auto changed = change(b::no_model(), tool, request_of(global(), "round the price up"));
    ASSERT_TRUE(changed && *changed);
    // The note names the table by its title and then the column that was rounded.
    EXPECT_EQ((*changed)->notes, std::vector<std::string>{"Rounded up to the next whole number in “Jobs”: price."});
  }
  {  // Nothing rounds down: the table is left as it was, and the note says why.
    auto changed = change(b::no_model(), tool, request_of(global(), "Please round the figures down"));
    ASSERT_TRUE(changed && *changed);
    EXPECT_EQ((*changed)->notes, std::vector<std::string>{"“Jobs” was left as it is: Quorvel rounds the figures a "
                                                          "table works out to the nearest whole number, or up to the "
                                                          "next one, but not down."});
    // The props are compared as text, so even a setting added without effect would show.
    EXPECT_EQ(compact(find((*changed)->widgets, "w_grid_1")->props), compact(find(tool.widgets, "w_grid_1")->props));
  }
  {  // A one-part change runs by its rules.
    auto changed = change(b::no_model(), tool,
                          request_of(control("w_press_2"), "make this much bigger, we read it across the room"));
    ASSERT_TRUE(changed && *changed);
    // The size comes from the wording of the request alone, with no model to weigh it.
    EXPECT_EQ(compact(find((*changed)->widgets, "w_press_2")->props), R"({"zoom":2.0})");
  }
}

// ---- the stand-in model server --------------------------------------------------

// The stand-in behind the real engine side, with a short limit per request
// so that a slow answer runs out.
struct ServedQuickly {
  // The members are set up in the order they are declared: the server first, then the engine side
  // from the server's endpoint, then the access over that engine. So limited() is given the member
  // and not the parameter `s`, which has been moved from by then. Changing the order of the
  // declarations would break this.
  explicit ServedQuickly(engine::testing::FakeLlamaServer s)
      : server(std::move(s)), engine_side(limited(server)), access(engine::model_access_over(engine_side, engine_side)) {}
  // Static, because it runs while the object is still being built and may use nothing but its
  // argument.
  static engine::ModelEndpoint limited(const engine::testing::FakeLlamaServer& server) {
    engine::ModelEndpoint endpoint = engine::testing::endpoint_of(server);
    // Far shorter than the 30000 ms delay of the slow cases, so those end by the time limit and
    // not by an answer.
    endpoint.request_timeout = engine::testing::kStallTestLimit;
    return endpoint;
  }
  // Declared first and so destroyed last: the engine side and the access over it are gone before
  // the server they talk to.
  engine::testing::FakeLlamaServer server;
  engine::testing::TestEngine engine_side;
  std::unique_ptr<b::ModelAccess> access;
};

// Gives null when the server does not start, so callers check the pointer before they use it.
std::unique_ptr<ServedQuickly> serve_quickly(json::Value rules) {
  auto started =
      engine::testing::FakeLlamaServer::start(QUORVEL_FAKE_LLAMA_SERVER, {.script = script_of(std::move(rules))});
  // An EXPECT, because an ASSERT needs a function that returns nothing. The failure is recorded
  // here with the server's own message, and the null below lets the caller stop.
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().text());
  if (!started) return nullptr;
  return std::make_unique<ServedQuickly>(std::move(*started));
}

// Makes one rule for the server's script. It applies to chat requests that contain
// "name":"<schema_name>", so rules for the list and for the settings can share a script without
// taking each other's requests.
json::Value answered(std::string_view schema_name, json::Value answer) {
  return json::Value::object(
      {{"name", std::string(schema_name)},
       {"route", "POST /v1/chat/completions"},
       {"when", json::Value::object({{"schema", "\"name\":\"" + std::string(schema_name) + "\""}})},
       {"answers", json::Value::array({std::move(answer)})}});
}

TEST(ChangeServed, TheListOfChangesAsTheServerGivesIt) {
  const core::AppBlueprint tool = yard_tool();
  const std::string remove = R"({"changes":[{"change":"remove_column","part":"none","list":"jobs",)"
                             R"("words":"customer"}]})";
  // Changed and NothingChanged both come with a tool, the latter with the note; BuiltAnew is the
  // good result without a tool.
  enum class Outcome { Changed, NothingChanged, BuiltAnew };
  const struct {
    const char* what;
    json::Value rule;
    Outcome outcome;
  } cases[] = {
      {"good", answered("tool_changes", json::Value::object({{"content", remove}})), Outcome::Changed},
      {"refused", chat_refusal("A person has a tool in Quorvel", 503), Outcome::BuiltAnew},
      {"not JSON", answered("tool_changes", json::Value::object({{"content", "changes: remove customer"}})),
       Outcome::BuiltAnew},
      // An answer that does not fit its schema is a failed answer.
      {"outside the schema",
       answered("tool_changes", json::Value::object({{"content", R"({"changes":[{"change":"explode","part":"w_grid_2",)"
                                                                 R"("list":"jobs","words":"all"}],"more":1})"}})),
       Outcome::BuiltAnew},
      {"slow", answered("tool_changes", json::Value::object({{"delay_ms", 30000}, {"content", remove}})),
       Outcome::BuiltAnew},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case has its own server with a single rule, so the request read back below belongs to
    // this case.
    auto served = serve_quickly(json::Value::array({k.rule}));
    ASSERT_TRUE(served);
    auto changed = change(*served->access, tool, request_of(global(), "take the customer column out"));
    // A refusal, a garbled answer or a timeout must not surface as a failed result: the route
    // takes them as having no list.
    ASSERT_TRUE(changed);
    switch (k.outcome) {
      case Outcome::Changed:
        ASSERT_TRUE(*changed);
        // Just "customer" is gone, and the others keep their order.
        EXPECT_EQ(compact(find((*changed)->widgets, "w_grid_1")->props["columns"]),
                  R"(["job","price","done","crossed_off"])");
        break;
      case Outcome::NothingChanged:
        ASSERT_TRUE(*changed);
        ASSERT_EQ((*changed)->notes.size(), 1u);
        EXPECT_TRUE((*changed)->notes[0].starts_with("Nothing was changed")) << (*changed)->notes[0];
        break;
      case Outcome::BuiltAnew: EXPECT_FALSE(*changed); break;
    }
    expect_locked_parts_kept(tool, *changed, k.what);
    // What the server was asked: the schema offers only unlocked parts.
    const auto requests = engine::testing::chat_requests_when(served->server, 1);
    ASSERT_FALSE(requests.empty());
    // A copy of the text, so it does not depend on the list of requests any longer.
    const std::string body = requests.front().body;
    // Makes sure this is the request for the list; without that, the absence checked next would
    // prove nothing.
    EXPECT_NE(body.find("tool_changes"), std::string::npos);
    // The backslashes are part of the search: the id is looked for as a quoted string with its
    // quotes escaped, as it stands when JSON is carried inside a JSON string.
    EXPECT_EQ(body.find(R"(\"w_grid_2\")"), std::string::npos);
  }
}

TEST(ChangeServed, TheSettingsOfAnEmptyListAsTheServerGivesThem) {
  core::AppBlueprint tool = tool_of(
      {table("w_grid_1", "eggs", "Eggs", R"({"columns":["egg"]})"), part("w_timer_2", "action.timer", "Egg timer")});
  const json::Value empty = answered("tool_changes", json::Value::object({{"content", R"({"changes":[]})"}}));
  const std::string set = R"({"set":[{"because":"four minutes","option":"count_down_minutes","value":"4"}]})";
  const struct {
    const char* what;
    json::Value settings;
    // Whether the setting should reach the timer.
    bool taken;
  } cases[] = {
      {"good", answered("part_settings", json::Value::object({{"content", set}})), true},
      {"refused", chat_refusal("has SETTINGS", 500), false},
      {"not JSON", answered("part_settings", json::Value::object({{"content", "count down 4"}})), false},
      {"slow", answered("part_settings", json::Value::object({{"delay_ms", 30000}, {"content", set}})), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Two rules in one script: the list always comes back empty, and the case decides what becomes
    // of the settings.
    auto served = serve_quickly(json::Value::array({empty, k.settings}));
    ASSERT_TRUE(served);
    auto changed = change(*served->access, tool, request_of(global(), "make it count down from four minutes"));
    // Unlike a failed list, failed settings still give a tool. The list itself was answered, so
    // the parts come back with the note instead of the tool being built anew.
    ASSERT_TRUE(changed && *changed);
    ASSERT_EQ((*changed)->notes.size(), 1u);
    // Checks both directions at once: the note must be there when the settings were not taken, and
    // must not be when they were.
    EXPECT_EQ((*changed)->notes[0].starts_with("Nothing was changed"), !k.taken) << (*changed)->notes[0];
    EXPECT_EQ(find((*changed)->widgets, "w_timer_2")->props.contains("count_down_minutes"), k.taken);
  }
}

}  // namespace changes_pipeline_test
