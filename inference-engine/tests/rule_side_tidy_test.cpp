// The tidying steps of a tool built by rule, as the built-in rule side runs
// them: the scope, the drawn boxes put back and the table a change adds.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "quorvel/library/widgets.hpp"

namespace engine_test {
namespace {

// The builder's own steps come from the stand-in, the tidying from the
// built-in rule side.
class BuiltinTidying final : public engine::RuleSide {
 public:
  FakeRules fake;
  std::shared_ptr<engine::RuleSide> builtin = engine::builtin_rule_side();

  core::SuperCheckReport review_plan(const core::ProgramBlueprint& plan) override { return fake.review_plan(plan); }
  core::Result<json::Value> step_settings(const core::PlanStep& step, const json::Value& input_schema,
                                          const json::Value& context) override {
    return fake.step_settings(step, input_schema, context);
  }
  core::Result<core::SynthesizedMiniApp> mini_app(const core::MiniAppRequest& request) override {
    return fake.mini_app(request);
  }
  core::Result<json::Value> update_app_state(std::string_view input, const json::Value& state,
                                             const core::RowPlace& place) override {
    return fake.update_app_state(input, state, place);
  }
  std::optional<std::string> choose_icon(std::string_view name, std::string_view what_for) override {
    return fake.choose_icon(name, what_for);
  }
  builder::JudgedRequest judge_file_purpose(const core::CompilePatchRequest& request) override {
    return fake.judge_file_purpose(request);
  }
  core::Result<core::ToolChange> choose_widgets(const core::AppBlueprint& stored, const builder::JudgedRequest& outcome,
                                                const json::Value& data,
                                                std::span<const core::ConnectorDescriptor> connectors) override {
    return fake.choose_widgets(stored, outcome, data, connectors);
  }
  void ensure_first_list_rows(const builder::JudgedRequest& outcome, const json::Value& data,
                              core::ToolChange& change) override {
    fake.ensure_first_list_rows(outcome, data, change);
  }
  std::vector<std::string> notes_for_unmet_asks(std::string_view text) override {
    return fake.notes_for_unmet_asks(text);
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

core::WidgetNode widget(std::string id, std::string type, core::WidgetGridRect grid, std::string page) {
  core::WidgetNode w;
  w.id = std::move(id);
  w.widget_type = std::move(type);
  w.grid = grid;
  w.binding_key = "expenses";
  quorvel::library::set_widget_page(w, page);
  return w;
}

core::CompilePatchRequest change_of(core::PatchScope scope) {
  core::CompilePatchRequest r;
  r.app_id = "app-1";
  r.scope = std::move(scope);
  r.prompt = "make this a chart";
  return r;
}

// A change aimed at a region with a drawn box: what the builder put in the
// box's place and beside it is undone, and as the tool shows a chart but no
// table, one is added below the chart's page with an id no widget has.
TEST(BuiltinRuleSide, RegionChangeWithDrawnBoxRestoresItAndAddsATable) {
  core::AppBlueprint stored;
  stored.widgets = {widget("w_bar_1", "viz.bar", {1, 1, 6, 3}, "costs"),
                    widget("w_sketch_2", "sketch.box", {7, 1, 6, 5}, "costs"),
                    widget("w_grid_4", "text.callout", {1, 1, 12, 2}, "home")};
  stored.widgets[1].note = "   ";
  stored.regions = {{"r1", "Top", "", {"w_sketch_2", "w_gone"}, {}}};

  BuiltinTidying rules;
  core::ToolChange built;
  built.widgets = {stored.widgets[0], widget("w_sketch_2", "viz.line", {7, 1, 6, 2}, "costs"),
                   widget("w_new_9", "viz.metric", {1, 9, 3, 2}, "costs"), stored.widgets[2]};
  rules.fake.widgets = built;

  auto change =
      engine::build_tool_by_rule(rules, stored, change_of(core::PatchScope{core::PatchScope::Region{"r1"}}), {}, {});
  ASSERT_TRUE(change);
  std::vector<std::string> ids;
  for (const auto& w : change->widgets) ids.push_back(w.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"w_bar_1", "w_sketch_2", "w_grid_4", "w_grid_5"}));
  EXPECT_EQ(change->widgets[1].widget_type, "sketch.box");
  EXPECT_EQ(change->widgets[1].grid, (core::WidgetGridRect{7, 1, 6, 5}));
  const core::WidgetNode& table = change->widgets.back();
  EXPECT_EQ(table.widget_type, "data.grid");
  EXPECT_EQ(table.grid, (core::WidgetGridRect{1, 6, 12, 3}));
  EXPECT_EQ(quorvel::library::widget_page(table), "costs");

  // A change of the chart alone has no drawn box to put back, so it keeps
  // what the builder made and adds no table.
  BuiltinTidying part;
  part.fake.widgets = built;
  auto kept = engine::build_tool_by_rule(part, stored,
                                         change_of(core::PatchScope{core::PatchScope::Control{"w_bar_1"}}), {}, {});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->widgets.size(), built.widgets.size());
}

}  // namespace
}  // namespace engine_test
