// The application's own engine behind the commands, with no model present:
// a tool is built from plain words by the rule path and a mini app comes
// from the engine's stand-in, both through the dispatcher.

#include "shell_support.hpp"

namespace shell_test {
namespace {

class NoModelTest : public ::testing::Test {
 protected:
  TempDir dir;
  EnvGuard data_dir{"QUORVEL_DATA_DIR", (dir / "root").string()};
  EnvGuard library_dir{"QUORVEL_LIBRARY_DIR", (dir / "library").string()};
  EnvGuard no_server{"LLAMA_SERVER_BIN", (dir / "no-such-server").string()};
  EnvGuard no_url{"QUORVEL_LLAMA_URL", std::nullopt};
  std::unique_ptr<shell::AppState> state;
  std::unique_ptr<shell::Dispatcher> dispatcher;

  void SetUp() override {
    shell::AppStateOptions options;
    options.install_examples = false;
    auto built = shell::build_app_state(std::move(options));
    ASSERT_TRUE(built.has_value()) << built.error();
    state = std::move(*built);
    dispatcher = std::make_unique<shell::Dispatcher>(*state);
    shell::register_all_commands(*dispatcher);
  }

  // Until the rule side is part of the build, the engine answers this.
  static bool rule_side_missing(const shell::CommandReply& reply) {
    return !reply && reply.error() == "Inference error: " + std::string(engine::kJobNotBuiltText);
  }

  shell::CommandReply call(std::string command, std::string_view args) {
    shell::InvokePayload payload;
    payload.args = j(args);
    return dispatcher->call_blocking(std::move(command), std::move(payload));
  }
};

TEST_F(NoModelTest, AToolIsBuiltFromPlainWords) {
  auto made = call("create_mini_app", R"({"title":"Untitled tool","prompt":"","lifespan":"Project"})");
  ASSERT_TRUE(made.has_value()) << made.error();
  const std::string id = j(made->json_text())["app_id"].get<std::string>();

  auto patched = call("compile_app_blueprint_patch",
                      R"({"request":{"app_id":")" + id +
                          R"(","scope":{"kind":"global"},"prompt":"track what I spend on groceries each week"}})");
  if (rule_side_missing(patched)) GTEST_SKIP() << "this build has no rule side";
  ASSERT_TRUE(patched.has_value()) << patched.error();
  const json::Value result = j(patched->json_text());
  EXPECT_FALSE(result["blueprint"]["widgets"].empty()) << patched->json_text();
  EXPECT_EQ(result["blueprint"]["global_prompt"], "track what I spend on groceries each week");
  EXPECT_TRUE(result["file_notes"].is_array());
  EXPECT_TRUE(result["updated_state"].is_object());

  auto loaded = call("load_app_blueprint", R"({"appId":")" + id + R"("})");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(j(loaded->json_text())["widgets"], result["blueprint"]["widgets"]);
}

TEST_F(NoModelTest, AMiniAppComesWithoutAModel) {
  auto made = call("create_mini_app", R"({"title":"Reading list","prompt":"books I want to read","lifespan":"Flash"})");
  if (rule_side_missing(made)) GTEST_SKIP() << "this build has no rule side";
  ASSERT_TRUE(made.has_value()) << made.error();
  const json::Value meta = j(made->json_text());
  EXPECT_EQ(meta["lifespan"], "Flash");
  EXPECT_TRUE(meta["app_id"].get<std::string>().starts_with("app-reading-list-"));
}

}  // namespace
}  // namespace shell_test
