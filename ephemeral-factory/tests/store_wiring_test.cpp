// The factory's parts working together: a tool change through the engine
// ends in the stored blueprint, the drawn page, the answer's notes and one
// event.

#include <fstream>
#include <variant>

#include "quorvel/core/system_event.hpp"
#include "quorvel/factory/tool_change.hpp"
#include "quorvel/fallback/fallback_blueprint.hpp"
#include "store_support.hpp"

namespace store_test {
namespace {

namespace fallback = quorvel::fallback;

class ChangingEngine final : public StubEngine {
 public:
  engine::EngineTask<core::ToolChange> build_or_change_tool(const core::AppBlueprint&, const core::CompilePatchRequest&,
                                                            const json::Value&,
                                                            std::span<const core::ConnectorDescriptor>) override {
    core::ToolChange change;
    change.title = "Renovation budget";
    core::WidgetNode grid;
    grid.id = "w_grid";
    grid.widget_type = "data.grid";
    grid.title = "Costs per room";
    grid.binding_key = "expenses";
    grid.grid = {0, 0, 12, 4};
    change.widgets.push_back(grid);
    change.notes = {"Built from your words."};
    change.state_seed = json::Value{{"expenses", json::Value::array()}};
    co_return change;
  }
};

struct WiringFixture : StoreFixture {
  void SetUp() override {
    engine = std::make_shared<ChangingEngine>();
    StoreFixture::SetUp();
  }
};

TEST_F(WiringFixture, AToolChangeIsStoredDrawnAndAnnounced) {
  const auto meta = make("reno-1");
  // A tool with no parts yet, so that the change's one part is all it has.
  write_file(meta.storage_dir / "blueprint.json",
             *core::app_blueprint_to_json_pretty(fallback::blank_canvas_blueprint("reno-1", meta.title)));
  (void)drain_events();
  core::CompilePatchRequest request;
  request.app_id = "reno-1";
  request.prompt = "a renovation budget tracker with costs per room";

  auto patched = run(factory::compile_blueprint_patch(*store, request, {}));
  ASSERT_TRUE(patched.has_value()) << core::format_core_error(patched.error());
  EXPECT_EQ(patched->blueprint.title, "Renovation budget");

  const json::Value stored = parse_file(meta.storage_dir / "blueprint.json");
  EXPECT_EQ(stored["title"], "Renovation budget");
  ASSERT_EQ(stored["widgets"].size(), 1u);
  EXPECT_EQ(stored["widgets"][0]["id"], "w_grid");
  EXPECT_TRUE(parse_file(meta.storage_dir / "data.json")["expenses"].is_array());

  // The page is the drawn tool page with the app script for this app.
  const std::string page = read_file(meta.storage_dir / "index.html");
  EXPECT_NE(page.find("Renovation budget"), std::string::npos);
  EXPECT_NE(page.find("AppAPI"), std::string::npos);
  EXPECT_NE(page.find("\"reno-1\""), std::string::npos);

  EXPECT_EQ(patched->notes, std::vector<std::string>{"Built from your words."});
  int updates = 0;
  for (const auto& event : drain_events()) updates += std::holds_alternative<core::events::BlueprintUpdated>(event);
  EXPECT_EQ(updates, 1);
}

}  // namespace
}  // namespace store_test

namespace store_test {
namespace {

TEST_F(StoreFixture, AManifestChangedByHandIsReadAnew) {
  const auto meta = make("hand-1");
  ASSERT_EQ(store->find_app("hand-1")->title, "Tool hand-1");
  // Edited in place (same file, other size), as a person with an editor might.
  std::string text = read_file(meta.storage_dir / "manifest.json");
  const auto at = text.find("Tool hand-1");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 11, "Kitchen costs");
  {
    std::ofstream out(meta.storage_dir / "manifest.json", std::ios::binary | std::ios::trunc);
    out << text;
  }
  EXPECT_EQ(store->find_app("hand-1")->title, "Kitchen costs");
  // A manifest that stops being valid makes the app invisible again.
  write_file(meta.storage_dir / "manifest.json", "{");
  EXPECT_FALSE(store->find_app("hand-1").has_value());
}

}  // namespace
}  // namespace store_test
