// Merging a tool change into a blueprint and its data, step by step, on a
// small fixture.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "change_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/factory/tool_change.hpp"

namespace quorvel::factory {
namespace {

using change_test::j;
using core::json::Value;

// Builds a part that differs from its siblings by id, title and lock alone. The shared "metric"
// type lets the locked title test return a "chart" and see that the type is taken while the title
// is not.
core::WidgetNode part(std::string id, std::string title, bool locked = false) {
  core::WidgetNode node;
  node.id = std::move(id);
  node.widget_type = "metric";
  node.title = std::move(title);
  node.title_locked = locked;
  node.binding_key = "total";
  return node;
}

core::RegionAnnotation region(std::string id, std::string title) {
  core::RegionAnnotation r;
  r.id = std::move(id);
  r.title = std::move(title);
  // Each region built here names w1, so the removal test can show that a region goes on naming a
  // part that has been taken away.
  r.widget_ids = {"w1"};
  return r;
}

// The index is stored exactly as given, gaps included. That lets the pipe tests hand in numbers
// such as 4 and 8 and see whether the merge renumbers them.
core::PlanStep pipe(std::uint64_t index, std::string connector, std::vector<std::string> depends_on = {}) {
  core::PlanStep step;
  step.step_index = index;
  step.connector_id = std::move(connector);
  step.depends_on = std::move(depends_on);
  return step;
}

core::DeterministicFormula formula(std::string id, std::string target, std::string expression) {
  return core::DeterministicFormula{std::move(id), std::move(target), std::move(expression), ""};
}

// w1, a locked w2 and w3; regions r1, r2; one pipe step numbered 5 (as an
// older build left it); formulas on "total" and "gst".
core::AppBlueprint fixture() {
  // A new blueprint is built on each call, so a test may change its copy freely without touching
  // what another test starts from.
  core::AppBlueprint bp;
  bp.app_id = "app-1";
  bp.title = "Budget";
  bp.description = "Money out";
  bp.mode = core::BlueprintMode::Committed;
  bp.theme = core::default_app_theme();
  bp.global_prompt = "track my spending";
  // The order of these parts matters. Several tests read positions, and w2 must stay at index 1
  // because the locked title test looks it up there.
  bp.widgets = {part("w1", "One"), part("w2", "Kept", true), part("w3", "Three")};
  bp.regions = {region("r1", "Top"), region("r2", "Bottom")};
  // Starting at 5 instead of 1 makes a renumbering visible. A change that leaves the pipes alone
  // must leave this 5 in place.
  bp.connector_pipes = {pipe(5, "mail")};
  // Both formulas sum the amounts under "expenses". Each can be found by its id or by its target
  // key, and the tests use both ways: f2 is replaced, and in another test removed, through "gst".
  bp.deterministic_formulas = {formula("f1", "total", "SUM(expenses.amount)"),
                               formula("f2", "gst", "SUM(expenses.amount) / 11")};
  bp.state_schema = j(R"({"type": "object"})");
  bp.pages = {core::ToolPage{"p1", "Main", "tab"}};
  // False here, so a change that brings true shows up. A test of the opposite direction has to set
  // it to true first.
  bp.notify_flagged = false;
  bp.shared_on_network = true;
  bp.share_code = "abc123";
  bp.updated_at = "2026-01-02T03:04:05+00:00";
  return bp;
}

// The default prompt has words in it, so a merge in global scope that uses it also replaces the
// blueprint's global prompt. Tests that care about the prompt pass their own.
core::CompilePatchRequest request(core::PatchScope scope, std::string prompt = "make it better") {
  core::CompilePatchRequest r;
  r.app_id = "app-1";
  r.scope = std::move(scope);
  r.prompt = std::move(prompt);
  return r;
}

const core::PatchScope kGlobal{core::PatchScope::Global{}};
core::PatchScope control(std::string id) {
  return core::PatchScope{core::PatchScope::Control{std::move(id)}};
}
core::PatchScope in_region(std::string id) {
  return core::PatchScope{core::PatchScope::Region{std::move(id)}};
}

// Runs one merge with defaults for whatever a test does not care about: global scope, an empty
// data object and a new fixture. Default arguments are evaluated at each call, so two calls in one
// test do not build on each other's result.
MergedTool merge(core::ToolChange change, const core::PatchScope& scope = kGlobal, Value data = Value::object(),
                 core::AppBlueprint bp = fixture()) {
  return merge_tool_change(std::move(bp), std::move(data), request(scope), std::move(change));
}

// The data after a change to a tool without formulas, so only the data
// steps show.
Value merged_data(core::ToolChange change, Value data) {
  auto bp = fixture();
  // With the fixture's formulas left in, worked out keys such as "total" could join the data and
  // blur what the dropping and seeding steps did.
  bp.deterministic_formulas.clear();
  return merge(std::move(change), kGlobal, std::move(data), std::move(bp)).data;
}

// Keeps the blueprint's order, so comparing the result with a list checks positions and duplicates
// as well as which parts are there.
std::vector<std::string> part_ids(const core::AppBlueprint& bp) {
  std::vector<std::string> ids;
  for (const auto& w : bp.widgets) ids.push_back(w.id);
  return ids;
}
std::vector<std::string> part_titles(const core::AppBlueprint& bp) {
  std::vector<std::string> titles;
  for (const auto& w : bp.widgets) titles.push_back(w.title);
  return titles;
}
std::vector<std::string> region_titles(const core::AppBlueprint& bp) {
  std::vector<std::string> titles;
  // Joining id and title, as in "r1:Top", lets one comparison check order, identity and title
  // together.
  for (const auto& r : bp.regions) titles.push_back(r.id + ":" + r.title);
  return titles;
}

using Ids = std::vector<std::string>;

// ---- the blueprint's own fields ---------------------------------------------

TEST(MergeToolChange, TitleAndDescriptionReplaceOnlyWhenNotBlank) {
  struct Case {
    std::optional<std::string> text;
    std::string title;
    std::string description;
  };
  // The same text goes into both fields. Absent and blank text have the same result, the old value
  // staying. Text with words is stored as it came: "  Trip costs  " keeps its outer spaces, so
  // blankness is tested without trimming what is stored.
  const Case cases[] = {
      {std::nullopt, "Budget", "Money out"},
      {"", "Budget", "Money out"},
      {"   \t\n", "Budget", "Money out"},
      {"\u00a0\u3000", "Budget", "Money out"},  // Unicode blanks count as blank
      {"  Trip costs  ", "  Trip costs  ", "  Trip costs  "},
      {"New", "New", "New"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    core::ToolChange change;
    change.title = c.text;
    change.description = c.text;
    auto out = merge(std::move(change));
    EXPECT_EQ(out.blueprint.title, c.title);
    EXPECT_EQ(out.blueprint.description, c.description);
  }
}

TEST(MergeToolChange, ThemePagesAndFlagReplaceWhenPresent) {
  // A change with nothing in it is the baseline: theme, pages and flag must come through as the
  // fixture set them.
  auto unchanged = merge({});
  EXPECT_EQ(unchanged.blueprint.theme.id, core::default_app_theme().id);
  EXPECT_EQ(unchanged.blueprint.pages, (std::vector<core::ToolPage>{{"p1", "Main", "tab"}}));
  EXPECT_FALSE(unchanged.blueprint.notify_flagged);

  core::ToolChange change;
  core::AppTheme theme = core::default_app_theme();
  theme.id = "dusk";
  theme.accent_color = "#123456";
  change.theme = theme;
  // The returned pages take the place of the whole list. The fixture's page "p1" is gone
  // afterwards, not kept beside "a" and "b".
  change.pages = std::vector<core::ToolPage>{{"a", "A", "tab"}, {"b", "B", "tab"}};
  change.notify_flagged = true;
  auto out = merge(std::move(change));
  EXPECT_EQ(out.blueprint.theme.id, "dusk");
  EXPECT_EQ(out.blueprint.theme.accent_color, "#123456");
  EXPECT_EQ(out.blueprint.pages, (std::vector<core::ToolPage>{{"a", "A", "tab"}, {"b", "B", "tab"}}));
  EXPECT_TRUE(out.blueprint.notify_flagged);

  // An empty page list is still a page list, and false still a flag.
  core::ToolChange clearing;
  // Presence is what counts, not content. An engaged optional holding an empty list clears the
  // pages, while an absent one would have left "p1" there.
  clearing.pages = std::vector<core::ToolPage>{};
  clearing.notify_flagged = false;
  auto flagged = fixture();
  // The fixture's flag is already false, so it is raised first; otherwise a false that was ignored
  // would look the same as one that was applied.
  flagged.notify_flagged = true;
  auto cleared = merge(std::move(clearing), kGlobal, Value::object(), flagged);
  EXPECT_TRUE(cleared.blueprint.pages.empty());
  EXPECT_FALSE(cleared.blueprint.notify_flagged);
}

TEST(MergeToolChange, IconIsTakenOnlyByAToolWithout) {
  const core::ToolIcon old_icon{"wallet", "#111111", ""};
  const core::ToolIcon new_icon{"plane", "#222222", ""};
  struct Case {
    const char* what;
    std::optional<core::ToolIcon> has;
    std::optional<core::ToolIcon> brings;
    std::optional<core::ToolIcon> keeps;
  };
  // Unlike the theme, an icon the tool already has wins over the one the change brings. The
  // change's icon fills a gap and nothing more, as the third row shows.
  const Case cases[] = {
      {"has one, brings one", old_icon, new_icon, old_icon},
      {"has one, brings none", old_icon, std::nullopt, old_icon},
      {"has none, brings one", std::nullopt, new_icon, new_icon},
      {"has none, brings none", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bp = fixture();
    bp.icon = c.has;
    core::ToolChange change;
    change.icon = c.brings;
    EXPECT_EQ(merge(std::move(change), kGlobal, Value::object(), bp).blueprint.icon, c.keeps);
  }
}

TEST(MergeToolChange, GlobalPromptOnlyFromAGlobalChangeWithWords) {
  struct Case {
    const char* what;
    core::PatchScope scope;
    std::string prompt;
    std::string global_prompt;
  };
  // Two conditions must both hold before the prompt is stored: global scope and a prompt that is
  // not blank. It is stored untrimmed, so "  add a chart " keeps its spaces. Region and control
  // prompts speak of one place in the tool and leave the global prompt alone, even with words in
  // them.
  const Case cases[] = {
      {"global with words", kGlobal, "  add a chart ", "  add a chart "},
      {"global, blank", kGlobal, "   ", "track my spending"},
      {"global, empty", kGlobal, "", "track my spending"},
      {"region", in_region("r1"), "add a chart", "track my spending"},
      {"control", control("w1"), "add a chart", "track my spending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Calls the merge directly because the merge() helper has no parameter for the prompt.
    auto out = merge_tool_change(fixture(), Value::object(), request(c.scope, c.prompt), {});
    EXPECT_EQ(out.blueprint.global_prompt, c.global_prompt);
  }
}

TEST(MergeToolChange, FieldsNoStepNamesKeepTheirValues) {
  core::ToolChange change;
  change.title.emplace("Other");
  // The change really does alter the blueprint, by a new title and a new part, so the checks below
  // cover a merge that had work to do.
  change.widgets = {part("w9", "Nine")};
  auto out = merge(std::move(change));
  EXPECT_EQ(out.blueprint.app_id, "app-1");
  EXPECT_EQ(out.blueprint.mode, core::BlueprintMode::Committed);
  EXPECT_TRUE(core::json::json_equal(out.blueprint.state_schema, j(R"({"type": "object"})")));
  EXPECT_TRUE(out.blueprint.shared_on_network);
  EXPECT_EQ(out.blueprint.share_code, "abc123");
  // The merge leaves the update time alone. In the patch tests the new time comes from the
  // blueprint write instead.
  EXPECT_EQ(out.blueprint.updated_at, "2026-01-02T03:04:05+00:00");
}

// ---- parts and regions ------------------------------------------------------

TEST(MergeToolChange, RemovalRunsBeforeTheMerge) {
  core::ToolChange change;
  // The trace: w1, w2, w3 lose w1 and w3, which leaves w2; then the returned w1 finds no match and
  // is appended, giving w2, w1. Merging first would have replaced w1 in place and then removed it,
  // leaving w2 alone. The unknown id "nope" is passed over.
  change.removed_widget_ids = {"w1", "nope", "w3"};
  change.widgets = {part("w1", "Back")};
  auto out = merge(std::move(change));
  EXPECT_EQ(part_ids(out.blueprint), (Ids{"w2", "w1"}));
  EXPECT_EQ(out.blueprint.widgets.back().title, "Back");
  // Regions still name the removed part: removal touches parts only.
  EXPECT_EQ(out.blueprint.regions[0].widget_ids, (Ids{"w1"}));
}

// A change can take away regions, formulas and pipe steps as well as parts;
// what it also brings back under a removed name is added after the removal.
TEST(MergeToolChange, RegionsFormulasAndPipesAreRemovedByName) {
  auto bp = fixture();
  // Each later step depends on the output of the step before it, so removing the first one forces
  // both the numbers and the references to be looked at again.
  bp.connector_pipes = {pipe(1, "mail"), pipe(2, "sheet", {"output_1"}), pipe(3, "calendar", {"output_2"})};
  core::ToolChange change;
  change.removed_region_ids = {"r1", "nope"};
  // A formula can be named by its id or by its target key: "f1" takes out the first and "gst"
  // takes out f2, so only the returned f3 is left.
  change.removed_formula_ids = {"f1", "gst"};
  change.removed_pipe_connectors = {"mail"};
  change.deterministic_formulas = {formula("f3", "total", "COUNT(expenses)")};
  auto out = merge(std::move(change), kGlobal, j(R"({"expenses":[{"amount":2}]})"), std::move(bp));
  EXPECT_EQ(region_titles(out.blueprint), (Ids{"r2:Bottom"}));
  ASSERT_EQ(out.blueprint.deterministic_formulas.size(), 1u);
  EXPECT_EQ(out.blueprint.deterministic_formulas[0].id, "f3");
  ASSERT_EQ(out.blueprint.connector_pipes.size(), 2u);
  EXPECT_EQ(out.blueprint.connector_pipes[0].connector_id, "sheet");
  // With "mail" gone, "sheet" moves from step 2 to step 1. What it depended on was the output of
  // the removed step, so its list of dependencies ends up empty.
  EXPECT_EQ(out.blueprint.connector_pipes[0].step_index, 1u);
  EXPECT_TRUE(out.blueprint.connector_pipes[0].depends_on.empty());
  EXPECT_EQ(out.blueprint.connector_pipes[1].step_index, 2u);

  core::ToolChange nothing;
  // A name that matches no pipe must not set off the renumbering: the fixture's single step keeps
  // its number 5.
  nothing.removed_pipe_connectors = {"none of them"};
  EXPECT_EQ(merge(std::move(nothing)).blueprint.connector_pipes, fixture().connector_pipes);
}

TEST(MergeToolChange, ControlScopeOnePartTakesTheSelectedPartsPlace) {
  core::ToolChange change;
  // One returned part under control scope is read as the new form of the selected part. It takes
  // over the third place although its id differs, and the old id w3 disappears from the list.
  change.widgets = {part("w_new", "Fresh")};
  // Under control scope returned regions are ignored altogether: r1 keeps its title, and the
  // unknown r9 is not appended.
  change.regions = {region("r1", "Changed"), region("r9", "Extra")};
  auto out = merge(std::move(change), control("w3"));
  EXPECT_EQ(part_ids(out.blueprint), (Ids{"w1", "w2", "w_new"}));
  EXPECT_EQ(out.blueprint.widgets[2].title, "Fresh");
  EXPECT_EQ(region_titles(out.blueprint), (Ids{"r1:Top", "r2:Bottom"}));
}

TEST(MergeToolChange, ControlScopeOnePartTakesTheFirstPartMatchingEitherWay) {
  // The returned part's own id names w3, the scope names w1: w1 comes first.
  core::ToolChange change;
  // The tool's parts are tried in order and the first one that fits either the scope's id or the
  // returned id is replaced. Here w1 fits the scope at index 0, before w3 fits by its own id at
  // index 2, so the third entry stays as it was.
  change.widgets = {part("w3", "Moved")};
  auto out = merge(std::move(change), control("w1"));
  EXPECT_EQ(part_ids(out.blueprint), (Ids{"w3", "w2", "w3"}));
  EXPECT_EQ(part_titles(out.blueprint), (Ids{"Moved", "Kept", "Three"}));
}

TEST(MergeToolChange, ControlScopeSeveralPartsMatchByIdOnly) {
  core::ToolChange change;
  // With two parts returned it is no longer clear which one stands for the selected w3, so the
  // scope's id plays no part. The returned w1 replaces the old w1 in place, w_new is appended, and
  // w3 keeps its title.
  change.widgets = {part("w_new", "Fresh"), part("w1", "Uno")};
  change.regions = {region("r2", "Changed")};
  auto out = merge(std::move(change), control("w3"));
  EXPECT_EQ(part_ids(out.blueprint), (Ids{"w1", "w2", "w3", "w_new"}));
  EXPECT_EQ(part_titles(out.blueprint), (Ids{"Uno", "Kept", "Three", "Fresh"}));
  EXPECT_EQ(region_titles(out.blueprint), (Ids{"r1:Top", "r2:Bottom"}));
}

TEST(MergeToolChange, ControlScopeSelectedPartMissingAppends) {
  core::ToolChange change;
  // Neither the scope's "gone" nor the returned id matches a part, so the part is appended and not
  // lost.
  change.widgets = {part("w_new", "Fresh")};
  auto out = merge(std::move(change), control("gone"));
  EXPECT_EQ(part_ids(out.blueprint), (Ids{"w1", "w2", "w3", "w_new"}));
}

TEST(MergeToolChange, RegionScopeReplacesTheScopedRegionAndMatchesPartsById) {
  core::ToolChange change;
  // r_new fits no region by its own id, so it lands on r2, the scoped one. The second region, r1,
  // fits by id and is replaced where it stands, so the order of the two places is kept.
  change.regions = {region("r_new", "Middle"), region("r1", "Top again")};
  change.widgets = {part("w_new", "Fresh")};  // one part, yet matched by id only
  auto out = merge(std::move(change), in_region("r2"));
  EXPECT_EQ(region_titles(out.blueprint), (Ids{"r1:Top again", "r_new:Middle"}));
  EXPECT_EQ(part_ids(out.blueprint), (Ids{"w1", "w2", "w3", "w_new"}));
}

TEST(MergeToolChange, RegionScopeFirstRegionPassingEitherTestIsReplaced) {
  // r2 is named by the scope, r1 by the returned region: r1 comes first.
  core::ToolChange change;
  // The same first match rule as for parts: r1 at index 0 fits the returned id before the scan
  // reaches the scoped r2, so r2 keeps its title.
  change.regions = {region("r1", "Renamed")};
  auto out = merge(std::move(change), in_region("r2"));
  EXPECT_EQ(region_titles(out.blueprint), (Ids{"r1:Renamed", "r2:Bottom"}));
}

TEST(MergeToolChange, GlobalScopeMatchesByIdOrAppends) {
  core::ToolChange change;
  // w3 is known and changes in place, while w4 is new and goes to the end. Regions follow the same
  // rule with r2 and r3, so existing entries hold their positions.
  change.widgets = {part("w3", "Drei"), part("w4", "Four")};
  change.regions = {region("r2", "Lower"), region("r3", "Side")};
  auto out = merge(std::move(change));
  EXPECT_EQ(part_ids(out.blueprint), (Ids{"w1", "w2", "w3", "w4"}));
  EXPECT_EQ(part_titles(out.blueprint), (Ids{"One", "Kept", "Drei", "Four"}));
  EXPECT_EQ(region_titles(out.blueprint), (Ids{"r1:Top", "r2:Lower", "r3:Side"}));
}

TEST(MergeToolChange, ReturnedDuplicatesMatchEarlierAppendedEntries) {
  core::ToolChange change;
  // Each returned part is matched against the list as it stands after the ones before it. The
  // first w5 is appended, the second finds it and replaces it, so one w5 remains, with the later
  // title. Matching against the starting list alone would leave two.
  change.widgets = {part("w5", "First"), part("w5", "Second")};
  auto out = merge(std::move(change));
  EXPECT_EQ(part_ids(out.blueprint), (Ids{"w1", "w2", "w3", "w5"}));
  EXPECT_EQ(out.blueprint.widgets.back().title, "Second");
}

TEST(MergeToolChange, LockedTitleSurvivesReplacementInEveryScope) {
  struct Case {
    const char* what;
    core::PatchScope scope;
    std::string returned_id;
  };
  // The lock belongs to the part being replaced, not to the returned id. The last row shows it:
  // w2b is a new id, yet it takes w2's place and so inherits the title and the lock.
  const Case cases[] = {
      {"global", kGlobal, "w2"},
      {"region", in_region("r1"), "w2"},
      {"control, own id", control("w2"), "w2"},
      {"control, new id", control("w2"), "w2b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    core::ToolChange change;
    // The returned part is unlocked by default, so finding the lock set afterwards proves it was
    // carried over from the old part.
    auto returned = part(c.returned_id, "Model's title");
    returned.widget_type = "chart";
    change.widgets = {returned};
    auto out = merge(std::move(change), c.scope);
    // In all four cases the replaced part is the second one, either by its own id or through the
    // selected control.
    const auto& replaced = out.blueprint.widgets[1];
    EXPECT_EQ(replaced.id, c.returned_id);
    EXPECT_EQ(replaced.title, "Kept");
    EXPECT_TRUE(replaced.title_locked);
    EXPECT_EQ(replaced.widget_type, "chart");
  }
}

TEST(MergeToolChange, UnlockedPartIsTakenAsReturned) {
  core::ToolChange change;
  // The old w1 is not locked, so both title and lock come from the returned part; a change can
  // lock a title this way.
  change.widgets = {part("w1", "Model's title", true)};
  auto out = merge(std::move(change));
  EXPECT_EQ(out.blueprint.widgets[0].title, "Model's title");
  EXPECT_TRUE(out.blueprint.widgets[0].title_locked);

  // This merge starts from a new fixture, where w1 is unlocked again. Had it started from the
  // result above, the lock just taken would have held on to the title.
  change.widgets = {part("w1", "Again", false)};
  out = merge(std::move(change));
  EXPECT_EQ(out.blueprint.widgets[0].title, "Again");
  EXPECT_FALSE(out.blueprint.widgets[0].title_locked);
}

// ---- pipes and formulas -------------------------------------------------------

TEST(MergeToolChange, PipesReplacedRenumberedOrLeftAsTheyWere) {
  auto kept = merge({});
  ASSERT_EQ(kept.blueprint.connector_pipes.size(), 1u);
  EXPECT_EQ(kept.blueprint.connector_pipes[0].step_index, 5u);  // not renumbered

  core::ToolChange change;
  // A returned pipe list replaces the old one whole, and the steps are numbered from 1 in list
  // order, so 4 and 8 become 1 and 2. References that do not point to an earlier step are dropped:
  // step 1 loses output 2, and step 2 keeps output 1 but loses output 2, its own.
  change.connector_pipes = {pipe(4, "sheet", {"$_OUTPUT_2"}), pipe(8, "mail", {"$_OUTPUT_1", "$_OUTPUT_2"})};
  auto out = merge(std::move(change));
  ASSERT_EQ(out.blueprint.connector_pipes.size(), 2u);
  EXPECT_EQ(out.blueprint.connector_pipes[0].step_index, 1u);
  EXPECT_TRUE(out.blueprint.connector_pipes[0].depends_on.empty());
  EXPECT_EQ(out.blueprint.connector_pipes[1].step_index, 2u);
  EXPECT_EQ(out.blueprint.connector_pipes[1].depends_on, (Ids{"$_OUTPUT_1"}));
}

TEST(MergeToolChange, FormulasReplacedByIdOrTargetKeyInPlace) {
  core::ToolChange change;
  change.deterministic_formulas = {
      formula("f_new", "gst", "SUM(expenses.amount) / 11"),  // target of f2: replaces it
      formula("f1", "grand_total", "SUM(expenses.amount)"),  // id of f1: replaces it
      formula("f3", "tenth", "SUM(expenses.amount) * 0.1"),  // new: appended
  };
  auto out = merge(std::move(change), kGlobal, j(R"({"expenses": [{"amount": 110}]})"));
  const auto& formulas = out.blueprint.deterministic_formulas;
  ASSERT_EQ(formulas.size(), 3u);
  // The order is that of the old list, not of the change: f1 stays first although it was returned
  // second, and f_new sits where f2 was.
  EXPECT_EQ(formulas[0], formula("f1", "grand_total", "SUM(expenses.amount)"));
  EXPECT_EQ(formulas[1], formula("f_new", "gst", "SUM(expenses.amount) / 11"));
  EXPECT_EQ(formulas[2], formula("f3", "tenth", "SUM(expenses.amount) * 0.1"));
  // The data is worked out with the merged list.
  EXPECT_TRUE(core::json::json_equal(
      out.data, j(R"({"expenses": [{"amount": 110}], "grand_total": 110.0, "gst": 10.0, "tenth": 11.0})")));
}

// ---- data ---------------------------------------------------------------------

TEST(MergeToolChange, DroppedKeysOnlyWithTwoUnderscoresOrListsWithoutRows) {
  core::ToolChange change;
  // A named key is dropped if it contains two underscores, wherever they stand, or if it holds an
  // empty list. A list with rows is kept under any name, so "__rows" and "stops" survive, while
  // "a__b", "__chart_state" and "records" go. "plain" and "items" fit neither test, and "__absent"
  // is not in the data.
  change.dropped_state_keys = {"__chart_state", "__rows", "a__b", "plain", "items", "__absent", "records", "stops"};
  auto data = merged_data(change, j(R"({"__chart_state": {"zoom": 2}, "__rows": [1], "a__b": 3, "plain": 4,
                                        "items": {"x": 1}, "records": [], "stops": [{"at": "Home"}]})"));
  EXPECT_TRUE(
      core::json::json_equal(data, j(R"({"__rows": [1], "plain": 4, "items": {"x": 1}, "stops": [{"at": "Home"}]})")));
}

TEST(MergeToolChange, SeedFieldsWrittenInEmptyListsNeverReplace) {
  core::ToolChange change;
  // An empty seed list is written only where the key is absent, as for "trips"; the row already in
  // "expenses" stays. Other values replace whole: "records" goes from two rows to one, "goal" from
  // 100 to 500, and "settings" loses its "x" because objects are not merged inside. "other" is not
  // in the seed and is untouched.
  change.state_seed = j(R"({"expenses": [], "records": [{"amount": 1}], "goal": 500, "trips": [],
                             "settings": {"currency": "EUR"}})");
  auto data =
      merged_data(std::move(change), j(R"({"expenses": [{"amount": 9}], "records": [{"amount": 2}, {"amount": 3}],
                                        "goal": 100, "settings": {"currency": "AUD", "x": 1}, "other": true})"));
  EXPECT_TRUE(core::json::json_equal(data, j(R"({"expenses": [{"amount": 9}], "records": [{"amount": 1}],
        "goal": 500, "trips": [], "settings": {"currency": "EUR"}, "other": true})")));
}

TEST(MergeToolChange, SeedThatIsNotAnObjectIsIgnored) {
  const char* seeds[] = {"null", "[1, 2]", "\"text\""};
  // Null, a list and a string each parse as JSON but offer no keys to write, so the data must come
  // back as it went in.
  for (const char* seed : seeds) {
    SCOPED_TRACE(seed);
    core::ToolChange change;
    change.state_seed = j(seed);
    EXPECT_TRUE(core::json::json_equal(merged_data(std::move(change), j(R"({"a": 1})")), j(R"({"a": 1})")));
  }
}

// A mini app whose data is a list keeps it through a change: no key is
// dropped, no seed merged and no formula key takes its place.
TEST(MergeToolChange, DataThatIsNotAnObjectIsKept) {
  // The second row carries "__x", the very key the change asks to drop, so a removal that reached
  // into the rows would be noticed.
  const Value list = j(R"([{"amount": 5}, {"__x": 1}])");
  core::ToolChange change;
  change.dropped_state_keys = {"__x"};
  change.state_seed = j(R"({"goal": 1})");
  // Added to the fixture's own two formulas, so three target keys are waiting to be written if the
  // data's shape were not checked.
  change.deterministic_formulas = {formula("f9", "sum9", "SUM(expenses.amount)")};
  auto out = merge(std::move(change), kGlobal, list);
  EXPECT_TRUE(core::json::json_equal(out.data, list));
}

}  // namespace
}  // namespace quorvel::factory
