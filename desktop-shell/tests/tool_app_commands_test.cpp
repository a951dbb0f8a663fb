// The tool-app commands through the dispatcher: the empty state, a made
// app seen, removed and counted, and make's own texts passed on unchanged,
// a failed lookup after its kind's lead.

#include "quorvel/core/base64.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

// Compared as exact text, so the key order and the missing spaces are part of what the tests hold,
// not just the four values.
constexpr std::string_view kEmptyState = R"({"made":false,"name":"","places":[],"shortcuts":[]})";

// A whole PNG file of one pixel.
constexpr char kOnePixelPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x30\x4e\x9b\xf9\x1f\x00\x04\x34\x02\x32\x84\x73\x18\xf0\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

class ToolAppCommandsTest : public ShellFixture {
 protected:
  std::optional<EnvGuard> shortcuts;
  std::optional<EnvGuard> exe;
  void SetUp() override {
    ShellFixture::SetUp();
    // The base set-up comes first because this path is built from dir.
    shortcuts.emplace("QUORVEL_SHORTCUT_DIR", (dir / "shortcuts").string());
    exe.emplace("QUORVEL_APP_EXE", "/opt/quorvel/quorvel");
  }
  static std::string request(std::string_view app_id, bool start_menu, bool desktop) {
    // The array is longer than the picture by the NUL that closes the literal, hence the - 1. The
    // length has to be given at all because the ninth byte of the PNG is already NUL: a view built
    // from the pointer alone would end after eight bytes.
    const std::string png = quorvel::core::encode_base64(std::string_view(kOnePixelPng, sizeof kOnePixelPng - 1));
    // The id is pasted in unescaped, so it must hold no quote or backslash.
    return R"({"request":{"app_id":")" + std::string(app_id) + R"(","name":"Budget","pngs":[{"size":256,"data":")" +
           png + R"("}],"rgba_64":"","start_menu":)" + (start_menu ? "true" : "false") + R"(,"desktop":)" +
           (desktop ? "true" : "false") + "}}";
  }
};

TEST_F(ToolAppCommandsTest, NothingMadeGivesTheEmptyState) {
  EXPECT_EQ(ok("tool_app_state", R"({"appId":"app-none-000000"})"), kEmptyState);
  EXPECT_EQ(ok("remove_tool_app", R"({"appId":"app-none-000000"})"), kEmptyState);
  // Removing twice holds that a removal with nothing to remove is an answer, not a failure.
  EXPECT_EQ(ok("remove_tool_app", R"({"appId":"app-none-000000"})"), kEmptyState);
  EXPECT_EQ(ok("remove_all_tool_apps"), "0");
}

TEST_F(ToolAppCommandsTest, AMadeAppIsSeenRemovedAndCounted) {
  // The tool has to exist before its app is made; an id without a tool is refused, as the next
  // test shows.
  make_tool("app-b-000001");
  const json::Value made = ok_value("make_tool_app", request("app-b-000001", true, false));
  EXPECT_EQ(made["made"], true);
  EXPECT_EQ(made["name"], "Budget");
  EXPECT_EQ(made["places"], j(R"(["Start menu"])"));
  EXPECT_TRUE(ok("tool_app_state", R"({"appId":"app-b-000001"})").starts_with(R"({"made":true,"name":"Budget",)"));
  EXPECT_EQ(ok("remove_all_tool_apps"), "1");
  EXPECT_EQ(ok("tool_app_state", R"({"appId":"app-b-000001"})"), kEmptyState);
}

TEST_F(ToolAppCommandsTest, MakeAnswersItsOwnTextsUnchanged) {
  make_tool("app-b-000001");
  EXPECT_EQ(fails("make_tool_app", request("app-b-000001", false, false)), "Choose where the app's shortcut goes.");
  EXPECT_EQ(fails("make_tool_app", request("app-gone-000000", true, true)),
            "There is no tool app-gone-000000 on this computer.");
  // A lookup that fails otherwise is shown after its kind's lead.
  const fs::path tools = state->factory->folders().project_apps;
  // A plain file takes the folder's place, so the lookup below it fails with not_a_directory
  // instead of finding no tool. That is the failure that carries the "Storage error: " lead.
  fs::remove_all(tools);
  write_file(tools, "in the way");
  EXPECT_EQ(fails("make_tool_app", request("app-b-000001", true, true)),
            "Storage error: " + quorvel::core::io_error_text(std::make_error_code(std::errc::not_a_directory)));
}

}  // namespace
}  // namespace shell_test
