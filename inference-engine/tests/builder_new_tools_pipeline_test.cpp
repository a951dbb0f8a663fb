// The new-tool build in process, with a scripted model: the prompts pinned,
// the outline's schema and user text per kind of request, the reading of the
// lists answer, a page's row word, a stop at each pass of the pipeline, the
// outline's retry and its rule result, and the progress of a build of pages.

#include <gtest/gtest.h>

#include <mutex>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/build_stop.hpp"
#include "quorvel/builder/new_tools/build_prompts.hpp"
#include "quorvel/builder/new_tools/tool_build.hpp"
#include "quorvel/fallback/widget_choice.hpp"

namespace decisions_test {
namespace {

constexpr std::string_view kStopped = "The build was stopped. Nothing was changed.";

json::Value cols(std::initializer_list<std::pair<const char*, const char*>> columns) {
  json::Value out = json::Value::array();
  for (const auto& [name, holds] : columns) out.push_back(json::Value{{"holds", holds}, {"name", name}});
  return out;
}

// Answers from the script; asking `stop_at` first stops this tool's build.
class StoppingModel final : public b::ModelAccess {
 public:
  StoppingModel(ScriptedModel& model, std::string tool, std::string stop_at)
      : model_(model), tool_(std::move(tool)), stop_at_(std::move(stop_at)) {}
  bool has_model() const override { return true; }
  boost::asio::awaitable<core::Result<json::Value>> ask_model_json(std::string_view system, std::string_view user,
                                                                   std::string_view schema_name,
                                                                   const json::Value& schema,
                                                                   std::uint32_t max_tokens) override {
    if (schema_name == stop_at_) b::request_build_stop(tool_);
    auto task = model_.ask_model_json(system, user, schema_name, schema, max_tokens);
    co_return co_await std::move(task);
  }
  boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() override { co_return std::nullopt; }
  boost::asio::awaitable<std::optional<b::AdapterDecision>> decide_with_adapter(
      std::string_view, std::string_view, std::span<const b::AdapterOption>) override {
    co_return std::nullopt;
  }
  boost::asio::awaitable<core::Result<std::string>> stream_chat(const b::StreamedChat& chat) override {
    auto task = model_.stream_chat(chat);
    co_return co_await std::move(task);
  }

 private:
  ScriptedModel& model_;
  std::string tool_;
  std::string stop_at_;
};

struct Progress {
  std::mutex mutex;
  std::vector<std::string> lines;
  b::BuildProgressSink sink() {
    return [this](std::string_view, std::uint32_t done, std::uint32_t total, std::string_view label) {
      std::lock_guard lock(mutex);
      lines.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + std::string(label));
    };
  }
};

core::CompilePatchRequest build_request_for(std::string prompt, std::string app_id = "tool-1") {
  core::CompilePatchRequest request;
  request.app_id = std::move(app_id);
  request.prompt = std::move(prompt);
  return request;
}

core::AppBlueprint new_tool(std::string app_id = "tool-1") {
  core::AppBlueprint tool;
  tool.app_id = std::move(app_id);
  tool.title = "Untitled tool";
  return tool;
}

core::Result<b::ToolBuildResult> build(b::ModelAccess& model, const core::AppBlueprint& tool,
                                       const core::CompilePatchRequest& request, Progress* progress = nullptr) {
  return run(b::build_tool_request(tool, request, json::Value::object(), {}, quorvel::fallback::fallback_choose_widgets, model,
                                   progress ? progress->sink() : b::BuildProgressSink{}, std::chrono::milliseconds(0)));
}

// A one-list tool whose later passes all ask: flagged rows, a figure, a
// timer setting and an icon.
void script_rich_one_page(ScriptedModel& model) {
  model.answer("tool_outline",
               compact(json::Value{{"about", "Jobs with their fee and when each is due."},
                                   {"columns", cols({{"job", "text"}, {"due", "date"}, {"fee", "money"}})},
                                   {"data_kind", "costs"},
                                   {"needs", json::Value::array({"a table of jobs", "the total fee", "a timer"})},
                                   {"pages", json::Value::array()},
                                   {"title", "Jobs"}}));
  model.answer("lists_kept", R"({"lists":["Jobs"]})");
  model.answer("row_rules", R"({"rules":[]})");
}

// ---- prompts, schema and user text ------------------------------------------------

TEST(NewToolPrompts, EachPromptIsPinned) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"tool_outline", b::tool_outline_prompt()},
      {"lists_kept", b::lists_kept_prompt()},
      {"template_columns", b::template_columns_prompt()},
      {"page_needs", b::page_needs_prompt()}};
  for (const auto& [name, prompt] : cases) EXPECT_EQ(std::string(prompt), golden_prompt(name)) << name;
  EXPECT_EQ(b::tool_outline_prompt().size(), 11239u);
  EXPECT_EQ(b::lists_kept_prompt().size(), 2592u);
  EXPECT_EQ(b::template_columns_prompt().size(), 2275u);
  EXPECT_EQ(b::page_needs_prompt().size(), 5351u);
}

TEST(NewToolOutline, TheSchemaAndUserTextFollowTheRequest) {
  ScriptedModel model;
  // New tool, three files attached: every key asked, first three files shown
  // clipped to 900 characters, the NEW line last.
  {
    model.answer("tool_outline", R"({"about":"x","data_kind":"costs","title":"T","needs":[],"pages":[]})");
    core::CompilePatchRequest request = build_request_for("  plan my garden  ");
    for (int i = 0; i < 4; ++i)
      request.attached_files.push_back({"f" + std::to_string(i) + ".txt", std::string(1000, 'a'), "text", "example"});
    (void)build(model, new_tool(), request);
    const auto asks = model.asked("tool_outline");
    ASSERT_FALSE(asks.empty());
    const json::Value& schema = asks.front().schema;
    EXPECT_EQ(schema["required"], json::Value::array({"about", "data_kind", "title", "columns", "needs", "pages"}));
    EXPECT_EQ(schema["properties"]["columns"]["minItems"], 2);
    EXPECT_EQ(asks.front().max_tokens, 700u);
    const std::string& user = asks.front().user;
    // Example files reach the build marked as examples.
    EXPECT_TRUE(
        user.starts_with("Description: plan my garden\n\nAttached file f0.txt (an example of the rows; do "
                         "not load its contents) begins:\n"))
        << user;
    EXPECT_EQ(user.find("f3.txt"), std::string::npos);
    EXPECT_NE(user.find(std::string(900, 'a') + "\n"), std::string::npos);
    EXPECT_EQ(user.find(std::string(901, 'a')), std::string::npos);
    EXPECT_TRUE(user.ends_with("\nThis is a NEW tool with no controls yet.\n"));
  }
  // One part of an existing tool with a table: only its id may be updated,
  // no columns, needs or pages asked; a locked title is marked.
  {
    ScriptedModel scoped;
    scoped.answer("tool_outline", "!");
    core::AppBlueprint tool = new_tool();
    tool.widgets = {table("w_grid", "expenses", "Records", R"({"columns":["date","amount"]})"),
                    part("w_metric", "viz.metric", "Big number")};
    tool.widgets[1].title_locked = true;
    tool.widgets[1].note = "  ";
    core::CompilePatchRequest request = build_request_for("");
    request.scope.value = core::PatchScope::Control{"w_metric"};
    tool.widgets[1].note = "count them";
    (void)build(scoped, tool, request);
    const auto asks = scoped.asked("tool_outline");
    ASSERT_EQ(asks.size(), 2u);  // the retry
    const json::Value& schema = asks.front().schema;
    EXPECT_EQ(schema["required"], json::Value::array({"about", "data_kind", "title", "update"}));
    EXPECT_EQ(schema["properties"]["update"]["items"]["properties"]["id"]["enum"], json::Value::array({"w_metric"}));
    EXPECT_EQ(asks.front().user,
              "Description: (none given; act on the notes below)\n\nEXISTING controls (only these ids may be "
              "updated):\n- id: w_metric | kind: viz.metric | title: Big number (name kept by the user) | shows "
              "now: nothing worked out | note: count them\n");
  }
}

TEST(NewToolLists, TheAnswersNamesAreCleanedAndKeptOnce) {
  struct Case {
    const char* answer;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {R"({"lists":["Jobs","jobs","JOBS"]})", {"Jobs"}},
      {R"({"lists":["Books I have read","Sales we made in spring"]})", {"Books I have read"}},
      {R"({"lists":["\"Walks.\"",7,"  "]})", {"Walks"}},
      {R"({"names":["Jobs"]})", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(b::kept_list_names(parse(c.answer)), c.names) << c.answer;
  EXPECT_TRUE(b::kept_list_names(std::unexpected(core::CoreError::inference("down"))).empty());
}

TEST(NewToolPages, ThePageWordNamesItsRows) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Activities", "activity"}, {"Boss", "bo"}, {"Kit", "kit"}, {"Past issues", "issue"}, {"", ""}};
  for (const auto& [title, word] : cases) EXPECT_EQ(b::page_singular_word(title), word) << title;
}

// ---- the build ---------------------------------------------------------------------

TEST(NewToolBuild, AnOutlineThatNeverComesLeavesTheRuleResultWithItsNote) {
  ScriptedModel model;
  model.answer("tool_outline", "!");
  auto built = build(model, new_tool(), build_request_for("track my spending"));
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_EQ(model.asked("tool_outline").size(), 2u);
  ASSERT_FALSE(built->notes.empty());
  EXPECT_NE(std::find(built->notes.begin(), built->notes.end(),
                      "The model on this computer did not answer, so this tool was put together by rule and may "
                      "not be what you described. Build again to have the model read your description."),
            built->notes.end());
}

// The rule base brings the rule twin's total and GST of expenses, and a
// blank tool its empty lists: a tool keeps only those its own parts read.
TEST(NewToolBuild, AToolKeepsOnlyTheFiguresAndListsItsPartsRead) {
  const json::Value data = parse(R"({"activities":[],"expenses":[],"records":[],"stops":[{"at":"Home"}]})");
  ScriptedModel model;
  script_rich_one_page(model);
  auto built = run(b::build_tool_request(new_tool(), build_request_for("My jobs with the fee and when each is due"), data, {},
                                         quorvel::fallback::fallback_choose_widgets, model, {}, std::chrono::milliseconds(0)));
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_TRUE(built->deterministic_formulas.empty());
  // The jobs' own list stays; the blank tool's other empty lists go, the
  // list with a row stays.
  std::vector<std::string> dropped = built->dropped_state_keys;
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<std::string>{"activities", "records"}));
  if (built->state_seed.is_object()) {
    for (const auto& [key, value] : built->state_seed.items()) {
      EXPECT_TRUE(key == "expenses" || key.find("__") != std::string::npos) << key;
    }
  }

  // The rule twin's tool, when it stands, reads its figures: they stay.
  ScriptedModel silent;
  silent.answer("tool_outline", "!");
  auto ruled = run(b::build_tool_request(new_tool(), build_request_for("track my spending"), data, {},
                                         quorvel::fallback::fallback_choose_widgets, silent, {},
                                         std::chrono::milliseconds(0)));
  ASSERT_TRUE(ruled) << ruled.error().text();
  std::vector<std::string> targets;
  for (const auto& formula : ruled->deterministic_formulas) targets.push_back(formula.target_state_key);
  EXPECT_EQ(targets, (std::vector<std::string>{"total_spent", "gst_total"}));
}

// A list added to a tool never takes the key of rows the tool still keeps
// from a table that was taken away: the new table would show them as its own.
TEST(NewToolBuild, ANewListOfAChangedToolTakesAKeyFreeInItsData) {
  core::AppBlueprint tool = new_tool();
  tool.title = "Trip costs";
  tool.widgets = {table("w_grid_1", "expenses", "Costs", R"({"columns":["what","amount"]})")};
  const json::Value data = parse(R"({"expenses":[{"what":"fuel","amount":40}],"rows_list_2":[{"stop":"Hobart"}]})");
  ScriptedModel model;
  model.answer("tool_changes",
               R"({"changes":[{"change":"add_list","list":"none","part":"none","words":"contacts with a phone"}]})");
  model.answer("table_columns", R"({"columns":[{"holds":"text","name":"name"},{"holds":"text","name":"phone"}]})");
  auto built =
      run(b::build_tool_request(tool, build_request_for("keep a list of contacts with a phone"), data, {},
                                quorvel::fallback::fallback_choose_widgets, model, {}, std::chrono::milliseconds(0)));
  ASSERT_TRUE(built) << built.error().text();
  std::vector<std::string> keys;
  for (const core::WidgetNode& part : built->widgets)
    if (part.widget_type == "data.grid") keys.push_back(part.binding_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"expenses", "rows_list_3"}));
}

// A request to flag rows of a tool that has tables adds its rules to those
// each table has: a new rule takes the place of one on the same column with
// the same test, and every other rule stays. A change that found nothing
// else to do then says what it flagged, not that nothing was changed.
TEST(NewToolBuild, RowRulesOfAChangedToolJoinTheTablesOwn) {
  const std::string overdue = R"({"column":"due","label":"Overdue","tone":"bad","value":"","when":"past"})";
  const std::string big = R"({"column":"price","label":"Big","tone":"warn","value":100.0,"when":"above"})";
  const struct {
    const char* what;
    std::string answered;  // the rules the model answers
    std::string stored;    // the table's rules after the build
    bool changed;
  } cases[] = {
      {"a new rule joins them", R"({"column":"price","label":"Over 500","tone":"bad","value":"500","when":"above"})",
       "[" + overdue + R"(,{"column":"price","label":"Over 500","tone":"bad","value":500.0,"when":"above"}])", true},
      {"the same rules again", overdue, "[" + overdue + "," + big + "]", false},
      {"one held, one new",
       overdue + R"(,{"column":"price","label":"Over 500","tone":"bad","value":"500","when":"above"})",
       "[" + overdue + R"(,{"column":"price","label":"Over 500","tone":"bad","value":500.0,"when":"above"}])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    core::AppBlueprint tool = new_tool();
    tool.title = "Jobs";
    tool.widgets = {table("w_grid_1", "expenses", "Jobs",
                          R"({"columns":["job","due","price"],"date_columns":["due"],"number_columns":["price"],)"
                          R"("row_rules":[)" +
                              overdue + "," + big + "]}")};
    ScriptedModel model;
    model.answer("tool_changes", R"({"changes":[]})");
    model.answer("row_rules", R"({"rules":[)" + c.answered + "]}");
    auto built =
        run(b::build_tool_request(tool, build_request_for("flag any job over 500"), json::Value::object(), {},
                                  quorvel::fallback::fallback_choose_widgets, model, {}, std::chrono::milliseconds(0)));
    ASSERT_TRUE(built) << built.error().text();
    const auto table = std::find_if(built->widgets.begin(), built->widgets.end(),
                                    [](const core::WidgetNode& w) { return w.id == "w_grid_1"; });
    ASSERT_NE(table, built->widgets.end());
    EXPECT_EQ(compact(table->props["row_rules"]), c.stored);
    const bool says_nothing = std::any_of(built->notes.begin(), built->notes.end(), [](const std::string& note) {
      return note.starts_with("Nothing was changed");
    });
    EXPECT_EQ(says_nothing, !c.changed);
    const bool says_flagged = std::find(built->notes.begin(), built->notes.end(),
                                        "“Jobs” now flags its rows: Over 500.") != built->notes.end();
    EXPECT_EQ(says_flagged, c.changed);
  }
}

// A table the needs did not ask for by name carries the list's name from
// the lists answer, never the bare name of its kind; with no lists answer,
// the outline's title.
TEST(NewToolBuild, TheTableIsNamedByTheListsAnswer) {
  for (const bool lists_answered : {true, false}) {
    ScriptedModel model;
    model.answer("tool_outline", compact(json::Value{{"about", "Fuel bought for the car."},
                                                     {"columns", cols({{"date", "date"}, {"litres", "number"}})},
                                                     {"data_kind", "costs"},
                                                     {"needs", json::Value::array({"the total litres"})},
                                                     {"pages", json::Value::array()},
                                                     {"title", "Car fuel"}}));
    model.answer("lists_kept", lists_answered ? R"({"lists":["Fill-ups"]})" : "!");
    model.answer("template_choice", R"({"template":"none"})");
    auto built = build(model, new_tool(), build_request_for("the fuel I buy for the car"));
    ASSERT_TRUE(built) << built.error().text();
    const auto grid = std::find_if(built->widgets.begin(), built->widgets.end(),
                                   [](const core::WidgetNode& part) { return part.widget_type == "data.grid"; });
    ASSERT_NE(grid, built->widgets.end());
    EXPECT_EQ(grid->title, lists_answered ? "Fill-ups" : "Car fuel");
  }
}

TEST(NewToolBuild, NothingToDoAnswersTheRuleBaseWithoutAsking) {
  ScriptedModel model;
  Progress progress;
  core::AppBlueprint tool = new_tool();
  tool.widgets = {table("w_grid", "expenses", "Records", R"({"columns":["date","amount"]})")};
  auto built = build(model, tool, build_request_for("   "), &progress);
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_TRUE(model.asked("tool_outline").empty());
  EXPECT_TRUE(progress.lines.empty());
}

TEST(NewToolBuild, ABuildOfPagesReportsEachPageAndNeedInOrder) {
  ScriptedModel model;
  model.answer("tool_outline", compact(json::Value{{"about", "Bee hives and their inspections."},
                                                   {"columns", cols({{"hive", "text"}, {"place", "text"}})},
                                                   {"data_kind", "costs"},
                                                   {"needs", json::Value::array()},
                                                   {"pages", json::Value::array({"Hives", "Inspections"})},
                                                   {"title", "Bee hives"}}));
  model.answer("template_choice", R"({"template":"none"})");
  model.answer("page_needs", compact(json::Value{{"columns", cols({{"hive", "text"}, {"place", "text"}})},
                                                 {"needs", json::Value::array({"a table of hives"})}}));
  model.answer("page_needs",
               compact(json::Value{{"columns", cols({{"date", "date"}, {"hive", "text"}, {"seen", "text"}})},
                                   {"needs", json::Value::array({"a table of inspections", "how many inspections"})}}));
  Progress progress;
  auto built = build(model, new_tool(), build_request_for("My bees: each hive and every inspection of it"), &progress);
  ASSERT_TRUE(built) << built.error().text();
  const std::vector<std::string> expected = {"0/0 Working out what the tool needs",
                                             "0/0 Looking for a ready-made tool like this",
                                             "0/0 Planning the page \u201CHives\u201D",
                                             "0/0 Planning the page \u201CInspections\u201D",
                                             "1/3 Hives: choosing a part for: a table of hives",
                                             "2/3 Inspections: choosing a part for: a table of inspections",
                                             "3/3 Inspections: choosing a part for: how many inspections",
                                             "3/3 Putting the pages together"};
  std::vector<std::string> seen;
  for (const std::string& line : progress.lines)
    if (std::find(expected.begin(), expected.end(), line) != expected.end()) seen.push_back(line);
  EXPECT_EQ(seen, expected) << ::testing::PrintToString(progress.lines);
  ASSERT_TRUE(built->pages.has_value());
  ASSERT_EQ(built->pages->size(), 2u);
  EXPECT_EQ((*built->pages)[1].title, "Inspections");
}

// A stop seen at any pass ends the request with the stop error.
class StopAtEachPass : public ::testing::TestWithParam<std::string> {};

TEST_P(StopAtEachPass, TheStopErrorIsAnswered) {
  ScriptedModel model;
  script_rich_one_page(model);
  const std::string tool_id = "tool-stop-" + GetParam();
  StoppingModel stopping(model, tool_id, GetParam());
  // A ready-made tool is only looked for when one could be kept: for a tool
  // of one list, when the request is short.
  const std::string request = GetParam() == "template_choice" ? "Jobs for my clients"
                                                              : "My jobs with the fee and the due date, the total fee, "
                                                                "a timer for each, and flag the overdue ones in red";
  auto built = build(stopping, new_tool(tool_id), build_request_for(request, tool_id));
  ASSERT_FALSE(built) << "built after a stop at " << GetParam();
  EXPECT_EQ(built.error().text(), kStopped);
  // Nothing is asked once the stop is seen at the outline.
  if (GetParam() == "tool_outline") {
    EXPECT_EQ(model.asked("tool_outline").size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Passes, StopAtEachPass,
                         ::testing::Values("tool_outline", "lists_kept", "template_choice", "search_words", "row_rules",
                                           "part_settings", "icon_pictures"));

}  // namespace
}  // namespace decisions_test
