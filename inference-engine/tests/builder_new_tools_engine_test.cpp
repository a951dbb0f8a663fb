// The engine's build job around the new-tool pipeline: when the model was
// ready but its build failed, the rule twin's tool says so in its last note
// (not that no model is installed); a stopped build answers its error.

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "quorvel/builder/build_stop.hpp"

namespace engine_test {
namespace {

namespace builder = quorvel::builder;

core::CompilePatchRequest change_request_for(std::string prompt) {
  core::CompilePatchRequest request;
  request.app_id = "app-fails";
  request.prompt = std::move(prompt);
  return request;
}

class ModelBuildFails : public EngineFixture {
 protected:
  std::shared_ptr<engine::CompositeInferenceEngine> engine_;
  FakeJobs* jobs_ = nullptr;
  std::shared_ptr<FakeRules> rules_;
};

TEST_F(ModelBuildFails, TheRuleAnswerSaysTheModelFailed) {
  START_OUTSIDE(server, "{}");
  engine_ = make_with(jobs_, rules_);
  ASSERT_TRUE(engine_);
  ASSERT_TRUE(engine_->set_llama_server_url(outside_address(server)));
  jobs_->build.reset();
  jobs_->build.push(std::unexpected(core::CoreError::inference("Invalid JSON from llama-server: x")));
  rules_->widgets = core::ToolChange{};
  auto built = run(engine_->build_or_change_tool(core::AppBlueprint{}, change_request_for("a budget"), {}, {}));
  ASSERT_TRUE(built) << built.error().text();
  ASSERT_FALSE(built->notes.empty());
  EXPECT_EQ(built->notes.back(), engine::kBuiltByRuleAfterModelNote);
  // Should the rules change nothing, the note says why in its place.
  ASSERT_FALSE(built->notes_if_unchanged.empty());
  EXPECT_EQ(built->notes_if_unchanged.front(), engine::kNothingChangedByRuleAfterModelNote);

  // Without a model the rule answer keeps its own note.
  engine_->set_force_fallback(true);
  auto by_rule = run(engine_->build_or_change_tool(core::AppBlueprint{}, change_request_for("a budget"), {}, {}));
  ASSERT_TRUE(by_rule);
  EXPECT_EQ(by_rule->notes.back(), engine::built_by_rule_note());
  EXPECT_EQ(by_rule->notes_if_unchanged.front(), engine::nothing_changed_by_rule_note());
}

TEST_F(ModelBuildFails, AStoppedBuildAnswersTheStopError) {
  START_OUTSIDE(server, "{}");
  engine_ = make_with(jobs_, rules_);
  ASSERT_TRUE(engine_);
  ASSERT_TRUE(engine_->set_llama_server_url(outside_address(server)));
  jobs_->build.reset();
  jobs_->build.push(std::unexpected(core::CoreError::inference("The build was stopped. Nothing was changed.")));
  jobs_->while_building = [](const core::CompilePatchRequest& request) { builder::request_build_stop(request.app_id); };
  auto built = run(engine_->build_or_change_tool(core::AppBlueprint{}, change_request_for("a budget"), {}, {}));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text(), "The build was stopped. Nothing was changed.");
  EXPECT_TRUE(rules_->taken().empty());
}

}  // namespace
}  // namespace engine_test
