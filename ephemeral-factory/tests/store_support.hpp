#pragma once
// Test support for the app store: a factory on temporary folders, a
// stand-in engine whose state update can be held at a gate, and helpers.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/write_lock.hpp"
#include "quorvel/testing/stand_in_engine.hpp"
#include "quorvel/testing/support.hpp"

namespace store_test {

namespace fs = std::filesystem;
namespace core = quorvel::core;
namespace engine = quorvel::engine;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;
using namespace std::chrono_literals;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

template <class T>
T run(boost::asio::awaitable<T> task) {
  return core::block_on(std::move(task));
}

// The engine's state update adds {"text": <text>} to the list `entries`
// and keeps the place it was given; with a gate set, it first waits for the
// gate's lock.
class StubEngine : public quorvel::testing::StandInEngine {
 public:
  std::atomic<int> updates_started{0};
  core::AsyncMutex* gate = nullptr;

  core::RowPlace last_place() {
    std::lock_guard lock(place_mutex_);
    return last_place_;
  }

  engine::EngineTask<json::Value> update_app_state(std::string_view new_input, const json::Value& current_state,
                                                   const json::Value&, const core::RowPlace& place) override {
    json::Value next = current_state;
    const std::string text(new_input);
    {
      std::lock_guard lock(place_mutex_);
      last_place_ = place;
    }
    const int number = ++updates_started;
    if (gate != nullptr) {
      auto held = co_await gate->lock();
    }
    // Rows the engine adds have ids of their own, as the real one's do.
    next["entries"].push_back(json::Value{{"id", "entry-" + std::to_string(number)}, {"text", text}});
    co_return next;
  }

 private:
  std::mutex place_mutex_;
  core::RowPlace last_place_;
};

inline factory::MiniAppDraft draft(std::string title, json::Value data = json::Value::object()) {
  factory::MiniAppDraft d;
  d.title = std::move(title);
  d.description = "About " + d.title;
  d.html = "<!DOCTYPE html><html><body>own page</body></html>";
  d.data = std::move(data);
  d.state_schema = json::Value{{"type", "object"}};
  return d;
}

inline json::Value parse_file(const fs::path& path) {
  auto value = json::parse(read_file(path));
  EXPECT_TRUE(value.has_value()) << path << ": " << (value ? "" : value.error().message());
  return value ? *value : json::Value();
}

// What a data.json damaged by a crash or another program may hold: the
// first half of `rows` (a whole file of rows), nothing, NUL bytes, bytes
// that are not UTF-8, `rows` with garbage after it, JSON that is no tool's
// data (the rows' list alone, a text, a number), and `rows` with its list
// named a second time (the second would hide it). None reads as data.
struct DamagedBytes {
  const char* name;
  std::string bytes;
};
inline std::vector<DamagedBytes> damaged_forms_of(const std::string& rows) {
  return {{"truncated", rows.substr(0, rows.size() / 2)},
          {"empty", ""},
          {"nul bytes", std::string("{\"expenses\": [\0\0\0]}", 19)},
          {"not utf-8", "{\"vendor\": \"caf\xe9\"}"},
          {"trailing garbage", rows + " }{ garbage"},
          {"a list", rows.substr(rows.find('['), rows.rfind(']') - rows.find('[') + 1)},
          {"a text", "\"all my rows\""},
          {"a number", "12"},
          {"a key named twice", rows.substr(0, rows.rfind('}')) + R"(, "expenses": []})"}};
}
// The text of a data file with `count` rows of the list "expenses".
inline std::string rows_text(int count) {
  std::string rows = R"({"expenses": [)";
  for (int n = 0; n < count; ++n) rows += std::string(n ? ", " : "") + R"({"id": "r)" + std::to_string(n) + R"(", "amount": 1})";
  return rows + "]}";
}

// The names of the entries in a folder.
inline std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A factory on fresh folders (no example tools) with its own event channel.
struct StoreFixture : ::testing::Test {
  TempDir dir;
  std::shared_ptr<StubEngine> engine = std::make_shared<StubEngine>();
  core::EventBus bus = core::event_channel(64);
  core::EventReceiver events = core::subscribe_events(bus);
  std::unique_ptr<factory::EphemeralFactory> store;

  void SetUp() override {
    auto folders = factory::open_factory_dirs(dir / "cache", dir / "data", 4173, false);
    ASSERT_TRUE(folders.has_value()) << core::format_core_error(folders.error());
    store = std::make_unique<factory::EphemeralFactory>(std::move(*folders), engine, bus);
  }

  const factory::FactoryFolders& folders() const { return store->folders(); }

  core::MiniAppMetadata make(std::string id, core::LifespanTier tier = core::LifespanTier::Project,
                             json::Value data = json::Value::object()) {
    auto meta = store->create_app(id, tier, draft("Tool " + id, std::move(data)));
    EXPECT_TRUE(meta.has_value()) << (meta ? "" : core::format_core_error(meta.error()));
    return meta ? *meta : core::MiniAppMetadata{};
  }

  // Events published so far (waits a moment for none to be missed).
  std::vector<core::SystemEvent> drain_events() {
    std::vector<core::SystemEvent> out;
    while (auto next = events.next_event_for(20ms)) {
      if (auto* event = std::get_if<core::SystemEvent>(&*next)) out.push_back(std::move(*event));
    }
    return out;
  }
};

}  // namespace store_test
