// The application's own engine behind the commands, with no model present:
// a tool is built from plain words by the rule path and a mini app comes
// from the engine's stand-in, both through the dispatcher.

#include <algorithm>

#include "quorvel/core/unicode.hpp"
#include "quorvel/shell/testing/stand_in_server_app.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

class NoModelTest : public shell::testing::StandInServerApp {
 protected:
  bool with_examples = false;

  void SetUp() override {
    shell::AppStateOptions options = state_options();
    options.install_examples = with_examples;
    build_state(std::move(options));
  }

  // A new empty tool's app id.
  std::string new_tool() {
    auto made = call("create_mini_app", R"({"title":"Untitled tool","prompt":"","lifespan":"Project"})");
    EXPECT_TRUE(made.has_value()) << quorvel::core::shown_text(made.error());
    return made ? j(made->json_text())["app_id"].get<std::string>() : std::string();
  }

  // A change of the whole tool by words.
  shell::CommandReply change(const std::string& id, std::string_view prompt) {
    return call("compile_app_blueprint_patch",
                json::Value{{"request", {{"app_id", id}, {"scope", {{"kind", "global"}}}, {"prompt", prompt}}}}.dump());
  }
};

TEST_F(NoModelTest, AToolIsBuiltFromPlainWords) {
  auto made = call("create_mini_app", R"({"title":"Untitled tool","prompt":"","lifespan":"Project"})");
  ASSERT_TRUE(made.has_value()) << quorvel::core::shown_text(made.error());
  const std::string id = j(made->json_text())["app_id"].get<std::string>();

  auto patched = call("compile_app_blueprint_patch",
                      R"({"request":{"app_id":")" + id +
                          R"(","scope":{"kind":"global"},"prompt":"track what I spend on groceries each week"}})");
  ASSERT_TRUE(patched.has_value()) << quorvel::core::shown_text(patched.error());
  const json::Value result = j(patched->json_text());
  EXPECT_FALSE(result["blueprint"]["widgets"].empty()) << patched->json_text();
  EXPECT_EQ(result["blueprint"]["global_prompt"], "track what I spend on groceries each week");
  EXPECT_TRUE(result["file_notes"].is_array());
  EXPECT_TRUE(result["updated_state"].is_object());

  auto loaded = call("load_app_blueprint", R"({"appId":")" + id + R"("})");
  ASSERT_TRUE(loaded.has_value()) << quorvel::core::shown_text(loaded.error());
  EXPECT_EQ(j(loaded->json_text())["widgets"], result["blueprint"]["widgets"]);
}

TEST_F(NoModelTest, AChangeNoRuleKnowsChangesNothingAndSaysSo) {
  const std::string id = new_tool();
  const auto change = [&](std::string_view prompt) { return NoModelTest::change(id, prompt); };
  auto built = change("track what I spend on groceries each week");
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  // The table's columns in the person's order, and a row in it.
  json::Value blueprint = j(call("load_app_blueprint", R"({"appId":")" + id + R"("})")->json_text());
  for (json::Value& part : blueprint["widgets"])
    if (part["widget_type"] == "data.grid") part["props"]["columns"] = {"vendor", "date", "amount", "notes"};
  ASSERT_TRUE(call("save_app_blueprint", json::Value{{"appId", id}, {"blueprint", blueprint}}.dump()).has_value());
  ASSERT_TRUE(call("save_mini_app_data",
                   R"({"appId":")" + id +
                       R"(","data":{"expenses":[{"id":"r1","vendor":"Aldi","date":"2026-01-02","amount":12.5,"notes":""}]}})")
                  .has_value());
  const std::string stored_blueprint = call("load_app_blueprint", R"({"appId":")" + id + R"("})")->json_text();
  const std::string stored_data = call("load_mini_app_data", R"({"appId":")" + id + R"("})")->json_text();
  core::EventReceiver events = core::subscribe_events(state->events);

  auto unchanged = change("add a column for notes");
  ASSERT_TRUE(unchanged.has_value()) << quorvel::core::shown_text(unchanged.error());
  const json::Value answer = j(unchanged->json_text());
  ASSERT_FALSE(answer["file_notes"].empty()) << unchanged->json_text();
  EXPECT_EQ(answer["file_notes"][0],
            "Nothing was changed: the model that reads your words is not on this computer or not running, and "
            "Quorvel has no rule for these words. Settings has the model under Model.");
  for (const json::Value& note : answer["file_notes"])
    EXPECT_FALSE(note.get<std::string>().starts_with("Built by rule")) << note;
  // The tool is as it was: its description is its own, the columns keep
  // their order, and nothing was written or announced.
  EXPECT_EQ(answer["blueprint"]["description"], "track what I spend on groceries each week");
  EXPECT_EQ(call("load_app_blueprint", R"({"appId":")" + id + R"("})")->json_text(), stored_blueprint);
  EXPECT_EQ(call("load_mini_app_data", R"({"appId":")" + id + R"("})")->json_text(), stored_data);
  // The load answers the revision it read; a change's answer carries none.
  json::Value stored_rows = j(stored_data);
  stored_rows.erase("__revision");
  EXPECT_TRUE(json::json_equal(answer["updated_state"], stored_rows));
  for (const json::Value& part : answer["blueprint"]["widgets"]) {
    if (part["widget_type"] == "data.grid") {
      EXPECT_EQ(part["props"]["columns"], j(R"(["vendor","date","amount","notes"])"));
    }
  }
  for (const json::Value& app : j(call("list_mini_apps", "{}")->json_text())) {
    if (app["app_id"] == id) {
      EXPECT_EQ(app["description"], "track what I spend on groceries each week");
    }
  }
  EXPECT_FALSE(events.next_event_for(std::chrono::milliseconds(0)).has_value());

  // A change the rules do make still says the tool was built by rule, and
  // keeps the tool's description.
  auto chart = change("add a pie chart of the spending by category");
  ASSERT_TRUE(chart.has_value()) << quorvel::core::shown_text(chart.error());
  const json::Value charted = j(chart->json_text());
  EXPECT_EQ(charted["file_notes"].back(), engine::built_by_rule_note());
  EXPECT_EQ(charted["blueprint"]["description"], "track what I spend on groceries each week");
}

// A change by rule never writes over the rows a tool holds: rows of an
// attached file, or read from the words, are left out and said.
TEST_F(NoModelTest, AChangeKeepsTheRowsTheToolHolds) {
  const std::string id = new_tool();
  ASSERT_TRUE(change(id, "track what I spend on groceries each week").has_value());
  const std::string typed = R"({"expenses":[{"id":"r1","vendor":"Aldi","date":"2026-01-02","amount":12.5}]})";
  ASSERT_TRUE(call("save_mini_app_data", R"({"appId":")" + id + R"(","data":)" + typed + "}").has_value());
  const json::Value blueprint = j(call("load_app_blueprint", R"({"appId":")" + id + R"("})")->json_text());
  const json::Value file = {{"filename", "more.csv"}, {"content", "vendor,amount\nBunnings,40\nIkea,99"},
                            {"kind_label", "Table"}, {"purpose", "rows"}};
  const json::Value part_scope = {{"kind", "control"}, {"widget_id", blueprint["widgets"][0]["id"]}};
  const struct {
    json::Value scope;
    std::string prompt;
    json::Value files;
    std::string said;
  } cases[] = {
      {{{"kind", "global"}}, "add these", json::Value::array({file}),
       "more.csv: its 2 rows were not put in, because the tool already holds rows, and a change does not write over "
       "them."},
      {part_scope, "add these", json::Value::array({file}),
       "more.csv: its 2 rows were not put in, because the tool already holds rows, and a change does not write over "
       "them."},
      {{{"kind", "global"}}, "Coffee 4.50\nLunch 12.00", json::Value::array(),
       "Rows read from your words were not put in, because the tool already holds rows, and a change does not write "
       "over them."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt + " " + c.scope.dump());
    auto changed = call("compile_app_blueprint_patch",
                        json::Value{{"request",
                                     {{"app_id", id}, {"scope", c.scope}, {"prompt", c.prompt}, {"attached_files", c.files}}}}
                            .dump());
    ASSERT_TRUE(changed.has_value()) << quorvel::core::shown_text(changed.error());
    const json::Value notes = j(changed->json_text())["file_notes"];
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const json::Value& note) { return note == c.said; }))
        << notes.dump();
    const json::Value rows = j(call("load_mini_app_data", R"({"appId":")" + id + R"("})")->json_text())["expenses"];
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    EXPECT_EQ(rows[0]["vendor"], "Aldi");
  }
}

// A change keeps the budget the tool holds unless its words set the budget
// itself: a limit of minutes, or a count beside the word, is no budget.
TEST_F(NoModelTest, AChangeKeepsTheBudgetUnlessItsWordsSetIt) {
  const std::string id = new_tool();
  ASSERT_TRUE(change(id, "track what I spend on groceries each week").has_value());
  const std::string typed =
      R"({"budget_total":5000.0,"expenses":[{"id":"r1","vendor":"Aldi","date":"2026-01-02","amount":12.5}]})";
  ASSERT_TRUE(call("save_mini_app_data", R"({"appId":")" + id + R"(","data":)" + typed + "}").has_value());
  const auto budget = [&] {
    return j(call("load_mini_app_data", R"({"appId":")" + id + R"("})")->json_text())["budget_total"];
  };
  const struct {
    std::string prompt;
    json::Value kept;
  } cases[] = {
      {"add a pomodoro timer with a 25 minute limit", 5000.0},
      {"add a timer with a limit of 25 minutes", 5000.0},
      {"show the last 12 weeks against the budget", 5000.0},
      {"add a gauge of the budget and a 10000 step target", 5000.0},
      {"set the budget to 500", 500.0},
      {"add a pie chart and make my monthly budget $750 please", 750.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    ASSERT_TRUE(change(id, c.prompt).has_value());
    EXPECT_TRUE(json::json_equal(budget(), c.kept)) << budget().dump();
    const json::Value rows = j(call("load_mini_app_data", R"({"appId":")" + id + R"("})")->json_text())["expenses"];
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
  }
}

// A new tool takes its rows from one attached table: the first one's rows go
// in, and each further table's note says that its rows did not, and why; so
// do a table of rows after an example, whose rows never go in, and a
// document beside a table, whose rows the rules read and the table's take
// the place of.
TEST_F(NoModelTest, EachAttachedTableSaysWhetherItsRowsWentIn) {
  const auto table = [](std::string name, std::string content, std::string purpose = "rows") {
    return json::Value{{"filename", std::move(name)},
                       {"content", std::move(content)},
                       {"kind_label", "Table"},
                       {"purpose", std::move(purpose)}};
  };
  const json::Value jobs = table("jobs.csv", "job,hours\nFence,3\nGate,2");
  const json::Value more = table("more.csv", "job,hours\nShed,5\nDeck,8\nPath,1");
  const json::Value one = table("one.csv", "job,hours\nRoof,4");
  const json::Value sample = table("sample.csv", "job,hours\nWall,6", "example");
  const json::Value bill = table("bill.txt", "Invoice 0412\nReplace switchboard $1,480.00\nCall out $90.00");
  const struct {
    json::Value files;
    std::vector<std::string> notes;  // the files' notes, in order
    std::vector<std::string> jobs;   // the jobs of the tool's rows
  } cases[] = {
      {json::Value::array({jobs, more}),
       {"jobs.csv: its 2 rows were put in the tool.",
        "more.csv: its 3 rows were not put in, because a tool takes the rows of the first table attached, jobs.csv."},
       {"Fence", "Gate"}},
      {json::Value::array({one, jobs}),
       {"one.csv: its 1 row was put in the tool.",
        "jobs.csv: its 2 rows were not put in, because a tool takes the rows of the first table attached, one.csv."},
       {"Roof"}},
      // A document's rows, read by rule, give way to the table's.
      {json::Value::array({bill, jobs}),
       {"bill.txt: what it holds was not put in, because a tool takes the rows of the first table attached, jobs.csv.",
        "jobs.csv: its 2 rows were put in the tool."},
       {"Fence", "Gate"}},
      {json::Value::array({sample, one}),
       {"sample.csv: used as an example of the rows. Nothing from it was put in.",
        "one.csv: its 1 row was not put in, because a tool takes the first table attached, sample.csv, and that one "
        "is an example."},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.dump());
    const std::string id = new_tool();
    auto built = call("compile_app_blueprint_patch", json::Value{{"request",
                                                                  {{"app_id", id},
                                                                   {"scope", {{"kind", "global"}}},
                                                                   {"prompt", "keep my jobs and their hours"},
                                                                   {"attached_files", c.files}}}}
                                                         .dump());
    ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
    const json::Value answer = j(built->json_text());
    std::vector<std::string> notes;
    for (const json::Value& note : answer["file_notes"])
      for (const json::Value& file : c.files)
        if (note.get<std::string>().starts_with(file["filename"].get<std::string>() + ": ")) notes.push_back(note);
    EXPECT_EQ(notes, c.notes) << answer["file_notes"].dump();
    std::vector<std::string> kept;
    const json::Value data = j(call("load_mini_app_data", R"({"appId":")" + id + R"("})")->json_text());
    for (const auto& [key, value] : data.items())
      if (value.is_array())
        for (const json::Value& row : value)
          if (row.is_object() && row.contains("job")) kept.push_back(row["job"]);
    EXPECT_EQ(kept, c.jobs) << data.dump();
  }
}

// A part the words name by its kind: the rules add it when they have a rule
// for it, and otherwise the note says where to add it by hand.
TEST_F(NoModelTest, APartNamedByItsKindIsAddedOrTheNoteSaysWhereItIs) {
  const std::string id = new_tool();
  const auto change = [&](std::string_view prompt) { return NoModelTest::change(id, prompt); };
  auto built = change("track what I spend on groceries each week");
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());

  auto checklist = change("Add a checklist");
  ASSERT_TRUE(checklist.has_value()) << quorvel::core::shown_text(checklist.error());
  const json::Value ticked = j(checklist->json_text());
  std::string table_key;
  const json::Value* added = nullptr;
  for (const json::Value& part : ticked["blueprint"]["widgets"]) {
    if (part["widget_type"] == "data.grid" && table_key.empty()) table_key = part["binding_key"].get<std::string>();
    if (part["widget_type"] == "data.checklist") added = &part;
  }
  ASSERT_NE(added, nullptr) << ticked["file_notes"].dump();
  EXPECT_EQ((*added)["title"], "Checklist");
  EXPECT_EQ((*added)["binding_key"], table_key);
  EXPECT_EQ(ticked["file_notes"].back(), engine::built_by_rule_note());

  // Words no rule answers leave the tool as it was ("notice" asks for no
  // look); words a rule answers in part build it again. Either way the parts
  // named and not added are told.
  const std::string nothing = engine::nothing_changed_by_rule_note();
  const std::string by_rule = engine::built_by_rule_note();
  const std::string timeline = "To add a part “Timeline” yourself, press “Timeline” in the row of parts above the tool.";
  const std::string line = "To add a part “Line chart” yourself, press “Line chart” in the row of parts above the tool.";
  const std::string notice = "To add a part “Notice” yourself, press “Notice” in the row of parts above the tool.";
  const struct {
    const char* words;
    std::vector<std::string> notes;
  } cases[] = {
      {"Add a timeline", {nothing, timeline}},
      {"Add a line chart and a notice", {nothing, line, notice}},
      {"Add a notice and make it green", {notice, by_rule}},
      // The tool has a table and a checklist already: nothing to add there.
      {"tick off the table's rows in the checklist", {nothing}},
  };
  for (const auto& c : cases) {
    auto answer = change(c.words);
    ASSERT_TRUE(answer.has_value()) << quorvel::core::shown_text(answer.error());
    json::Value want = json::Value::array();
    for (const std::string& note : c.notes) want.push_back(note);
    EXPECT_EQ(j(answer->json_text())["file_notes"], want) << c.words;
  }
}

// A request of thousands of characters: the banner shows its first line, cut.
TEST_F(NoModelTest, TheBannerShowsALineOfTheRequestNotAllOfIt) {
  std::string words;
  while (words.size() < 5280) words += "track what I spend on groceries each week and the shop and the amount ";
  auto built = change(new_tool(), words);
  ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
  const json::Value answer = j(built->json_text());
  std::size_t banners = 0;
  for (const json::Value& part : answer["blueprint"]["widgets"]) {
    if (part["widget_type"] != "text.banner") continue;
    ++banners;
    const std::string subtitle = part["props"]["subtitle"].get<std::string>();
    EXPECT_LE(core::unicode::char_count(subtitle), 160U) << subtitle;
    EXPECT_TRUE(subtitle.ends_with("…")) << subtitle;
  }
  EXPECT_EQ(banners, 1U);
}

// A list whose words hold "day " or "trip" inside other words ("today",
// "strip") is no trip: the tool gets no itinerary, map or stops.
TEST_F(NoModelTest, RowsWhoseWordsNameNoTripGetNoItinerary) {
  for (const char* words : {"Paid today\nMilk $3.50\nBread $2.25\n", "LED strip lights\nKitchen $40\nHall $25\n"}) {
    SCOPED_TRACE(words);
    auto built = change(new_tool(), words);
    ASSERT_TRUE(built.has_value()) << quorvel::core::shown_text(built.error());
    const json::Value answer = j(built->json_text());
    for (const json::Value& part : answer["blueprint"]["widgets"]) {
      EXPECT_NE(part["widget_type"], "data.timeline") << part.dump();
      EXPECT_NE(part["widget_type"], "data.map") << part.dump();
    }
    const json::Value& state = answer["updated_state"];
    EXPECT_TRUE(!state.contains("activities") || state["activities"].empty()) << state.dump();
    EXPECT_EQ(state["expenses"].size(), 2U) << state.dump();
  }
}

// The example tools, whose parts carry notes of their own.
class NoModelExamplesTest : public NoModelTest {
 protected:
  NoModelExamplesTest() { with_examples = true; }
};

TEST_F(NoModelExamplesTest, WordsNoRuleKnowsLeaveAnExampleToolAsItWas) {
  for (const std::string id : {"app-renovation-tracker", "app-weekend-itinerary"}) {
    SCOPED_TRACE(id);
    const std::string args = R"({"appId":")" + id + R"("})";
    const std::string stored_blueprint = call("load_app_blueprint", args)->json_text();
    const std::string stored_data = call("load_mini_app_data", args)->json_text();
    auto unchanged =
        call("compile_app_blueprint_patch",
             json::Value{
                 {"request", {{"app_id", id}, {"scope", {{"kind", "global"}}}, {"prompt", "add a column for notes"}}}}
                 .dump());
    ASSERT_TRUE(unchanged.has_value()) << quorvel::core::shown_text(unchanged.error());
    const json::Value answer = j(unchanged->json_text());
    EXPECT_EQ(answer["file_notes"], json::Value::array({engine::nothing_changed_by_rule_note()}));
    EXPECT_EQ(call("load_app_blueprint", args)->json_text(), stored_blueprint);
    EXPECT_EQ(call("load_mini_app_data", args)->json_text(), stored_data);
    EXPECT_TRUE(json::json_equal(answer["blueprint"], j(stored_blueprint)));
  }
}

// The rules add the part the words name and no other: "invoices" holds
// "voice", which once brought a voice memo along with the calendar.
TEST_F(NoModelExamplesTest, ACalendarOfTheInvoicesAddsTheCalendarAlone) {
  const std::string id = "app-renovation-tracker";
  const std::string args = R"({"appId":")" + id + R"("})";
  const json::Value before = j(call("load_app_blueprint", args)->json_text());
  auto changed = change(id, "Add a calendar of the invoices by date");
  ASSERT_TRUE(changed.has_value()) << quorvel::core::shown_text(changed.error());
  const json::Value blueprint = j(changed->json_text())["blueprint"];
  std::vector<std::string> added;
  for (const json::Value& part : blueprint["widgets"]) {
    const bool had = std::any_of(before["widgets"].begin(), before["widgets"].end(),
                                 [&](const json::Value& old) { return old["id"] == part["id"]; });
    if (!had) added.push_back(part["widget_type"].get<std::string>());
  }
  EXPECT_EQ(added, std::vector<std::string>{"data.calendar"}) << blueprint["widgets"].dump();
  EXPECT_EQ(blueprint["theme"], before["theme"]);
}

TEST_F(NoModelTest, AMiniAppComesWithoutAModel) {
  auto made = call("create_mini_app", R"({"title":"Reading list","prompt":"books I want to read","lifespan":"Flash"})");
  ASSERT_TRUE(made.has_value()) << quorvel::core::shown_text(made.error());
  const json::Value meta = j(made->json_text());
  EXPECT_EQ(meta["lifespan"], "Flash");
  EXPECT_TRUE(meta["app_id"].get<std::string>().starts_with("app-reading-list-"));
}

}  // namespace
}  // namespace shell_test
