// Working-out sheets on a tool: sheet or rows, filling empty sheet parts,
// the stop between sheets, changing a sheet, and the formula writer's
// agreement and repeat tests. Every ask is scripted (agreeing, disagreeing,
// malformed, refused) or goes to the object that has no model.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <sstream>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/formulas/sheet_formulas.hpp"
#include "quorvel/builder/formulas/working_out_sheets.hpp"

namespace {

using namespace decisions_test;

constexpr std::string_view kPaintRequest =
    "I never know how much paint to buy. I type in the wall length and wall height and it tells me the litres.";

// The figure names turn into the keys wall_length and wall_height, which the scripted sums must
// use to be accepted. With "kept" false, no data.grid is expected beside the finished sheet.
constexpr std::string_view kPaintPlan =
    R"({"title":"Paint for a room","given":[{"name":"Wall length","unit":"m","value":""},
        {"name":"Wall height","unit":"m","value":""}],
        "results":[{"name":"Litres","unit":"L","warn_when":"never","warn_limit":""}],"kept":false})";

// The stop flag is declared before the sheet because members are initialised in declaration order
// and the sheet is built from the flag. The empty third value is the progress callback, which
// these tests leave out.
struct Build {
  explicit Build(b::ModelAccess& model) : sheet{model, stop, {}} {}
  std::atomic<bool> stop{false};
  b::SheetBuild sheet;
};

// The state schema starts as an empty object rather than null, so a test can look up keys in it or
// replace it with lists of its own.
core::AppBlueprint tool_of(std::vector<core::WidgetNode> parts) {
  core::AppBlueprint tool;
  tool.app_id = "app";
  tool.title = "Paint";
  tool.widgets = std::move(parts);
  tool.state_schema = json::Value::object();
  return tool;
}

// Keeps the order of the parts, so a comparison checks where a sheet or list was placed as well as
// which parts exist.
std::vector<std::string> kinds(const core::AppBlueprint& tool) {
  std::vector<std::string> out;
  for (const core::WidgetNode& part : tool.widgets) out.push_back(part.widget_type);
  return out;
}

// Each call gets a new Build, so its stop flag starts out false. Leaving ids as nullopt means
// there is no id list at all, while a given list limits the step to the parts it names.
void decide(b::ModelAccess& model, core::AppBlueprint& tool, std::vector<std::string>& notes,
            std::string_view request = kPaintRequest, std::optional<std::span<const std::string>> ids = std::nullopt) {
  Build build(model);
  run(b::decide_sheet_or_rows(build.sheet, ids, request, tool, notes));
}

// ---- sheet or rows ----------------------------------------------------------------

TEST(SheetOrRows, TwoSheetAnswersTurnTheToolIntoASheet) {
  Trace trace;
  ScriptedModel model;
  // One scripted answer serves both asks: the script gives it again when the same name is asked a
  // second time, which is why the trace below expects two "sheet" answers.
  model.answer("sheet_or_rows", R"({"it_is":"sheet"})");
  model.answer("working_out_sheet", kPaintPlan);
  model.answer("sheet_formula", R"({"sum":"=wall_length*wall_height"})");
  core::AppBlueprint tool =
      tool_of({part("h", "text.heading", "Paint"), table("t", "expenses", "Rooms", R"({"columns":["name"]})")});
  // The rows of the "expenses" table also have an entry in the state. It has to go together with
  // the table, or the tool would keep data that no part shows.
  tool.state_schema = parse(R"({"expenses":[{"name":"x"}]})");
  // The first note says Litres could not be worked out, which stops being true once the sheet has
  // a sum for it, so it is expected to go. The second has nothing to do with the sheet and must
  // survive.
  std::vector<std::string> notes{"Quorvel could not tell how to work out \u201cLitres\u201d.", "Kept note."};
  decide(model, tool, notes);

  // The tool becomes a sheet after two answers of "sheet". The same request is put in different
  // words the second time, so the two user texts are pinned separately.
  ASSERT_EQ(model.asked("sheet_or_rows").size(), 2U);
  EXPECT_EQ(model.asked("sheet_or_rows")[0].user, "The person wrote: " + std::string(kPaintRequest));
  EXPECT_EQ(model.asked("sheet_or_rows")[1].user,
            "What the person wants, in their own words: " + std::string(kPaintRequest));
  EXPECT_EQ(model.asked("sheet_or_rows")[0].max_tokens, 20U);
  EXPECT_EQ(kinds(tool), (std::vector<std::string>{"text.heading", "action.workings"}));
  // Index 1 is where the table stood: the heading before it is left alone and the sheet takes the
  // place of the table.
  const core::WidgetNode& sheet = tool.widgets[1];
  EXPECT_EQ(sheet.id, "w_workings");
  EXPECT_EQ(sheet.title, "Paint for a room");
  EXPECT_EQ(sheet.binding_key, "workings");
  EXPECT_EQ(sheet.props["results"][0]["sum"], "=wall_length*wall_height");
  EXPECT_FALSE(tool.state_schema.contains("expenses"));
  // The description is put together from the plan's own names in lower case, the result first and
  // then the typed-in figures.
  EXPECT_EQ(tool.description, "Works out litres from wall length and wall height.");
  EXPECT_EQ(notes, (std::vector<std::string>{"Kept note."}));
  EXPECT_EQ(compact(trace.step("sheet_or_rows").at(0)["said"]), R"(["sheet","sheet"])");
  const json::Value built = trace.step("workings_built").at(0);
  // The trace names the removed table by its title "Rooms", not by its id "t" or its key
  // "expenses".
  EXPECT_EQ(compact(built["taken_off"]), R"(["Rooms"])");
  EXPECT_EQ(built["given"], 2);
}

// An answer other than "sheet" settles the matter for rows at once, so a second ask happens only
// after a first "sheet". A failed ask at either point also keeps the table, but leaves no trace
// line.
TEST(SheetOrRows, AnyOtherAnswerOrAFailedAskKeepsTheRows) {
  struct Case {
    std::vector<std::string_view> answers;
    std::size_t asks;
    std::optional<std::string_view> said;  // none: no trace line
  };
  // The match is exact: "Sheet" with a capital is traced as it was said and still keeps the rows.
  // An answer without "it_is", or one that is not an object, is traced as "rows". The "!" entries
  // script a refused ask.
  const std::vector<Case> cases = {
      {{R"({"it_is":"rows"})"}, 1, R"(["rows"])"},
      {{R"({"it_is":"sheet"})", R"({"it_is":"rows"})"}, 2, R"(["sheet","rows"])"},
      {{R"({"it_is":"Sheet"})"}, 1, R"(["Sheet"])"},
      {{R"({"kind":"sheet"})"}, 1, R"(["rows"])"},
      {{R"([1,2])"}, 1, R"(["rows"])"},
      {{"!"}, 1, std::nullopt},
      {{R"({"it_is":"sheet"})", "!"}, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    Trace trace;
    ScriptedModel model;
    for (std::string_view answer : c.answers) model.answer("sheet_or_rows", answer);
    // The plan is scripted although it should not be asked for, so a wrong turn towards a sheet
    // would show up as a recorded plan ask.
    model.answer("working_out_sheet", kPaintPlan);
    core::AppBlueprint tool = tool_of({table("t", "expenses", "Rooms", "{}")});
    std::vector<std::string> notes;
    decide(model, tool, notes);
    EXPECT_EQ(model.asked("sheet_or_rows").size(), c.asks) << c.answers.front();
    EXPECT_TRUE(model.asked("working_out_sheet").empty());
    EXPECT_EQ(kinds(tool), (std::vector<std::string>{"data.grid"}));
    const auto lines = trace.step("sheet_or_rows");
    // An answer that arrived leaves one trace line with what was said so far. When the first ask
    // says "sheet" and the second is refused, there is no line, not even for the first answer.
    if (c.said) {
      ASSERT_EQ(lines.size(), 1U);
      EXPECT_EQ(compact(lines[0]["said"]), *c.said);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(SheetOrRows, WithoutAModelOrATypingPhraseNothingChanges) {
  core::AppBlueprint tool = tool_of({table("t", "expenses", "Rooms", "{}")});
  std::vector<std::string> notes;
  // Without a model the step must return with the table untouched. The same tool is then used
  // again for the second half, which relies on this call having changed nothing.
  decide(b::no_model(), tool, notes);
  EXPECT_EQ(kinds(tool), (std::vector<std::string>{"data.grid"}));

  ScriptedModel model;
  // The script would say "sheet" if it were asked, so an unchanged tool here comes from the
  // request's wording and not from the answer.
  model.answer("sheet_or_rows", R"({"it_is":"sheet"})");
  decide(model, tool, notes, "I log every trip with the date and the kilometres.");
  EXPECT_TRUE(model.asks.empty());
  EXPECT_TRUE(notes.empty());
}

TEST(SheetOrRows, NoSettledSumLeavesTheTablesAndDropsTheNotes) {
  Trace trace;
  ScriptedModel model;
  model.answer("sheet_or_rows", R"({"it_is":"sheet"})");
  model.answer("working_out_sheet", kPaintPlan);
  // The sheet has just wall_length and wall_height to read, so a sum that names paint_tins is
  // refused however often it is given.
  model.answer("sheet_formula", R"({"sum":"=paint_tins"})");  // names no figure of the sheet
  core::AppBlueprint tool = tool_of({table("t", "expenses", "Rooms", "{}")});
  std::vector<std::string> notes;
  decide(model, tool, notes);
  EXPECT_EQ(kinds(tool), (std::vector<std::string>{"data.grid"}));
  // The formula writer reports a sum it could not settle in its notes. Here the sheet is not put
  // on the tool, so a note about its missing answer would refer to something the person cannot
  // see.
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(trace.step("workings_left").at(0)["why"], "no sum could be settled");
}

TEST(SheetOrRows, EmptySheetPartsAreFilledAndTheStopEndsBetweenSheets) {
  ScriptedModel model;
  // The plan has an empty title, so the sheets keep the titles they had. "kept" is true, which
  // asks for a list of kept workings beside the sheet.
  model.answer("working_out_sheet", R"({"title":"","given":[{"name":"Wall length","unit":"m","value":""}],
      "results":[{"name":"Double length","unit":"m","warn_when":"never","warn_limit":""}],"kept":true})");
  model.answer("sheet_formula", R"({"sum":"=wall_length*2"})");
  // Both forms of an empty sheet are covered: "a" has no results property and "b" has an empty
  // results array. The lambda builds a new pair for each run, because a run fills the parts in
  // place.
  const auto tool_with_two = [] {
    core::AppBlueprint tool =
        tool_of({part("a", "action.workings", "First"), part("b", "action.workings", "Second", R"({"results":[]})")});
    tool.widgets[1].title_locked = true;
    return tool;
  };

  // Without an id list: both filled, each with its kept list, no sheet-or-rows ask.
  core::AppBlueprint tool = tool_with_two();
  std::vector<std::string> notes;
  decide(model, tool, notes);
  // A tool that already has sheet parts has settled the question of sheet or rows, so that ask is
  // skipped.
  EXPECT_TRUE(model.asked("sheet_or_rows").empty());
  EXPECT_EQ(tool.widgets[0].props["results"][0]["sum"], "=wall_length*2");
  // Each kept list goes directly after its own sheet, which moves the second sheet from index 1 to
  // index 2. The list takes its title from the sheet, so "First" gives "First kept".
  EXPECT_EQ(kinds(tool), (std::vector<std::string>{"action.workings", "data.grid", "action.workings", "data.grid"}));
  EXPECT_EQ(tool.widgets[1].title, "First kept");
  EXPECT_EQ(tool.widgets[2].title, "Second");  // title-locked

  // With an id list: only the listed part, and no kept list.
  tool = tool_with_two();
  const std::vector<std::string> ids{"b"};
  decide(model, tool, notes, kPaintRequest, ids);
  EXPECT_EQ(kinds(tool), (std::vector<std::string>{"action.workings", "action.workings"}));
  EXPECT_FALSE(tool.widgets[0].props.contains("results"));
  EXPECT_TRUE(tool.widgets[1].props.contains("results"));

  // A stop pressed while the first sheet is planned ends the step before the second.
  struct StopAfterPlan final : b::ModelAccess {
    ScriptedModel& inner;
    // This must be the same flag that the SheetBuild below is given. A copy would be raised here
    // without the step ever noticing.
    std::atomic<bool>& stop;
    StopAfterPlan(ScriptedModel& m, std::atomic<bool>& s) : inner(m), stop(s) {}
    bool has_model() const override { return true; }
    boost::asio::awaitable<core::Result<json::Value>> ask_model_json(std::string_view system, std::string_view user,
                                                                     std::string_view name, const json::Value& schema,
                                                                     std::uint32_t tokens) override {
      // The first formula ask comes after the first sheet's plan and before the second's, so
      // raising the flag here lands between the two plans. The ask itself is still passed on and
      // answered.
      if (name == "sheet_formula") stop = true;
      // An awaitable can be moved but not copied, so the named task has to be moved into the
      // co_await.
      auto task = inner.ask_model_json(system, user, name, schema, tokens);
      co_return co_await std::move(task);
    }
    // There is no adapter id and no adapter decision here, so ask_model_json is the one source of
    // answers in this run.
    boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() override { co_return std::nullopt; }
    boost::asio::awaitable<std::optional<b::AdapterDecision>> decide_with_adapter(
        std::string_view, std::string_view, std::span<const b::AdapterOption>) override {
      co_return std::nullopt;
    }
    boost::asio::awaitable<core::Result<std::string>> stream_chat(const b::StreamedChat&) override {
      co_return std::unexpected(core::CoreError::inference("no"));
    }
  };
  tool = tool_with_two();
  std::atomic<bool> stop{false};
  StopAfterPlan stopping(model, stop);
  b::SheetBuild build{stopping, stop, {}};
  // The scripted model is shared with the two runs above and has already recorded their plan asks,
  // so the check compares against this count instead of expecting exactly one.
  const std::size_t plans_before = model.asked("working_out_sheet").size();
  run(b::decide_sheet_or_rows(build, std::nullopt, kPaintRequest, tool, notes));
  EXPECT_EQ(model.asked("working_out_sheet").size(), plans_before + 1);
  // The last part is the second sheet, still with the empty results it started with. The first
  // sheet was already planned when the flag went up, so its results are filled in.
  EXPECT_TRUE(tool.widgets.back().props["results"].empty());
  EXPECT_FALSE(tool.widgets.front().props["results"].empty());
}

// The prompt's example answers are in the form the decision reads: each,
// given back for both asks, makes the tool a sheet or keeps its rows as the
// example says, and the examples show both.
TEST(SheetOrRows, ThePromptsExampleAnswersAreReadAsTheyAreMeant) {
  // The examples are read as pairs of lines: one that starts with "The person wrote: " and
  // directly after it the answer as JSON on a single line. An answer spread over several lines
  // would break this reading.
  std::istringstream lines{std::string(b::sheet_or_rows_prompt())};
  std::size_t sheets = 0, rows = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("The person wrote: ")) continue;
    std::string answer;
    ASSERT_TRUE(std::getline(lines, answer)) << line;
    const std::string kind = parse(answer)["it_is"].get<std::string>();
    ScriptedModel model;
    // The example's answer is given for both asks, so a "sheet" example passes the second ask as
    // well. The request stays the paint one: the test covers the form of the answer, not the
    // example's own words.
    model.answer("sheet_or_rows", answer);
    model.answer("working_out_sheet", kPaintPlan);
    model.answer("sheet_formula", R"({"sum":"=wall_length*wall_height"})");
    core::AppBlueprint tool = tool_of({table("t", "expenses", "Rooms", R"({"columns":["name"]})")});
    std::vector<std::string> notes;
    decide(model, tool, notes);
    EXPECT_EQ(kinds(tool), (std::vector<std::string>{kind == "sheet" ? "action.workings" : "data.grid"})) << line;
    (kind == "sheet" ? sheets : rows) += 1;
  }
  // If the prompt's wording changed and no line matched, the loop would pass without testing
  // anything. These two counts make that fail, and also ask for at least one example of each kind.
  EXPECT_GT(sheets, 0U);
  EXPECT_GT(rows, 0U);
}

// ---- applying a change answer ---------------------------------------------------

struct SheetFixture {
  // apply_workings_change edits these two lists in place, so a test needs a new fixture for each
  // answer it applies.
  std::vector<b::GivenFigure> given;
  std::vector<b::ResultFigure> results;
};

// The links between the figures decide what may be removed. Cost reads litres_needed and
// delivery_charge, and litres_needed reads distance and litres_per_100_km. No formula reads
// tank_holds or square_metres_per_box, and the latter is the one figure that has a value, 1.44.
SheetFixture fuel_sheet() {
  return {{{"distance", "Distance", "km", std::nullopt},
           {"litres_per_100_km", "Litres per 100 km", "L", std::nullopt},
           {"tank_holds", "Tank holds", "L", std::nullopt},
           {"delivery_charge", "Delivery charge", "$", std::nullopt},
           {"square_metres_per_box", "Square metres per box", "m\u00b2", 1.44}},
          {{"litres_needed", "Litres needed", "L", "=distance*litres_per_100_km/100", std::nullopt},
           {"cost", "Cost", "$", "=litres_needed*2+delivery_charge", std::nullopt}}};
}

// sum_changes goes in without quotes because it is a JSON boolean, so pass "true" or "false". The
// other texts are quoted but not escaped: a quotation mark in a name would make the answer
// unreadable.
std::string result_item(std::string_view name, std::string_view sum_changes, std::string_view when = "never",
                        std::string_view limit = "") {
  return R"({"name":")" + std::string(name) + R"(","unit":"","sum_changes":)" + std::string(sum_changes) +
         R"(,"warn_when":")" + std::string(when) + R"(","warn_limit":")" + std::string(limit) + R"("})";
}

TEST(WorkingsChange, AnswersMergeIntoTheSheet) {
  struct Case {
    std::string_view what;
    std::string request;
    std::string answer;
    // Each list defaults to empty, so a case can stop after its last expected change and still
    // checks that the remaining lists are empty.
    std::vector<std::string> given_kept{}, to_write{}, taken_off{}, notes{};
  };
  // A box going from 1.44 to 1.2 counts as a change, while 1.44 given again does not. Removing
  // Cost when the request holds a number, "ten percent", means writing it again rather than taking
  // it off. "Nothing here" matches no figure and is passed over without a note. The key
  // litres_needed already belongs to a result, so the typed-in figure of that name becomes
  // litres_needed_now.
  const std::vector<Case> cases = {
      {"a new value the words give",
       "A box covers 1.2 square metres now.",
       R"({"given":[{"name":"Square metres per box","unit":"m²","value":"1.2"}]})",
       {"square_metres_per_box"}},
      {"the value it already has", "A box covers 1.44 square metres.",
       R"({"given":[{"name":"Square metres per box","unit":"m²","value":"1.44"}]})"},
      {"a warning only keeps the formula",
       "Tell me when the litres are more than the tank holds.",
       R"({"results":[)" + result_item("Litres needed", "false", "over", "Tank holds") + "]}",
       {},
       {},
       {},
       {"\u201cLitres needed\u201d now says when it is over tank holds."}},
      {"a new warning marked as changing still keeps it",
       "Tell me when the litres are more than the tank holds.",
       R"({"results":[)" + result_item("Litres needed", "true", "over", "Tank holds") + "]}",
       {},
       {},
       {},
       {"\u201cLitres needed\u201d now says when it is over tank holds."}},
      {"a removal another answer reads",
       "Take the delivery charge off.",
       R"({"results":[)" + result_item("Cost", "true") + R"(],"remove":["Delivery charge"]})",
       {},
       {"cost"},
       {},
       {"\u201cDelivery charge\u201d stays on the sheet: another answer is worked out from it."}},
      {"a result named with numbers is written again",
       "Take ten percent off the cost.",
       R"({"remove":["Cost"]})",
       {},
       {"cost"}},
      {"a plain removal", "Take the tank off.", R"({"remove":["Tank holds","Nothing here"]})", {}, {}, {"Tank holds"}},
      {"a given item named like a result becomes a new figure",
       "Let me type the litres needed in.",
       R"({"given":[{"name":"Litres needed","unit":"L","value":""}]})",
       {"litres_needed_now"}},
  };
  for (const Case& c : cases) {
    // The sheet is built inside the loop because the call below changes it; sharing one would
    // carry the edits of one case into the next.
    SheetFixture sheet = fuel_sheet();
    const b::WorkingsChange change = b::apply_workings_change(sheet.given, sheet.results, parse(c.answer), c.request);
    EXPECT_EQ(change.given_kept, c.given_kept) << c.what;
    EXPECT_EQ(change.results_to_write, c.to_write) << c.what;
    EXPECT_EQ(change.taken_off, c.taken_off) << c.what;
    EXPECT_EQ(change.notes, c.notes) << c.what;
  }
}

TEST(WorkingsChange, TakingOffALimitDropsItsWarnings) {
  SheetFixture sheet = fuel_sheet();
  // The warning holds the limit's key, tank_holds, while the answer asks for the removal by the
  // shown name, "Tank holds". The two have to be matched for the warning to go too.
  sheet.results[0].warn = b::FigureWarning{"over", "tank_holds"};
  const b::WorkingsChange change =
      b::apply_workings_change(sheet.given, sheet.results, parse(R"({"remove":["Tank holds"]})"), "No tank.");
  EXPECT_EQ(change.taken_off, (std::vector<std::string>{"Tank holds"}));
  // A warning that still named tank_holds would compare the litres with a figure that is no longer
  // on the sheet. The result itself stays, since its formula does not read the tank.
  EXPECT_FALSE(sheet.results[0].warn.has_value());
}

// ---- changing the sheet on a tool -------------------------------------------------

core::AppBlueprint concrete_tool() {
  // The sheet and its list are joined by the key kept_workings, under keep.list in one and as the
  // table's key in the other. The list has no column for width, so a change can be seen to add
  // what was missing before as well as what is new.
  core::AppBlueprint tool =
      tool_of({part("w", "action.workings", "Concrete",
                    R"({"given":[{"key":"length","name":"Length","unit":"m"},{"key":"width","name":"Width","unit":"m"},
                 {"key":"delivery_charge","name":"Delivery charge","unit":"$"}],
                "results":[{"key":"cost","name":"Cost","unit":"$","sum":"=length*width*100+delivery_charge"}],
                "keep":{"list":"kept_workings","name_column":"name"}})"),
               table("g", "kept_workings", "Concrete kept",
                     R"({"columns":["name","length","delivery_charge","cost"],
                 "number_columns":["length","delivery_charge","cost"],"money_columns":["delivery_charge","cost"]})")});
  tool.description = "Pours.";
  return tool;
}

// The default scope names no part, so the change is free to find the sheet on the tool by itself.
core::CompilePatchRequest change_request(std::string prompt, core::PatchScope scope = {}) {
  core::CompilePatchRequest request;
  request.app_id = "app";
  request.prompt = std::move(prompt);
  request.scope = std::move(scope);
  return request;
}

std::optional<core::ToolChange> change(b::ModelAccess& model, const core::AppBlueprint& tool,
                                       const core::CompilePatchRequest& request,
                                       std::vector<std::string>* labels = nullptr) {
  std::atomic<bool> stop{false};
  // Records the label of each progress message for tests that pass a list, and does nothing
  // otherwise. Capturing the pointer is enough, because run finishes the change before this
  // function returns.
  b::SheetBuild build{model, stop, [labels](std::string_view, std::string_view label) {
                        if (labels) labels->emplace_back(label);
                      }};
  core::ToolChange start;
  // The change starts out with a description, so a test can check that the result comes back
  // without one.
  start.description = "kept";
  return run(b::change_workings_sheet(build, tool, request, start));
}

TEST(ChangeWorkingsSheet, ABudgetReplacesTheDeliveryCharge) {
  Trace trace;
  ScriptedModel model;
  // The answer marks Cost as changing and also gives it a warning it did not have, with the new
  // Budget as the limit. The words ask for nothing but the warning and the removal, so this tests
  // that the formula is left alone.
  model.answer("working_out_change",
               R"({"about":"sheet","given":[{"name":"Budget","unit":"$","value":"2000"}],
                   "results":[)" +
                   result_item("Cost", "true", "over", "Budget") + R"(],"remove":["Delivery charge"]})");
  // This sum drops the delivery charge and would show up in Cost if it were ever used. It is
  // scripted so that a needless formula ask is caught by its effect as well as by the check on the
  // asks.
  model.answer("sheet_formula_change", R"({"sum":"=length*width*100"})");
  const core::AppBlueprint tool = concrete_tool();
  std::vector<std::string> labels;
  const auto result = change(
      model, tool, change_request("Warn me when the cost is over my budget of 2000, and take the delivery charge off."),
      &labels);
  ASSERT_TRUE(result.has_value());

  const auto asks = model.asked("working_out_change");
  ASSERT_EQ(asks.size(), 1U);
  // The text is pinned whole: the other parts, the typed-in figures with their units, the results
  // with their present formulas, and the person's words last.
  EXPECT_EQ(asks[0].user,
            "OTHER PARTS: table: Concrete kept\nGIVEN: Length (m) | Width (m) | Delivery charge ($)\n"
            "RESULTS: Cost ($): =length*width*100+delivery_charge\n"
            "The person asks: Warn me when the cost is over my budget of 2000, and take the delivery charge off.");
  // "other" is offered because the kept list is another part that the request could be about.
  EXPECT_EQ(compact(asks[0].schema["properties"]["about"]["enum"]), R"(["sheet","other"])");
  // The second label is reported although no formula is asked for afterwards, so a label does not
  // prove that the model was called.
  EXPECT_EQ(labels, (std::vector<std::string>{"Working out what to change on the sheet", "Working out the sums"}));
  EXPECT_TRUE(model.asked("sheet_formula_change").empty());

  // Cost only gains a warning it lacked, so its formula stays although the
  // answer marks its working as changing; the delivery charge it reads stays.
  const json::Value& props = result->widgets[0].props;
  EXPECT_EQ(props["results"][0]["sum"], "=length*width*100+delivery_charge");
  EXPECT_EQ(compact(props["results"][0]["warn"]), R"({"limit":"budget","when":"over"})");
  EXPECT_FALSE(result->description.has_value());
  EXPECT_EQ(result->notes, (std::vector<std::string>{
                               "\u201cDelivery charge\u201d stays on the sheet: another answer is worked out from it.",
                               "\u201cCost\u201d now says when it is over budget.",
                               "\u201cBudget\u201d is now typed in on the sheet."}));
  // Stored sums are reset when a formula changes. Cost is worked out as before, so there is
  // nothing to drop.
  EXPECT_TRUE(result->dropped_state_keys.empty());
  const json::Value& kept = result->widgets[1].props;
  // New columns are added at the end and the old order stays. Width was on the sheet but missing
  // from the list, so it arrives together with budget. Of the two, budget alone joins the money
  // columns, as its unit is $ and width's is m.
  EXPECT_EQ(compact(kept["columns"]), R"(["name","length","delivery_charge","cost","width","budget"])");
  EXPECT_EQ(compact(kept["money_columns"]), R"(["delivery_charge","cost","budget"])");
  const json::Value refine = trace.step("refine").at(0);
  EXPECT_EQ(compact(refine["changes"][0]["given"]), R"(["budget"])");
  // No answer is listed as changed, since Cost gained a warning but kept its formula.
  EXPECT_EQ(compact(refine["changes"][0]["answers"]), "[]");
  EXPECT_EQ(tool.widgets[0].props["results"][0]["sum"], "=length*width*100+delivery_charge");  // only read
}

TEST(ChangeWorkingsSheet, AChangedWorkingIsWrittenAndItsOldSumsReset) {
  ScriptedModel model;
  // Here Cost is marked as changing and has no new warning, so its formula really is written
  // again, unlike in the budget test above.
  model.answer("working_out_change",
               R"({"about":"sheet","given":[],"results":[)" + result_item("Cost", "true") + R"(],"remove":[]})");
  model.answer("sheet_formula_change", R"({"sum":"=(length*width*100+delivery_charge)*1.1"})");
  const auto result = change(model, concrete_tool(), change_request("Add 10 percent to the cost."));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->widgets[0].props["results"][0]["sum"], "=(length*width*100+delivery_charge)*1.1");
  // The note spells the formula out for the person: each key becomes the figure's name in lower
  // case and the operators get spaces around them.
  EXPECT_EQ(result->notes, (std::vector<std::string>{"\u201cCost\u201d is now worked out as (length * width * 100 + "
                                                     "delivery charge) * 1.1."}));
  // The key is "sums__" followed by the part's id, w. Dropping it clears sums stored under the old
  // formula.
  EXPECT_EQ(result->dropped_state_keys, (std::vector<std::string>{"sums__w"}));
  // The ask includes the present formula, so the model can change it instead of starting from
  // nothing.
  EXPECT_NE(model.asked("sheet_formula_change").at(0).user.find("Now it is: "), std::string::npos);
}

// A figure the change adds stays on the sheet while the answer that would
// read it is still worked out as before: the person is told to type that sum
// and needs the figure for it. One that no new formula reads goes again.
TEST(ChangeWorkingsSheet, ANewFigureStaysWhenItsSumCouldNotBeWritten) {
  const std::string answer = R"({"about":"sheet","given":[{"name":"Discount","unit":"$","value":""}],"results":[)" +
                             result_item("Cost", "true") + R"(],"remove":[]})";
  ScriptedModel failing;
  failing.answer("working_out_change", answer);
  // "none" is an answer without a formula, so Cost cannot be written again and the new figure
  // stays for the person to use.
  failing.answer("sheet_formula_change", R"({"sum":"none"})");
  const auto kept = change(failing, concrete_tool(), change_request("Take a discount off the cost."));
  ASSERT_TRUE(kept.has_value());
  const json::Value& props = kept->widgets[0].props;
  // The concrete sheet has three typed-in figures, so the new one is at index 3. Its value was
  // empty in the answer, so no value is stored with it.
  EXPECT_EQ(compact(props["given"][3]), R"({"key":"discount","name":"Discount","unit":"$"})");
  EXPECT_EQ(props["results"][0]["sum"], "=length*width*100+delivery_charge");
  EXPECT_EQ(kept->notes, (std::vector<std::string>{
                             "\u201cDiscount\u201d is now typed in on the sheet.",
                             "\u201cCost\u201d is worked out as it was: Quorvel could not tell how to change its "
                             "sum from that. Press Change under it to type the sum."}));

  ScriptedModel writing;
  writing.answer("working_out_change", answer);
  // This formula is accepted and differs from the old one, but it does not read discount.
  writing.answer("sheet_formula_change", R"({"sum":"=length*width*100+delivery_charge*2"})");
  const auto unread = change(writing, concrete_tool(), change_request("Take a discount off the cost."));
  ASSERT_TRUE(unread.has_value());
  // Three figures are left, as before the change: with a new formula in place that does not use
  // it, the discount would be one more thing to type in with no effect on any answer.
  EXPECT_EQ(unread->widgets[0].props["given"].size(), 3U);
}

TEST(ChangeWorkingsSheet, NothingComesBackWhenTheAnswerIsNotAboutTheSheet) {
  struct Case {
    std::string_view what;
    std::string_view answer;
    bool traced;
  };
  // An answer that arrived is traced even when it leads to no change; a refused ask is not. In
  // "nothing changes" the answer lists Length with the unit it already has, which leaves the sheet
  // as it was.
  const std::vector<Case> cases = {
      {"another part", R"({"about":"other","given":[],"results":[],"remove":[]})", true},
      {"about missing", R"({"given":[]})", true},
      {"nothing changes", R"({"about":"sheet","given":[{"name":"Length","unit":"m","value":""}]})", true},
      {"refused", "!", false},
  };
  for (const Case& c : cases) {
    Trace trace;
    ScriptedModel model;
    model.answer("working_out_change", c.answer);
    EXPECT_FALSE(change(model, concrete_tool(), change_request("Add a chart of the costs.")).has_value()) << c.what;
    EXPECT_EQ(trace.step("change_workings").size(), c.traced ? 1U : 0U) << c.what;
  }
  EXPECT_FALSE(change(b::no_model(), concrete_tool(), change_request("Add a delivery charge.")).has_value());
}

TEST(ChangeWorkingsSheet, TheScopeChoosesThePartAndTheEnum) {
  ScriptedModel model;
  model.answer("working_out_change", R"({"about":"other","given":[],"results":[],"remove":[]})");
  core::AppBlueprint tool = concrete_tool();
  // A second sheet marked as locked, so that pointing the scope at it can be told apart from
  // pointing it at the open sheet "w".
  tool.widgets.push_back(part("w2", "action.workings", "Locked", R"({"locked":true,"given":[],"results":[]})"));

  // A locked sheet, a part that is not a sheet, and a region: for each of these the change returns
  // nothing before the model is asked.
  const core::PatchScope locked{core::PatchScope::Control{"w2"}};
  const core::PatchScope grid{core::PatchScope::Control{"g"}};
  const core::PatchScope region{core::PatchScope::Region{"r"}};
  for (const core::PatchScope& scope : {locked, grid, region})
    EXPECT_FALSE(change(model, tool, change_request("How many boxes?", scope)).has_value());
  EXPECT_TRUE(model.asks.empty());

  // By pointing at the sheet the person has already said what the request is about, so "other" is
  // not offered even though the kept list is on the tool. The result is ignored, as the schema is
  // what is checked.
  change(model, tool, change_request("How many boxes?", core::PatchScope{core::PatchScope::Control{"w"}}));
  EXPECT_EQ(compact(model.asks.back().schema["properties"]["about"]["enum"]), R"(["sheet"])");

  core::AppBlueprint alone = concrete_tool();
  // Index 1 is the kept list. With it gone and a text banner in its place, no remaining part
  // counts as something else the request could mean.
  alone.widgets.erase(alone.widgets.begin() + 1);
  alone.widgets.push_back(part("b", "text.banner", "Hello"));
  change(model, alone, change_request("How many boxes do I need?"));
  EXPECT_EQ(compact(model.asks.back().schema["properties"]["about"]["enum"]), R"(["sheet"])");
  // The tool has no chart, but the word in the request is enough to offer "other" again, because
  // the person may want a new part and not a change to the sheet.
  change(model, alone, change_request("How many boxes do I need, on a chart?"));
  EXPECT_EQ(compact(model.asks.back().schema["properties"]["about"]["enum"]), R"(["sheet","other"])");
}

TEST(ChangeWorkingsSheet, AnEmptySheetIsPlanned) {
  ScriptedModel model;
  model.answer("working_out_sheet", kPaintPlan);
  // Even on an empty sheet the formula is asked for under the name used for changes, while the
  // plan uses the same name as when a tool is first built. A script under "sheet_formula" would
  // not be found here.
  model.answer("sheet_formula_change", R"({"sum":"=wall_length*wall_height"})");
  const core::AppBlueprint tool = tool_of({part("w", "action.workings", "Sheet")});
  std::vector<std::string> labels;
  const auto result = change(model, tool, change_request(std::string(kPaintRequest)), &labels);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(model.asked("working_out_change").empty());
  EXPECT_EQ(labels.front(), "Working out what goes on the sheet");
  EXPECT_EQ(result->widgets[0].title, "Paint for a room");
  // Figures added together share one note, with "are" for more than one. The result has a note of
  // its own that spells out its formula.
  EXPECT_EQ(result->notes,
            (std::vector<std::string>{"\u201cWall length\u201d, \u201cWall height\u201d are now typed in on the sheet.",
                                      "\u201cLitres\u201d is worked out as wall length * wall height."}));
}

// A sheet's figures as the prompt writes them: "Length (m)", "Cost ($):
// =length*price".
SheetFixture sheet_of_lines(std::string_view given, std::string_view results) {
  // Each character that is not a letter or digit becomes one underscore, so "Litres per 100 km"
  // gives litres_per_100_km. The cast to unsigned char is needed because isalnum is undefined for
  // negative values, which bytes outside ASCII can have.
  const auto key_of = [](std::string_view name) {
    std::string key;
    for (const char c : name)
      key += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    return key;
  };
  // The last " (" is taken, so brackets earlier in a name stay part of it. For "Length (m)" it is
  // at 6 and the size is 10, so the unit starts at 8 and is 10 - 6 - 3 = 1 character long. Text
  // without a closing bracket at the end has no unit.
  const auto named = [](std::string_view text) {
    const std::size_t open = text.rfind(" (");
    if (open == std::string_view::npos || !text.ends_with(')')) return std::pair{std::string(text), std::string()};
    return std::pair{std::string(text.substr(0, open)), std::string(text.substr(open + 2, text.size() - open - 3))};
  };
  const auto items = [](std::string_view text) {
    std::vector<std::string_view> out;
    // The separator is three characters wide. When there is none left, min turns the failed search
    // into the end of the text, and adding 3 then ends the loop. For "A | B" the pieces end at 1
    // and 5, and start goes from 0 to 4 to 8.
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t bar = std::min(text.find(" | ", start), text.size());
      if (bar > start) out.push_back(text.substr(start, bar - start));
      start = bar + 3;
    }
    return out;
  };
  SheetFixture sheet;
  // The prompt writes "none" when nothing is typed in; without this check it would become a figure
  // called none.
  if (given != "none")
    for (std::string_view item : items(given)) {
      const auto [name, unit] = named(item);
      sheet.given.push_back({key_of(name), name, unit, std::nullopt});
    }
  for (std::string_view item : items(results)) {
    // The first ": " separates the name from the formula. In "Cost ($): =length*price" it is at 8,
    // so the name and unit come from "Cost ($)" and the formula starts at 10.
    const std::size_t colon = item.find(": ");
    const auto [name, unit] = named(item.substr(0, colon));
    sheet.results.push_back({key_of(name), name, unit, std::string(item.substr(colon + 2)), std::nullopt});
  }
  return sheet;
}

// The prompt's examples are answers the change takes as they are meant: on a
// sheet of the example's figures, what an example adds or warns of is on the
// sheet afterwards, what it takes off is gone (or said to stay, when another
// answer is worked out from it), and one about something else leaves the
// sheet as it was.
TEST(ChangeWorkingsSheet, ThePromptsExamplesChangeTheSheetAsTheySay) {
  const std::string_view prompt = b::workings_change_prompt();
  // Reading starts at "Examples." so that lines in the instructions above it are not taken for
  // examples.
  std::istringstream lines{std::string(prompt.substr(prompt.find("Examples.")))};
  std::size_t examples = 0;
  const auto names_of = [](const auto& figures) {
    std::vector<std::string> out;
    for (const auto& figure : figures) out.push_back(figure.name);
    return out;
  };
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("GIVEN: ")) continue;
    std::string results, asks, answer_text;
    // An example is four lines in a row: the typed-in figures, the results, the request and the
    // answer. One that is cut short fails here instead of being skipped.
    ASSERT_TRUE(std::getline(lines, results) && std::getline(lines, asks) && std::getline(lines, answer_text));
    ASSERT_TRUE(results.starts_with("RESULTS: ") && asks.starts_with("The person asks: ")) << line;
    SCOPED_TRACE(asks);
    // 7 and 9 are the lengths of "GIVEN: " and "RESULTS: ", and the 17 used below is that of "The
    // person asks: ". Changing a label in the prompt means changing its number here too.
    SheetFixture sheet = sheet_of_lines(std::string_view(line).substr(7), std::string_view(results).substr(9));
    // The copy has to be taken before the change is applied, since the call edits the sheet's
    // lists.
    const SheetFixture before = sheet;
    const json::Value answer = parse(answer_text);
    const b::WorkingsChange change =
        b::apply_workings_change(sheet.given, sheet.results, answer, std::string_view(asks).substr(17));
    ++examples;
    // Examples about something else were counted above and must leave the names of the figures and
    // results as they were, so the checks for additions and removals do not apply to them.
    if (answer["about"] != "sheet") {
      EXPECT_EQ(names_of(sheet.given), names_of(before.given));
      EXPECT_EQ(names_of(sheet.results), names_of(before.results));
      continue;
    }
    const std::vector<std::string> given = names_of(sheet.given), worked_out = names_of(sheet.results);
    for (const json::Value& figure : answer["given"])
      EXPECT_NE(std::ranges::find(given, figure["name"].get<std::string>()), given.end()) << figure.dump();
    for (const json::Value& figure : answer["results"]) {
      const auto found = std::ranges::find(worked_out, figure["name"].get<std::string>());
      ASSERT_NE(found, worked_out.end()) << figure.dump();
      // worked_out was copied from the results in their order after the change, so a position in
      // one is the position in the other.
      const b::ResultFigure& result = sheet.results[static_cast<std::size_t>(found - worked_out.begin())];
      EXPECT_EQ(result.warn.has_value(), figure["warn_when"] != "never") << figure.dump();
    }
    // Gone, unless another answer is worked out from it, and then said so.
    for (const json::Value& name : answer["remove"]) {
      // The wording must match the note of apply_workings_change exactly, as it is looked up
      // whole.
      const std::string stays = "\u201c" + name.get<std::string>() +
                                "\u201d stays on the sheet: another answer is "
                                "worked out from it.";
      // Exactly one of the two must hold: the figure is gone, or the note says that it stays. A
      // figure that stays without a word fails, and so does one that is gone while the note claims
      // it stays.
      EXPECT_NE(std::ranges::find(given, name.get<std::string>()) == given.end(),
                std::ranges::find(change.notes, stays) != change.notes.end())
          << name.dump();
    }
  }
  // Guards against a prompt whose labels no longer match, where the loop would find nothing and
  // still pass.
  EXPECT_GT(examples, 1U);
}

// ---- the formula writer's agreement --------------------------------------------

b::FormulaExpr formula(std::string_view text, const std::vector<std::string>& names) {
  // A formula that cannot be parsed is reported as a failure and replaced by the number 0, so the
  // calling test goes on without reading an empty result.
  auto tree = b::parse_formula(text, names, "answer");
  EXPECT_TRUE(tree.has_value()) << text;
  return tree ? *tree : b::FormulaExpr::number(0);
}

TEST(SheetFormulaWriter, SampleSetsAreMapsAndAgreementNeedsEverySet) {
  b::SampleSet set;
  set.set("hours", 3);
  // Setting a name again replaces its value, so the set still has one entry.
  set.set("hours", 5);
  EXPECT_EQ(set.get("hours"), 5.0);
  EXPECT_EQ(set.size(), 1U);

  const std::vector<std::string> names{"hours", "rate", "cap"};
  std::vector<b::SampleSet> sets(4);
  // The hours run from 2 to 5 at a rate of 10, so the products are 20, 30, 40 and 50. The cap is 1
  // in the first three sets and 500 in the last. In the last, MIN gives 50 where the cap alone
  // gives 500, and that one difference must be enough.
  for (std::size_t i = 0; i < sets.size(); ++i) {
    sets[i].set("hours", 2.0 + static_cast<double>(i));
    sets[i].set("rate", 10);
    sets[i].set("cap", i < 3 ? 1.0 : 500.0);
  }
  // MIN(hours*rate, cap) equals cap in three sets and differs in the fourth: not the same formula.
  EXPECT_FALSE(b::formulas_agree(formula("MIN(hours*rate,cap)", names), formula("cap", names), sets));
  EXPECT_TRUE(b::formulas_agree(formula("hours*rate", names), formula("rate*hours", names), sets));
  // The products are whole numbers in all four sets, so rounding up changes nothing and the two
  // formulas count as the same.
  EXPECT_TRUE(b::formulas_agree(formula("ROUNDUP(hours*rate,0)", names), formula("hours*rate", names), sets));
  // A set where only one of them has a value (a division by zero in the first three).
  EXPECT_FALSE(b::formulas_agree(formula("hours*rate/(cap-1)*(cap-1)", names), formula("hours*rate", names), sets));
}

TEST(SheetFormulaWriter, AFormulaThatRepeatsATypedInFigureIsRefused) {
  ScriptedModel model;
  // The raw string needs the extra delimiter j because the text contains a closing bracket
  // followed by a quotation mark, which would end a plain raw string early.
  model.answer("sheet_formula", R"j({"sum":"=MIN(hours*hourly_rate,cap)"})j");
  std::vector<b::GivenFigure> given{{"hours", "Hours", "", std::nullopt},
                                    {"hourly_rate", "Hourly rate", "$", std::nullopt},
                                    {"cap", "Cap", "$", std::nullopt}};
  std::vector<b::ResultFigure> results{{"pay", "Pay", "$", "", std::nullopt}};
  std::atomic<bool> stop{false};
  // Names the results to write by key; the sum of "pay" starts out empty and is filled in place.
  const std::vector<std::string> keys{"pay"};
  run(b::write_sheet_formula(model, "Pay is the hours times the hourly rate, but never more than the cap.",
                             std::nullopt, given, results, keys, {}, stop));
  // The cap is above the pay in some sample sets and below it in others: a formula of its own.
  EXPECT_EQ(results[0].sum, "=MIN(hours*hourly_rate,cap)");

  stop = true;
  // The sum from the first run is cleared so that the last check shows the stopped run wrote
  // nothing, and is not met by an old value.
  results[0].sum.clear();
  const std::size_t asks = model.asks.size();
  run(b::write_sheet_formula(model, "Pay.", std::nullopt, given, results, keys, {}, stop));
  EXPECT_EQ(model.asks.size(), asks);
  EXPECT_TRUE(results[0].sum.empty());
}

TEST(SheetFormulaWriter, DisagreeingMalformedAndRefusedAnswersLeaveNoSum) {
  struct Case {
    std::string_view what;
    std::vector<std::string_view> answers;
  };
  // The four multiples differ for any length other than 0, so no two of them can agree. The
  // malformed answers are a wrong key, a bare string, a number in place of text, and a formula
  // that breaks off after the operator.
  const std::vector<Case> cases = {
      {"disagreeing",
       {R"({"sum":"=length*2"})", R"({"sum":"=length*3"})", R"({"sum":"=length*4"})", R"({"sum":"=length*5"})"}},
      {"malformed", {R"({"formula":"=length*2"})", R"("=length*2")", R"({"sum":12})", R"({"sum":"=length*"})"}},
      {"refused", {"!"}},
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    for (std::string_view answer : c.answers) model.answer("sheet_formula", answer);
    std::vector<b::GivenFigure> given{{"length", "Length", "m", std::nullopt}};
    std::vector<b::ResultFigure> results{{"twice", "Twice", "m", "", std::nullopt}};
    std::atomic<bool> stop{false};
    const std::vector<std::string> keys{"twice"};
    const auto notes =
        run(b::write_sheet_formula(model, "Twice the length.", std::nullopt, given, results, keys, {}, stop));
    EXPECT_TRUE(results[0].sum.empty()) << c.what;
    // The writer must give up after at most four asks, even when none of the answers can be used.
    EXPECT_LE(model.asks.size(), 4U) << c.what;
    // The person has to be told about a result that was left without a sum, so an empty sum must
    // come with a note.
    EXPECT_FALSE(notes.empty()) << c.what;
  }
}

}  // namespace
