// tool_small_job and choose_tool_icon through the dispatcher: what reaches
// the factory's engine, the answers passed back, the blueprint left as it
// was, and the not-ready text of the application's own engine.

#include "quorvel/engine/engine_service.hpp"
#include "settings_support.hpp"

namespace shell_test {
namespace {

using ToolModelTest = SettingsFixture;

TEST_F(ToolModelTest, SmallJobPassesTheTaskAndAnswersTheValue) {
  engine->small_job_answer = j(R"({"rows":[{"b":1,"a":2}],"note":"x"})");
  EXPECT_EQ(ok("tool_small_job", R"({"task":{"job":"rows","text":"a, b","with":""},"extra":1})"),
            R"({"note":"x","rows":[{"a":2,"b":1}]})");
  EXPECT_EQ(ok("tool_small_job", R"({"task":null})"), R"({"note":"x","rows":[{"a":2,"b":1}]})");
  ASSERT_EQ(engine->small_jobs.size(), 2u);
  EXPECT_TRUE(json::json_equal(engine->small_jobs[0], j(R"({"job":"rows","text":"a, b","with":""})")));
  EXPECT_TRUE(engine->small_jobs[1].is_null());

  engine->small_job_answer = std::unexpected(core::CoreError::validation("There is nothing here to work on yet."));
  EXPECT_EQ(fails("tool_small_job", R"({"task":{"job":"rows","text":""}})"),
            "Validation error: There is nothing here to work on yet.");

  EXPECT_EQ(fails("tool_small_job", R"({"Task":{}})"),
            "invalid args `task` for command `tool_small_job`: command tool_small_job missing required key task");
  EXPECT_EQ(engine->small_jobs.size(), 3u);  // the missing key never reached the engine
}

TEST_F(ToolModelTest, IconChoiceReadsTheBlueprintAndStoresNothing) {
  make_tool("trip", "Trip plan");
  auto blueprint = state->factory->load_blueprint("trip").value();
  blueprint.description = "";
  blueprint.global_prompt = "";
  ASSERT_TRUE(core::block_on(state->factory->save_blueprint("trip", blueprint)).has_value());
  const fs::path file = dir / "root" / "data" / "project_apps" / "trip" / "blueprint.json";
  const std::string before = read_file(file);
  ASSERT_FALSE(before.empty());

  EXPECT_EQ(ok("choose_tool_icon", R"({"appId":"trip"})"), "null");
  engine->icon = "plane";
  EXPECT_EQ(ok("choose_tool_icon", R"({"appId":"trip"})"), R"("plane")");
  ASSERT_EQ(engine->icon_requests.size(), 2u);
  EXPECT_EQ(engine->icon_requests[0].first, blueprint.title);
  EXPECT_EQ(engine->icon_requests[0].second, " ");  // description, a space, the prompt
  EXPECT_EQ(read_file(file), before);

  blueprint.description = "Flights and hotels";
  blueprint.global_prompt = "for May";
  ASSERT_TRUE(core::block_on(state->factory->save_blueprint("trip", blueprint)).has_value());
  ok("choose_tool_icon", R"({"appId":"trip"})");
  EXPECT_EQ(engine->icon_requests.back().second, "Flights and hotels for May");

  EXPECT_EQ(fails("choose_tool_icon", R"({"appId":"nope"})"), "There is no tool nope on this computer.");
  EXPECT_EQ(fails("choose_tool_icon", R"({})"),
            "invalid args `appId` for command `choose_tool_icon`: command choose_tool_icon missing required key appId");
  EXPECT_EQ(engine->icon_requests.size(), 3u);
}

// The factory holds the application's engine: no model file and no server
// program, so the model is never ready.
class ToolModelOwnEngineTest : public SettingsFixture {
 protected:
  void SetUp() override {
    factory_uses_app_engine = true;
    SettingsFixture::SetUp();
  }
};

TEST_F(ToolModelOwnEngineTest, NoModelGivesTheNotRunningText) {
  const std::string text =
      "Inference error: The model is not running on this computer, so this cannot be done yet.";
  EXPECT_EQ(fails("tool_small_job", R"({"task":{"job":"draft","text":"a letter"}})"), text);
  state->engine->set_force_fallback(true);
  EXPECT_EQ(fails("tool_small_job", R"({"task":{"job":"draft","text":"a letter"}})"), text);
  // The icon choice answers by rule then; a glyph or null, never a failure.
  make_tool("bills", "Bills");
  auto icon = call("choose_tool_icon", R"({"appId":"bills"})");
  ASSERT_TRUE(icon.has_value()) << quorvel::core::shown_text(icon.error());
  const json::Value glyph = j(icon->json_text());
  EXPECT_TRUE(glyph.is_null() || glyph.is_string()) << icon->json_text();
}

}  // namespace
}  // namespace shell_test
