// A tool built by rule with attached files, through the built-in rule side:
// the file notes and routed request, the first list's rows, the notes on
// unmet asks and the icon. The part choice is a stand-in here, so that the
// steps around it are seen on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/engine/engine_service.hpp"
#include "quorvel/library/glyph_list.hpp"

namespace {

namespace core = quorvel::core;
namespace engine = quorvel::engine;
namespace builder = quorvel::builder;
using Value = core::json::Value;
using Notes = std::vector<std::string>;

// Gives the JSON text of a value, so that a whole array, or the way a number is stored, can be
// checked against one string.
std::string compact(const Value& value) {
  return core::json::to_text(value).value();
}

// The built-in rule side with a part choice that records what it was given
// and answers one table on the expenses list.
class StandInPartChoice final : public engine::RuleSide {
 public:
  // Every override but choose_widgets passes straight through to this, so the steps around the
  // part choice are the real ones.
  std::shared_ptr<engine::RuleSide> builtin = engine::builtin_rule_side();
  // Empty until choose_widgets runs, and overwritten by each later build with the same object.
  std::optional<builder::JudgedRequest> seen;
  // Copied into the change as it is. Left unset, the change carries no title and the stored tool's
  // title is what the icon is chosen from.
  std::optional<std::string> title;

  core::SuperCheckReport review_plan(const core::ProgramBlueprint& plan) override { return builtin->review_plan(plan); }
  core::Result<Value> step_settings(const core::PlanStep& step, const Value& input_schema,
                                    const Value& context) override {
    return builtin->step_settings(step, input_schema, context);
  }
  core::Result<core::SynthesizedMiniApp> mini_app(const core::MiniAppRequest& request) override {
    return builtin->mini_app(request);
  }
  core::Result<Value> update_app_state(std::string_view input, const Value& state,
                                       const core::RowPlace& place) override {
    return builtin->update_app_state(input, state, place);
  }
  std::optional<std::string> choose_icon(std::string_view name, std::string_view what_for) override {
    return builtin->choose_icon(name, what_for);
  }
  builder::JudgedRequest judge_file_purpose(const core::CompilePatchRequest& request) override {
    return builtin->judge_file_purpose(request);
  }
  core::Result<core::ToolChange> choose_widgets(const core::AppBlueprint&, const builder::JudgedRequest& outcome,
                                                const quorvel::core::json::Value&,
                                                std::span<const core::ConnectorDescriptor>) override {
    // Ignores the tool, the data and the connectors: the answer is the same for every request, so
    // differences between tests come from the other steps.
    seen = outcome;
    core::ToolChange change;
    core::WidgetNode table;
    table.id = "w-table";
    table.widget_type = "data.grid";
    table.title = "Inspections";
    // The tests look for the seeded rows under this key, so it has to match the "expenses" they
    // read and store.
    table.binding_key = "expenses";
    // Starts without any columns, so those the first test finds on the table were put there by a
    // later step.
    table.props = Value::object();
    change.widgets = {table};
    change.title = title;
    change.notes = {"a note of the part choice, which the file notes replace"};
    return change;
  }
  void ensure_first_list_rows(const builder::JudgedRequest& outcome, const Value& data,
                              core::ToolChange& change) override {
    builtin->ensure_first_list_rows(outcome, data, change);
  }
  std::vector<std::string> notes_for_unmet_asks(std::string_view text) override {
    return builtin->notes_for_unmet_asks(text);
  }
  std::vector<std::string> widgets_in_patch_scope(const core::AppBlueprint& tool,
                                                  const core::PatchScope& scope) override {
    return builtin->widgets_in_patch_scope(tool, scope);
  }
  void restore_sketch_boxes(const core::AppBlueprint& stored, std::vector<core::WidgetNode>& widgets) override {
    builtin->restore_sketch_boxes(stored, widgets);
  }
  void tidy_tool_widgets(std::vector<core::WidgetNode>& widgets, std::span<const std::string> ids,
                         bool add_table) override {
    builtin->tidy_tool_widgets(widgets, ids, add_table);
  }
};

// An empty purpose leaves it to the rules to judge what the file is for; the third field stays
// empty for every file.
core::BlueprintAttachedFile attached(std::string name, std::string content, std::string purpose = "") {
  return core::BlueprintAttachedFile{std::move(name), std::move(content), "", std::move(purpose)};
}

// A header and two data rows, which is where the "2 rows" in the notes comes from. One column
// holds dates and one holds numbers, so both kinds of conversion can be checked.
const std::string kHivesCsv = "Hive,Last opened,Frames\nNorth,2026-03-01,8\nSouth,2026-03-04,10";
const std::string kBrief = "The tool should show each hive and when it was last opened.";
const std::string kSample = "Hive | Queen\nNorth | 2024\nSouth | 2025";

// The four files each take a different route: rows to load, a description, an example named as
// such by its purpose, and one with only white space. The prompt asks to be reminded, which is
// what brings the note on unmet asks in a whole build.
core::CompilePatchRequest hive_request(core::PatchScope scope) {
  core::CompilePatchRequest r;
  r.app_id = "hives";
  r.scope = std::move(scope);
  r.prompt = "keep my hive inspections and remind me when one is due";
  r.attached_files = {attached("hives.csv", kHivesCsv), attached("brief.md", kBrief),
                      attached("queens.txt", kSample, "example"), attached("blank.txt", "\n ")};
  return r;
}

// In the order the files are attached. Tests that expect the rows to stay out replace entry 0
// only, so hives.csv must remain first.
const Notes kFileNotes = {"hives.csv: its 2 rows were put in the tool.",
                          "brief.md: read as the description of the tool.",
                          "queens.txt: used as an example of the rows. Nothing from it was put in.",
                          "blank.txt: nothing in it could be read."};

// Follows one build through its stages: what the part choice received, then the notes, the seeded
// rows and the icon. The empty scope means the whole tool, and the empty data object means there
// are no rows to protect.
TEST(RuleSideSteps, AWholeToolWithAttachedFiles) {
  StandInPartChoice rules;
  core::AppBlueprint stored;
  stored.title = "Calendar";
  const auto change = engine::build_tool_by_rule(rules, stored, hive_request({}), Value::object(), {});
  ASSERT_TRUE(change) << change.error().text();

  // The part choice was given the routed requests.
  ASSERT_TRUE(rules.seen);
  const auto& routed = *rules.seen;
  // The rule request keeps just the file whose rows can be loaded, and its prompt is the user's
  // words alone, so the brief's text is not read as part of the ask.
  ASSERT_EQ(routed.rule_request.attached_files.size(), 1U);
  EXPECT_EQ(routed.rule_request.attached_files[0].filename, "hives.csv");
  EXPECT_EQ(routed.rule_request.prompt, "keep my hive inspections and remind me when one is due");
  // The brief is not passed on as a file in the build request; its text joins the prompt after a
  // blank line.
  EXPECT_EQ(routed.build_request.prompt, "keep my hive inspections and remind me when one is due\n\n" + kBrief);
  // Four files go in and two remain: the brief has moved into the prompt and the blank one is
  // dropped.
  ASSERT_EQ(routed.build_request.attached_files.size(), 2U);
  EXPECT_EQ(routed.build_request.attached_files[0].content, kHivesCsv);
  // The label carries the warning along with the file, so that whoever reads the build request
  // does not take the sample's rows for data.
  EXPECT_EQ(routed.build_request.attached_files[1].kind_label, "an example of the rows; do not load its contents");

  // The file notes, then the unmet asks, then the built-by-rule note.
  Notes expected = kFileNotes;
  expected.push_back(
      "You asked to be reminded or warned. Quorvel does not send reminders yet: the dates are in the tool, and "
      "nothing will tell you when one comes round.");
  expected.push_back(
      "Built by rule, because the model that reads your words is not on this computer or not running. Settings has "
      "it under Model.");
  // Compares the whole list, so the order counts and the note set by choose_widgets must be gone.
  EXPECT_EQ(change->notes, expected);

  // The rows file's rows are the first list's rows, and its table shows the
  // file's columns.
  const Value& rows = change->state_seed.at("expenses");
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].at("hive"), "North");
  // The heading "Last opened" becomes the key "last_opened", while the date stays as text in the
  // form the file has.
  EXPECT_EQ(rows[0].at("last_opened"), "2026-03-01");
  // The text "10" from the file is stored as a floating-point number, hence "10.0" and no quotes.
  EXPECT_EQ(compact(rows[1].at("frames")), "10.0");
  const auto table = std::find_if(change->widgets.begin(), change->widgets.end(),
                                  [](const core::WidgetNode& w) { return w.widget_type == "data.grid"; });
  ASSERT_NE(table, change->widgets.end());
  EXPECT_EQ(compact(table->props.at("columns")), R"(["hive","last_opened","frames"])");
  // Only the column whose cells are dates is listed; "frames" is numeric and stays out.
  EXPECT_EQ(compact(table->props.at("date_columns")), R"(["last_opened"])");

  // No title in the change: the stored title names the icon.
  ASSERT_TRUE(change->icon);
  EXPECT_EQ(*change->icon, (core::ToolIcon{"calendar", "", ""}));
}

// The same rules object serves both builds, with only its title changed between them, so the title
// alone accounts for the different icons.
TEST(RuleSideSteps, TheChangesTitleNamesTheIconAndABlankNameGivesNone) {
  StandInPartChoice rules;
  rules.title = "Alarm clock";
  core::AppBlueprint stored;
  stored.title = "Calendar";
  auto change = engine::build_tool_by_rule(rules, stored, hive_request({}), Value::object(), {});
  ASSERT_TRUE(change);
  ASSERT_TRUE(change->icon);
  EXPECT_EQ(change->icon->glyph, "alarm-clock");

  // The request's words would match a glyph, but only the name counts.
  rules.title = " ";
  change = engine::build_tool_by_rule(rules, stored, hive_request({}), Value::object(), {});
  ASSERT_TRUE(change);
  // The stored title is still "Calendar", which would give an icon. A blank title in the change
  // therefore counts as the name and does not fall back to the stored one.
  EXPECT_FALSE(change->icon);
}

TEST(RuleSideSteps, ASecondBuildWithTheSameFileAddsNoRows) {
  StandInPartChoice rules;
  core::AppBlueprint stored;
  // One row is enough to make the list count as in use. It shares no field with the file's rows,
  // so the rows are held back because the list is not empty, not because they match.
  const Value current{{"expenses", Value::array({Value{{"id", "row-1-abcd"}}})}};
  const auto change = engine::build_tool_by_rule(rules, stored, hive_request({}), current, {});
  ASSERT_TRUE(change);
  // Null, not an empty object or an empty list: there is nothing to write over the current rows
  // with.
  EXPECT_TRUE(change->state_seed.is_null());
  // ... and does not say it did.
  ASSERT_FALSE(change->notes.empty());
  EXPECT_EQ(change->notes[0],
            "hives.csv: its 2 rows were not put in, because the tool already holds rows, and a change does not write "
            "over them.");
}

// The stored tool has a title and the prompt asks for a reminder, so a whole build would give an
// icon and two more notes. The region scope is what keeps them out.
TEST(RuleSideSteps, ARegionChangeKeepsOnlyTheFileNotes) {
  StandInPartChoice rules;
  core::AppBlueprint stored;
  stored.title = "Calendar";
  const auto change =
      engine::build_tool_by_rule(rules, stored, hive_request({core::PatchScope::Region{"r1"}}), Value::object(), {});
  ASSERT_TRUE(change);
  // The rows file's rows are not put in by a region's change, and its note
  // says so.
  Notes expected = kFileNotes;
  expected[0] = "hives.csv: its 2 rows were not put in, because a change of one part or group puts no rows in.";
  // Equality over the whole list also proves that the reminder note and the built-by-rule note are
  // absent.
  EXPECT_EQ(change->notes, expected);
  EXPECT_TRUE(change->state_seed.is_null());
  EXPECT_FALSE(change->icon);
}

}  // namespace

namespace {

// The whole built-in rule side, its own part choice included.
TEST(RuleSideSteps, TheBuiltInRuleSideEndToEnd) {
  const auto rules = engine::builtin_rule_side();
  core::AppBlueprint stored;
  stored.title = "Calendar";
  // A tool with a table and no rows yet: the change keeps its parts.
  core::WidgetNode grid;
  grid.id = "w-grid";
  grid.widget_type = "data.grid";
  // A key that differs from the "expenses" used by StandInPartChoice, on a table with no rows
  // stored for it.
  grid.binding_key = "inspections";
  grid.props = Value::object();
  stored.widgets = {grid};
  const auto change = engine::build_tool_by_rule(*rules, stored, hive_request({}), Value::object(), {});
  ASSERT_TRUE(change) << change.error().text();
  // The four file notes come first and the built-by-rule note last, with at least one more note
  // between them. What stands in the middle is left open, as the real part choice may add notes of
  // its own. Stopping here also keeps the begin() + 4 below within the list.
  ASSERT_GE(change->notes.size(), kFileNotes.size() + 2);
  EXPECT_EQ(Notes(change->notes.begin(), change->notes.begin() + 4), kFileNotes);
  EXPECT_EQ(change->notes.back(),
            "Built by rule, because the model that reads your words is not on this computer or not running. Settings "
            "has it under Model.");
  ASSERT_TRUE(change->icon);
  EXPECT_EQ(change->icon->glyph, "calendar");

  // The first table gets the file's rows.
  const auto table = std::find_if(change->widgets.begin(), change->widgets.end(),
                                  [](const core::WidgetNode& w) { return w.widget_type == "data.grid"; });
  ASSERT_NE(table, change->widgets.end());
  ASSERT_FALSE(table->binding_key.empty());
  // The key is read from the table in the change instead of being written out, so the test holds
  // whichever list the part choice binds it to.
  const Value& rows = change->state_seed.at(table->binding_key);
  ASSERT_EQ(rows.size(), 2U) << compact(change->state_seed);
  EXPECT_EQ(rows[1].at("hive"), "South");
}

// Words no rule knows bring a tool that has parts nothing but the notes that
// say so, whatever the notes of its parts ask for.
TEST(RuleSideSteps, WordsNoRuleKnowsBringOnlyTheNothingChangedNotes) {
  const auto rules = engine::builtin_rule_side();
  core::AppBlueprint stored;
  stored.title = "Kitchen";
  core::WidgetNode banner;
  banner.id = "w-banner";
  banner.widget_type = "text.banner";
  // Wording that could pass for a request to work out a total. The empty deterministic_formulas
  // checked below shows that a part's note is not read as the user's words.
  banner.note = "the total spent and the gst";
  banner.props = Value::object();
  stored.widgets = {banner};
  core::CompilePatchRequest request;
  request.app_id = "kitchen";
  request.prompt = "add a column for notes";
  request.attached_files = {attached("blank.txt", "\n ")};
  // Both causes must leave the tool alone; only the first note differs, since it tells the user
  // whether there was no model or the model failed.
  for (const auto cause : {engine::RuleBuildCause::NoModel, engine::RuleBuildCause::ModelFailed}) {
    const auto change = engine::build_tool_by_rule(*rules, stored, request, Value::object(), {}, cause);
    ASSERT_TRUE(change) << change.error().text();
    const std::string first = cause == engine::RuleBuildCause::NoModel
                                  ? engine::nothing_changed_by_rule_note()
                                  : std::string(engine::kNothingChangedByRuleAfterModelNote);
    EXPECT_EQ(change->notes_if_unchanged, (Notes{first, "blank.txt: nothing in it could be read."}));
    // The two lists are the same here, so a caller shows the same text whichever one it reads.
    EXPECT_EQ(change->notes, change->notes_if_unchanged);
    EXPECT_TRUE(change->widgets.empty());
    EXPECT_TRUE(change->deterministic_formulas.empty());
    EXPECT_FALSE(change->icon);
    EXPECT_FALSE(change->description);
  }
}

// Words that refuse a part take the tool's part away and say so; when the
// tool has none, nothing is changed and the notes say there was none.
core::WidgetNode shown_part(std::string id, std::string type, std::string title, std::string list) {
  // The list argument becomes the binding key. Props are set to an empty object, so a part starts
  // with no settings of its own.
  core::WidgetNode part;
  part.id = std::move(id);
  part.widget_type = std::move(type);
  part.title = std::move(title);
  part.binding_key = std::move(list);
  part.props = Value::object();
  return part;
}

TEST(RuleSideSteps, RefusingWordsTakeAPartAwayOrSayThereIsNone) {
  const auto rules = engine::builtin_rule_side();
  core::AppBlueprint stored;
  stored.title = "Climbs";
  // Both parts are bound to "climbs", so taking the map off leaves the table on the same rows, in
  // line with the note that they are kept.
  stored.widgets = {shown_part("w_table", "data.grid", "Climbs", "climbs"), shown_part("w_map", "data.map", "Crags", "climbs")};
  core::CompilePatchRequest request;
  request.app_id = "climbs";
  request.prompt = "I don't need a map";
  const auto taken = engine::build_tool_by_rule(*rules, stored, request, Value::object(), {}, engine::RuleBuildCause::NoModel);
  ASSERT_TRUE(taken) << taken.error().text();
  // Notes is only an alias for a list of strings; here it holds widget ids.
  EXPECT_EQ(taken->removed_widget_ids, (Notes{"w_map"}));
  EXPECT_EQ(taken->notes.front(), "Took \u201cCrags\u201d off the tool, as asked. Its rows are kept.");
  // The map must not be both removed and sent back among the changed widgets.
  EXPECT_TRUE(std::none_of(taken->widgets.begin(), taken->widgets.end(),
                           [](const core::WidgetNode& w) { return w.widget_type == "data.map"; }));

  // The first change was never applied to the stored tool, so this build starts from the same two
  // parts, neither of which is a timer.
  request.prompt = "no timer please";
  const auto none = engine::build_tool_by_rule(*rules, stored, request, Value::object(), {}, engine::RuleBuildCause::NoModel);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->widgets.empty());
  EXPECT_EQ(none->notes, (Notes{engine::nothing_changed_by_rule_note(), "The tool has no timer to take away."}));
}

// A change of one part by words: what the rules could not apply is said
// beside the change, and words that give the part nothing say why in the
// one note of the change left undone.
TEST(RuleSideSteps, APartsOwnChangeSaysWhatItCouldNotDo) {
  // Covers two outcomes of a change to a single part: words that are carried out in part, and
  // words that give the part nothing to use.
  const auto rules = engine::builtin_rule_side();
  core::AppBlueprint stored;
  stored.title = "Chores";
  core::WidgetNode metric = shown_part("w_metric", "viz.metric", "Total spent (AUD)", "total_spent");
  // Starts as a sum, so the COUNT expected below can only come from the words of the request.
  metric.formula = "SUM(expenses.amount)";
  const core::WidgetNode line = shown_part("w_line", "viz.line", "Line chart", "expenses");
  stored.widgets = {shown_part("w_grid", "data.grid", "Chores", "expenses"), metric, line};
  // The row has no "colour" field and holds only text, with no number in it. The first request
  // therefore cannot filter and the second finds no column to draw.
  const Value data = Value{{"expenses", Value::array({Value{{"id", "a"}, {"chore", "Bins"}, {"done", "no"}}})}};
  core::CompilePatchRequest request;
  request.app_id = "chores";
  request.scope = core::PatchScope{core::PatchScope::Control{"w_metric"}};
  request.prompt = "count the chores where colour is red";
  const auto counted = engine::build_tool_by_rule(*rules, stored, request, data, {});
  ASSERT_TRUE(counted) << counted.error().text();
  // The scope names one control, so the change carries that part alone and not the grid or the
  // chart.
  ASSERT_EQ(counted->widgets.size(), 1U);
  // The count is applied over the whole list and the condition is dropped, which is why the note
  // about "where colour is red" has to go with it.
  EXPECT_EQ(counted->widgets[0].formula, "COUNT(expenses)");
  ASSERT_EQ(counted->notes.size(), 1U);
  EXPECT_TRUE(counted->notes[0].starts_with("Quorvel could not apply \u201cwhere colour is red\u201d"))
      << counted->notes[0];

  request.scope = core::PatchScope{core::PatchScope::Control{"w_line"}};
  request.prompt = "systolic over time";
  const auto left = engine::build_tool_by_rule(*rules, stored, request, data, {});
  ASSERT_TRUE(left) << left.error().text();
  ASSERT_EQ(left->widgets.size(), 1U);
  // The chart comes back in the change, equal to the copy taken before the build, so an undone
  // change is told apart by its content and notes and not by an empty widget list.
  EXPECT_EQ(core::records_equal(left->widgets[0], line), true) << "the chart is left as it was";
  EXPECT_EQ(left->notes_if_unchanged,
            (Notes{"Nothing was changed: \u201cLine chart\u201d draws a number column over time, and these words "
                   "name none of the table's: it has none yet."}));
}

// Words that ask for what the tool's own controls do, and that no rule
// carries out, leave the tool as it was and say which control does it.
TEST(RuleSideSteps, NothingChangedSaysWhichControlDoesIt) {
  const auto rules = engine::builtin_rule_side();
  core::AppBlueprint stored;
  stored.title = "Feeds";
  stored.widgets = {shown_part("w_table", "data.grid", "Feeds", "feeds")};
  // Each pair holds the user's words and the exact second note expected. Names are lifted from the
  // words without their article: "the dose" gives the column "dose". The sort cases show that
  // "oldest first" does not alter the advice, which covers both directions by pressing the heading
  // again.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"add a column for the dose",
       "To add a column \u201cdose\u201d yourself, type it into New column under the table and press Add column."},
      {"sort by date", "To sort by date, press the \u201cdate\u201d heading of the table; press it again to sort the other way. "
                       "Or select the table and write how to sort it under What should this show or work out?, then press "
                       "Update this part."},
      {"sort the rows by time, oldest first",
       "To sort by time, press the \u201ctime\u201d heading of the table; press it again to sort the other way. Or select "
       "the table and write how to sort it under What should this show or work out?, then press Update this part."},
      {"show a chart of the ml",
       "To add a chart yourself, press \u201cBar chart\u201d, \u201cDonut chart\u201d or \u201cLine chart\u201d in the row of "
       "parts above the tool."},
      {"add a countdown",
       "To add a countdown yourself, press \u201cMore parts\u2026\u201d in the row of parts above the tool and add \u201cDays to "
       "a date\u201d."},
  };
  for (const auto& [words, note] : cases) {
    // Built afresh for each case, with the scope left at its default, so nothing carries over from
    // one set of words to the next.
    core::CompilePatchRequest request;
    request.app_id = "feeds";
    request.prompt = words;
    const auto change = engine::build_tool_by_rule(*rules, stored, request, Value::object(), {}, engine::RuleBuildCause::NoModel);
    ASSERT_TRUE(change) << change.error().text();
    EXPECT_TRUE(change->widgets.empty()) << words;
    // Exactly two notes, the general one first and then the advice. The words are printed on
    // failure because all cases share this line.
    EXPECT_EQ(change->notes, (Notes{engine::nothing_changed_by_rule_note(), note})) << words;
  }
}

}  // namespace
