// The change route over a tool that has parts: the model's list of changes
// is checked before use, a locked part never changes, a stop answers the
// stop error, and the scopes, the empty list and a missing model each take
// their own way.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "builder_changes_support.hpp"
#include "quorvel/builder/changes/change_tool.hpp"

namespace changes_test {

using namespace decisions_test;

// Both tables show the same list "jobs", so a change that names the list could reach either of
// them, and only the lock on the second tells them apart. Several tests read the locked table as
// `tool.widgets[1]`, so a new part must go after it or those indexes must move too.
core::AppBlueprint jobs_tool() {
  core::AppBlueprint tool;
  tool.app_id = "jobs-tool";
  tool.title = "Jobs for my customers";
  tool.description = "Jobs and who they are for";
  tool.widgets = {
      table("w_grid_1", "jobs", "Jobs", R"({"columns":["job","customer","done"],"tick_columns":["done"]})"),
      table("w_grid_2", "jobs", "Old jobs",
            R"({"columns":["job","customer","done"],"locked":true,"tick_columns":["done"]})"),
      part("w_press_3", "action.press", "Mark done"),
      part("w_banner_4", "text.banner", "Welcome"),
  };
  return tool;
}

// The app id repeats the one `jobs_tool` sets. Tests that need another scope start from this
// request and overwrite `scope.value`, which leaves the prompt and the id in place.
core::CompilePatchRequest global_request(std::string prompt) {
  return change_request("jobs-tool", core::PatchScope{core::PatchScope::Global{}}, std::move(prompt));
}

// Three outcomes come back, and the tests keep them apart: a failed Result for a stop, a Result
// holding an empty optional when the route gives no answer, and a Result holding the changed tool.
// That is why many tests check `changed` first and `*changed` second.
core::Result<std::optional<b::ToolBuildResult>> change(b::ModelAccess& model, Route& route,
                                                       const core::AppBlueprint& tool,
                                                       const core::CompilePatchRequest& request) {
  return run_change(model, tool, request, &route);
}

// The pointer leads into `parts` and is valid only as long as that vector lives unchanged. It is
// null when no part has the id, so a caller that dereferences it directly relies on the part still
// being there.
const core::WidgetNode* find(const std::vector<core::WidgetNode>& parts, std::string_view id) {
  for (const core::WidgetNode& w : parts)
    if (w.id == id) return &w;
  return nullptr;
}

TEST(ChangeRequest, TheModelsListIsHeldToTheToolBeforeUse) {
  const core::AppBlueprint tool = jobs_tool();
  const std::string long_words(300, 'x');
  // Five entries fall out before the limit counts: the locked table, the banner, the kind spelt
  // with a capital, the unknown list "people" and the first add_part, which has no words. Names
  // are therefore matched exactly, and a bad entry is dropped without spoiling the rest.
  const json::Value answer = parse(R"({"changes":[
    {"change":"rename_part","part":"w_grid_2","list":"none","words":"Locked one"},
    {"change":"rename_part","part":"w_banner_4","list":"none","words":"Banner"},
    {"change":"Rename_part","part":"w_grid_1","list":"none","words":"case differs"},
    {"change":"add_column","part":"none","list":"people","words":"unknown list"},
    {"change":"add_column","part":"none","list":"jobs","words":")" +
                                   long_words + R"("},
    {"change":"add_part","part":"none","list":"none"},
    {"change":"add_part","part":"none","list":"none","words":"one"},
    {"change":"add_part","part":"none","list":"none","words":"two"},
    {"change":"add_part","part":"none","list":"none","words":"three"},
    {"change":"add_part","part":"none","list":"none","words":"four"},
    {"change":"add_part","part":"none","list":"none","words":"five"}]})");
  const std::vector<json::Value> kept = b::checked_tool_changes(answer, tool);
  // This has to be an ASSERT, because the lines after it index into the list.
  ASSERT_EQ(kept.size(), b::kMostChanges);
  EXPECT_EQ(kept[0]["list"], "jobs");
  // The 300 letters are cut to the limit, and the change itself is kept.
  EXPECT_EQ(kept[0]["words"].get<std::string>().size(), b::kChangeWordsChars);
  // The long add_column stands at index 0 and "one" to "four" at 1 to 4. Had the add_part without
  // words been kept, "three" would stand here; "five" is past the limit and is cut off, so the
  // earliest changes win.
  EXPECT_EQ(kept[4]["words"], "four");
  // No list at all, and below it an object where the list should be, both read as no changes and
  // not as an error.
  EXPECT_TRUE(b::checked_tool_changes(parse("{}"), tool).empty());
  EXPECT_TRUE(b::checked_tool_changes(parse(R"({"changes":{}})"), tool).empty());
}

TEST(ChangeRequest, UserTextAndSchemaOfferOnlyUnlockedParts) {
  const core::AppBlueprint tool = jobs_tool();
  // The double space and the line break are there on purpose: the text for the model folds each to
  // one space, so the request stays on the one line after "The person asks:".
  const std::string user = b::tool_changes_user_text(tool, "hide the  jobs\nthat are done");
  // The locked table is still named, marked LOCKED, so the model can tell what the person means by
  // it. The banner is left out altogether, and a list is written once for each table that shows
  // it.
  EXPECT_EQ(user,
            "The tool: Jobs for my customers\nPARTS: w_grid_1 (table: Jobs) | w_grid_2 (table: Old jobs, LOCKED) | "
            "w_press_3 (button: Mark done)\nLISTS: jobs: job, customer, done | jobs: job, customer, done\nThe "
            "person asks: hide the jobs that are done");
  const json::Value schema = b::tool_changes_schema(tool);
  const json::Value& item = schema["properties"]["changes"]["items"];
  // The schema is stricter than the text: the locked table's id cannot be answered at all. "none"
  // stays on offer for changes that name a list or nothing.
  EXPECT_EQ(compact(item["properties"]["part"]["enum"]), R"(["w_grid_1","w_press_3","none"])");
  EXPECT_EQ(compact(item["properties"]["list"]["enum"]), R"(["jobs","jobs","none"])");
  EXPECT_EQ(schema["properties"]["changes"]["maxItems"], 5);
  // A tool without a table still gets a LISTS line, which says "(none)".
  core::AppBlueprint bare;
  bare.widgets = {part("w_press_1", "action.press", "Go", R"({"locked":true})")};
  EXPECT_NE(b::tool_changes_user_text(bare, "x").find("LISTS: (none)"), std::string::npos);
}

TEST(ChangeRequest, ThePromptIsPinned) {
  EXPECT_EQ(std::string(b::tool_changes_prompt()), golden_prompt("tool_changes"));
  // The size is in bytes. A change to the prompt's wording has to update the golden text and, if
  // the length differs, this number as well.
  EXPECT_EQ(b::tool_changes_prompt().size(), 7839u);
}

// Whatever the model answers and the request asks, the locked table stays
// byte for byte as it was.
TEST(ChangeRoute, ALockedPartIsNeverChanged) {
  const core::AppBlueprint tool = jobs_tool();
  // The column changes name the list both tables share, the next ones name the locked table
  // outright, and the last two list nothing, so only the words of the request are left to act on.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"take the customer column out",
       R"({"changes":[{"change":"remove_column","part":"none","list":"jobs","words":"customer"}]})"},
      {"add a column for the price",
       R"({"changes":[{"change":"add_column","part":"none","list":"jobs","words":"price"}]})"},
      {"add a column for status: red, amber or green",
       R"({"changes":[{"change":"add_column","part":"none","list":"jobs","words":"red, amber or green"}]})"},
      {"rename the old jobs and remove them",
       R"({"changes":[{"change":"rename_part","part":"w_grid_2","list":"none","words":"Gone"},{"change":"remove_part","part":"w_grid_2","list":"none","words":""}]})"},
      {"make the old jobs table bigger",
       R"({"changes":[{"change":"change_part","part":"w_grid_2","list":"none","words":"bigger"}]})"},
      {"round the figures up", R"({"changes":[]})"},
      {"hide the jobs that are done without losing them", R"({"changes":[]})"},
  };
  for (const auto& [prompt, answer] : cases) {
    ScriptedModel model;
    model.answer("tool_changes", answer);
    Route route;
    auto changed = change(model, route, tool, global_request(prompt));
    ASSERT_TRUE(changed) << prompt;
    // An empty optional carries no parts, so there is nothing to compare.
    if (!*changed) continue;
    // Looked up by id, since a change may add or remove parts and shift the positions.
    const core::WidgetNode* locked = find((*changed)->widgets, "w_grid_2");
    ASSERT_NE(locked, nullptr) << prompt;
    EXPECT_TRUE(core::records_equal(*locked, tool.widgets[1])) << prompt;
  }
}

TEST(ChangeRoute, ChangesOfTheUnlockedTableAreCarriedOut) {
  const core::AppBlueprint tool = jobs_tool();
  ScriptedModel model;
  model.answer("tool_changes", R"({"changes":[
      {"change":"add_column","part":"none","list":"jobs","words":"price"},
      {"change":"rename_part","part":"w_press_3","list":"none","words":"\"Finished.\"\nsecond line"},
      {"change":"rename_part","part":"w_grid_2","list":"none","words":"Gone"}]})");
  Route route;
  auto changed = change(model, route, tool, global_request("add a price column, call the button Finished"));
  ASSERT_TRUE(changed && *changed);
  const auto& parts = (*changed)->widgets;
  EXPECT_EQ(compact(find(parts, "w_grid_1")->props["columns"]), R"(["job","customer","done","price"])");
  // From the words `"Finished."` with a second line, the title takes the first line only, without
  // its quotes and full stop.
  EXPECT_EQ(find(parts, "w_press_3")->title, "Finished");
  // A title the person asked for is locked by the rename.
  EXPECT_TRUE(find(parts, "w_press_3")->title_locked);
  // The change naming the locked table never reached the loop.
  EXPECT_TRUE((*changed)->notes.empty());
  // Labels keep the words as given, quotes included, with the line break turned into a space.
  // Three changes were answered and two are labelled, as the one for the locked table was dropped
  // beforehand.
  EXPECT_EQ(route.labels, (std::vector<std::string>{"Working out what to change", "Changing the tool: price",
                                                    "Changing the tool: \"Finished.\" second line"}));
}

TEST(ChangeRoute, AChangeAimedAtALockedPartGetsTheNote) {
  const core::AppBlueprint tool = jobs_tool();
  ScriptedModel model;
  Route route;
  core::CompilePatchRequest request = global_request("sort the old jobs by customer");
  request.scope.value = core::PatchScope::Control{"w_grid_2"};
  auto changed = change(model, route, tool, request);
  // An answer comes back although no part changed, because it has to carry the note.
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ((*changed)->notes,
            std::vector<std::string>{"“Old jobs” is locked, so it was left as it is. Unlock it to change it."});
  EXPECT_TRUE(core::records_equal((*changed)->widgets[1], tool.widgets[1]));
  // The lock is settled before any decision: no question of any kind goes to the model.
  EXPECT_TRUE(model.asks.empty());
}

TEST(ChangeRoute, AStopDuringTheChangeAnswersTheStopError) {
  const core::AppBlueprint tool = jobs_tool();
  ScriptedModel model;
  model.answer("tool_changes", R"({"changes":[{"change":"add_column","part":"none","list":"jobs","words":"price"}]})");
  Route route;
  // `Route` compares this with the whole label, so it must match the progress text exactly;
  // otherwise the stop is never pressed and the change runs through.
  route.stop_at = "Working out what to change";
  auto changed = run_change(model, tool, global_request("add a price column"), &route);
  // The stop fails the Result itself, which differs from the empty optional of a route that has no
  // answer.
  ASSERT_FALSE(changed);
}

TEST(ChangeRoute, ScopesEmptyListsAndNoModel) {
  const core::AppBlueprint tool = jobs_tool();
  {  // A region: no answer, and the model is not asked.
    ScriptedModel model;
    Route route;
    core::CompilePatchRequest request = global_request("make these bigger");
    request.scope.value = core::PatchScope::Region{"r1"};
    auto changed = change(model, route, tool, request);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
    EXPECT_TRUE(model.asks.empty());
  }
  {  // One part: the request is that part's change, without the model.
    ScriptedModel model;
    Route route;
    core::CompilePatchRequest request = global_request("make this much bigger, we read it across the room");
    request.scope.value = core::PatchScope::Control{"w_press_3"};
    auto changed = change(model, route, tool, request);
    ASSERT_TRUE(changed && *changed);
    EXPECT_TRUE(model.asked("tool_changes").empty());
    // "Much bigger" becomes a zoom of 2.0, and as the button started without props of its own, the
    // zoom is all it holds.
    EXPECT_EQ(compact(find((*changed)->widgets, "w_press_3")->props), R"({"zoom":2.0})");
  }
  {  // Nothing listed and no setting named: the tool as it was, with a note.
    ScriptedModel model;
    model.answer("tool_changes", R"({"changes":[]})");
    Route route;
    auto changed = change(model, route, tool, global_request("hello there"));
    ASSERT_TRUE(changed && *changed);
    ASSERT_EQ((*changed)->notes.size(), 1u);
    EXPECT_NE((*changed)->notes[0].find("Nothing was changed"), std::string::npos);
    ASSERT_EQ((*changed)->widgets.size(), tool.widgets.size());
  }
  {  // No model: the list cannot be asked for, so the tool is built anew.
    Route route;
    // Same request as in the stop test, but here the Result succeeds and is merely empty: a
    // missing model is not an error.
    auto changed = change(b::no_model(), route, tool, global_request("add a price column"));
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
  }
}

// The requests the editor sends for a selected region or a selected part.
TEST(ChangeRoute, TheEditorsRegionAndPartRequests) {
  {  // A region, with a working-out sheet: neither the sheet nor the model
     // takes it, and the tool is built anew.
    core::AppBlueprint tool = jobs_tool();
    tool.widgets.push_back(part("w_sheet_5", "action.workings", "Sums"));
    ScriptedModel model;
    Route route;
    core::CompilePatchRequest request = global_request("work out the tax on each job");
    request.scope.value = core::PatchScope::Region{"r1"};
    auto changed = change(model, route, tool, request);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
    EXPECT_TRUE(model.asks.empty());
  }
  {  // A part: the one made-up change goes through the word rules, so a
     // numbering request on the table becomes the map's change.
    core::AppBlueprint tool = jobs_tool();
    core::WidgetNode map = part("w_map_5", "data.map", "Where");
    // The map shares the table's list, which links a request aimed at the table to this map.
    map.binding_key = "jobs";
    tool.widgets.push_back(map);
    const Trace trace;
    ScriptedModel model;
    Route route;
    core::CompilePatchRequest request = global_request("number them on the map in order");
    request.scope.value = core::PatchScope::Control{"w_grid_1"};
    auto changed = change(model, route, tool, request);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(model.asked("tool_changes").empty());
    const auto refine = trace.step("refine");
    ASSERT_EQ(refine.size(), 1u);
    // The change was aimed at w_grid_1 and now names w_map_5, while its words are untouched.
    EXPECT_EQ(compact(refine[0]["changes"]),
              R"([{"change":"change_part","list":"none","part":"w_map_5","words":"number them on the map in order"}])");
  }
  {  // A part that nothing can be done with, without a note: no answer.
    const core::AppBlueprint tool = jobs_tool();
    ScriptedModel model;
    Route route;
    core::CompilePatchRequest request = global_request("make it nicer");
    // No part has this id. Unlike a locked part, it yields no note, so the result is an empty
    // answer.
    request.scope.value = core::PatchScope::Control{"w_gone"};
    auto changed = change(model, route, tool, request);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
  }
}

TEST(ChangeRoute, TheListComesFromTheModelServer) {
  const core::AppBlueprint tool = jobs_tool();
  auto served = serve(script_of(json::Value::array(
      {chat_rule("tool_changes",
                 {R"({"changes":[{"change":"remove_column","part":"none","list":"jobs","words":"customer"}]})"})})));
  ASSERT_TRUE(served);
  Route route;
  auto changed = change(*served->access, route, tool, global_request("take the customer column out"));
  ASSERT_TRUE(changed && *changed);
  // The removal names only the list, yet just the unlocked table loses "customer"; the locked one
  // over the same list keeps it.
  EXPECT_EQ(compact(find((*changed)->widgets, "w_grid_1")->props["columns"]), R"(["job","done"])");
  EXPECT_TRUE(core::records_equal(*find((*changed)->widgets, "w_grid_2"), tool.widgets[1]));
  const std::vector<json::Value> bodies = served->chat_bodies();
  // Shows that the request did reach the server, so the list was not made some other way.
  ASSERT_FALSE(bodies.empty());
}

}  // namespace changes_test
