// Items left "processing" when the program ended: queued again at the next
// start unless their addition had landed, so that nothing is lost and
// nothing is added twice, also when a real process is killed at each step
// of a flush.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bridge_test_support.hpp"
#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/core/runtime.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace factory = quorvel::factory;
namespace json = core::json;
using bridge_test::RowEngine;
using quorvel::testing::TempDir;

std::map<std::string, bridge::OutboxItem> by_id(bridge::OutboxStore& store) {
  std::map<std::string, bridge::OutboxItem> out;
  auto items = bridge::outbox_list(store);
  EXPECT_TRUE(items.has_value());
  if (items)
    for (auto& item : *items) out[item.id] = item;
  return out;
}

TEST(OutboxRecovery, ProcessingItemsAreCompletedOnlyWithTheirOwnRows) {
  bridge_test::World world;
  auto untouched = bridge::outbox_insert(*world.outbox, "app-exp", "text_note", "A|1").value();
  auto overtaken = bridge::outbox_insert(*world.outbox, "app-exp", "text_note", "B|2").value();
  auto landed = bridge::outbox_insert(*world.outbox, "app-exp", "text_note", "C|3").value();
  auto done = bridge::outbox_insert(*world.outbox, "app-exp", "text_note", "D|4").value();
  for (const auto* item : {&untouched, &overtaken, &landed})
    ASSERT_TRUE(bridge::outbox_claim(*world.outbox, item->id).value());
  ASSERT_TRUE(bridge::outbox_set_status(*world.outbox, done.id, "completed", std::string("Added D.")));
  // landed's addition wrote its row (the program ended before its mark);
  // after overtaken was taken up, the tool changed by other hands only: a
  // page's save and another note's row. None of that is overtaken's.
  ASSERT_TRUE(core::block_on(world.tools->append_app_record("app-exp", "C|3", std::string(bridge::kOutboxSource),
                                                            {"outbox:" + landed.id, ""})));
  auto page = world.tools->load_data("app-exp").value();
  page["note"] = "typed on the page";
  ASSERT_TRUE(core::block_on(world.tools->save_data("app-exp", page, "test")));
  ASSERT_TRUE(core::block_on(world.tools->append_app_record("app-exp", "E|5", std::string(bridge::kOutboxSource),
                                                            {"outbox-other", ""})));

  ASSERT_TRUE(bridge::recover_interrupted_outbox(world.state()));
  auto items = by_id(*world.outbox);
  EXPECT_EQ(items[untouched.id].status, "queued");
  EXPECT_EQ(items[untouched.id].extracted_summary, std::nullopt);
  EXPECT_EQ(items[overtaken.id].status, "queued");
  EXPECT_EQ(items[landed.id].status, "completed");
  // The reply names the row it added, as if the mark had not been lost.
  EXPECT_EQ(items[landed.id].extracted_summary, "Added C, $3.00.");
  EXPECT_EQ(items[done.id].status, "completed");
  EXPECT_EQ(items[done.id].extracted_summary, "Added D.");
  EXPECT_TRUE(bridge::outbox_interrupted(*world.outbox).value().empty());

  // The requeued items are processed by the next flush, once each.
  auto listed = core::block_on(bridge::flush_outbox(world.state()));
  ASSERT_TRUE(listed.has_value());
  auto data = world.tools->load_data("app-exp").value();
  std::vector<std::string> vendors;
  for (const auto& row : data["expenses"]) vendors.push_back(row["vendor"].get<std::string>());
  std::sort(vendors.begin(), vendors.end());
  EXPECT_EQ(vendors, (std::vector<std::string>{"A", "B", "C", "E"}));
}

// ---- a real process killed during a flush

constexpr const char* kDirVariable = "QUORVEL_TEST_OUTBOX_KILL_DIR";
constexpr const char* kStepVariable = "QUORVEL_TEST_OUTBOX_KILL_AT";

std::shared_ptr<factory::EphemeralFactory> open_tools(const std::filesystem::path& root, core::EventBus events) {
  auto folders = factory::open_factory_dirs(root / "cache", root / "data", 4173, false);
  EXPECT_TRUE(folders.has_value());
  return std::make_shared<factory::EphemeralFactory>(*folders, std::make_shared<RowEngine>(), events);
}

// Run only as the child of KilledDuringAFlush: starts the bridge over the
// parent's folders (which recovers what an earlier child left) and flushes,
// killing itself at the n-th time the flush reaches the named step.
TEST(OutboxKillChild, Flush) {
  const char* root = std::getenv(kDirVariable);
  const char* at = std::getenv(kStepVariable);
  if (root == nullptr || at == nullptr) GTEST_SKIP() << "run by KilledDuringAFlush";
  const std::string spec = at;
  const std::string step_name = spec.substr(0, spec.find(':'));
  const int nth = std::stoi(spec.substr(spec.find(':') + 1));
  static int seen = 0;
  bridge::set_flush_step_hook_for_test([step_name, nth](std::string_view step, const bridge::OutboxItem&) {
    if (step == step_name && ++seen == nth) ::kill(::getpid(), SIGKILL);
  });
  core::EventBus events = core::event_channel(256);
  auto bridge = bridge::start_companion_bridge_at(std::filesystem::path(root) / "data", open_tools(root, events), {},
                                                  events, 4173);
  ASSERT_TRUE(bridge.has_value());
  (void)core::block_on(bridge::flush_outbox(*bridge));
  std::_Exit(3);  // the step was not reached
}

int run_child(const std::filesystem::path& root, const std::string& kill_at) {
  return quorvel::testing::run_test_in_child("OutboxKillChild.Flush",
                                             {{kDirVariable, root.string()}, {kStepVariable, kill_at}});
}

TEST(OutboxRecovery, KilledDuringAFlush) {
  TempDir dir;
  constexpr int kItems = 6;
  {
    core::EventBus events = core::event_channel(256);
    auto tools = open_tools(dir.path(), events);
    factory::MiniAppDraft draft;
    draft.title = "Expenses";
    draft.html = "<html><body></body></html>";
    draft.data = json::Value::object({{"expenses", json::Value::array()}});
    ASSERT_TRUE(tools->create_app("app-exp", core::LifespanTier::Project, draft).has_value());
    auto store = bridge::open_outbox_at(dir.path() / "data").value();
    for (int i = 0; i < kItems; ++i)
      ASSERT_TRUE(bridge::outbox_insert(*store, "app-exp", "text_note", "Shop " + std::to_string(i) + "|1"));
  }
  // Each child dies at another step: before extraction, with the addition
  // begun but not written, and with the data written but the item not
  // marked; each new start recovers what the last one left.
  for (const char* kill_at : {"claimed:1", "adding:1", "added:1", "added:2", "adding:2"})
    EXPECT_EQ(run_child(dir.path(), kill_at), SIGKILL) << kill_at;

  core::EventBus events = core::event_channel(256);
  auto tools = open_tools(dir.path(), events);
  auto bridge = bridge::start_companion_bridge_at(dir.path() / "data", tools, {}, events, 4173);
  ASSERT_TRUE(bridge.has_value());
  auto listed = core::block_on(bridge::flush_outbox(*bridge));
  ASSERT_TRUE(listed.has_value());
  for (const auto& item : *listed) EXPECT_EQ(item.status, "completed") << item.id;

  std::map<std::string, int> added;
  const json::Value data = tools->load_data("app-exp").value();
  for (const auto& row : data["expenses"]) ++added[row["vendor"].get<std::string>()];
  EXPECT_EQ(added.size(), static_cast<std::size_t>(kItems));
  for (const auto& [vendor, count] : added) EXPECT_EQ(count, 1) << vendor;
}

}  // namespace
