#pragma once
// The instance hook is a process-wide cell that keeps its first value, so
// every test installs the same recording hook with the same token.

#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/bridge/outbox.hpp"
#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/testing/data_answer.hpp"
#include "quorvel/testing/support.hpp"
#include "quorvel/testing/stand_in_engine.hpp"

namespace bridge_test {

namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace engine = quorvel::engine;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;
using quorvel::testing::data_answer;
using quorvel::testing::TempDir;

inline constexpr const char* kInstanceToken = "3f0e5c1a-9b2d-4c7e-8f10-aa55bb66cc77";

struct Recorded {
  std::mutex mutex;
  // Guarded by the mutex, which readers must hold too. Nothing here clears the list, so messages
  // from earlier tests in the process are still in it.
  std::vector<quorvel::bridge::InstanceMessage> messages;
};

inline Recorded& recorded() {
  // One object for the whole program, even when several test files include this header, made on
  // first use.
  static Recorded r;
  return r;
}

inline void install_recording_instance_hook() {
  quorvel::bridge::set_instance_hook(kInstanceToken, [](quorvel::bridge::InstanceMessage message) {
    std::lock_guard lock(recorded().mutex);
    recorded().messages.push_back(std::move(message));
  });
}

inline core::CoreError no() { return core::CoreError::inference("not here"); }

// The state update adds one expense row per input: "Vendor|amount".
struct RowEngine final : quorvel::testing::StandInEngine {
  // Atomic, so that overlapping updates still get different ids; the first row is "row-1".
  std::atomic<int> rows{0};
  engine::EngineTask<json::Value> update_app_state(std::string_view input, const json::Value& current,
                                                   const json::Value&, const core::RowPlace&) override {
    const std::string text(input);
    // Data that is not an object is replaced by an empty one instead of failing.
    json::Value next = current.is_object() ? current : json::Value::object();
    // Exactly this input fails, before the counter moves, so a refusal uses up no row id.
    if (text == "refuse") co_return std::unexpected(core::CoreError::inference("cannot fold that"));
    const std::size_t bar = text.find('|');
    json::Value row = json::Value::object();
    row["id"] = "row-" + std::to_string(++rows);
    // With no bar, find gives npos and the whole text is the vendor: "milk" makes a row without an
    // amount, "Corner Shop|12.5" one with 12.5.
    row["vendor"] = text.substr(0, bar);
    if (bar != std::string::npos) {
      // Read without the locale: the suite also runs under a German one.
      double amount = 0.0;
      const std::string digits = text.substr(bar + 1);
      // Text that does not start with a number leaves amount at 0.0, and the row still gets it.
      std::from_chars(digits.data(), digits.data() + digits.size(), amount);
      row["amount"] = amount;
    }
    next["expenses"].push_back(std::move(row));
    co_return next;
  }
  engine::EngineTask<std::string> read_picture_text(std::string_view picture) override {
    // A prefix with no picture behind it is the failing case; other input reads as one fixed line
    // in the form update_app_state splits.
    if (picture == "data:image/") co_return std::unexpected(core::CoreError::inference("Nothing in the picture could be read."));
    co_return std::string("Corner Shop|12.5");
  }
};

// A factory with one tool, "app-exp" (a list "expenses"), over temporary
// folders, and an outbox beside it.
struct World {
  TempDir dir;
  core::EventBus events = core::event_channel(256);
  // Must stay declared after events, since members are initialised in that order.
  core::EventReceiver receiver = core::subscribe_events(events);
  std::shared_ptr<factory::EphemeralFactory> tools;
  std::shared_ptr<bridge::OutboxStore> outbox;

  World() {
    auto folders = factory::open_factory_dirs(dir.path() / "cache", dir.path() / "data", 4173, false);
    EXPECT_TRUE(folders.has_value());
    tools = std::make_shared<factory::EphemeralFactory>(*folders, std::make_shared<RowEngine>(), events);
    factory::MiniAppDraft draft;
    draft.title = "Expenses";
    draft.html = "<html><head></head><body></body></html>";
    draft.data = json::Value::object({{"expenses", json::Value::array()}});
    EXPECT_TRUE(tools->create_app("app-exp", core::LifespanTier::Project, draft).has_value());
    auto store = bridge::open_outbox_at(dir.path() / "data");
    EXPECT_TRUE(store.has_value());
    outbox = *store;
  }

  // Each call gives a new bridge over the same outbox, factory and bus, so what it does shows in
  // this World.
  bridge::SyncBridge state() { return bridge::SyncBridge{"token", {}, outbox, tools, events, nullptr}; }

  std::vector<core::events::OutboxItemProcessed> processed() {
    std::vector<core::events::OutboxItemProcessed> out;
    // A wait of zero takes only what has already arrived, so work still running is missed. Events
    // read here are used up, other kinds included, and a second call returns only later ones.
    while (auto next = receiver.next_event_for(std::chrono::milliseconds(0))) {
      if (const auto* event = std::get_if<core::SystemEvent>(&*next))
        if (const auto* p = std::get_if<core::events::OutboxItemProcessed>(event)) out.push_back(*p);
    }
    return out;
  }
};

}  // namespace bridge_test
