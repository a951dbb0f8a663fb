#pragma once
// Test support for the chat requests and decisions: a stand-in engine side
// that points at one server, counts what the requests ask of it and collects
// the progress lines, and helpers around the stand-in model server. The
// tests of every folder that reach the model through the real engine side
// take it from here.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/engine/decide.hpp"
#include "quorvel/engine/model_access.hpp"
#include "quorvel/engine/testing/fake_server.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::engine::testing {

// Both what model requests and what decisions need of the engine, as the
// engine itself is.
class TestEngine final : public ModelAccess, public DecisionEngine {
 public:
  explicit TestEngine(ModelEndpoint endpoint)
      : endpoint_(std::move(endpoint)), bus_(core::event_channel(1024)), receiver_(core::subscribe_events(bus_)) {}

  boost::asio::awaitable<void> ensure_server(const InFlightRequest* own) override {
    ++ensure_calls;
    // Requests take their hold before they ask for the server.
    if (own != nullptr && in_flight.load() > 0) ++ensure_calls_held;
    co_return;
  }
  ModelEndpoint model_endpoint() override { return endpoint_; }
  void store_last_use(std::uint64_t unix_seconds) override {
    last_use = unix_seconds;
    ++last_use_stores;
    // What a watchdog would see while the request runs.
    if (in_flight.load() > 0) ++stores_while_in_flight;
  }
  bool thinking_mode_enabled() override { return thinking.load(); }
  std::optional<core::EventBus> events() override { return bus_; }
  AdapterCache& writer_adapter_cache() override { return cache_; }
  void start_sidecar(const InFlightRequest*) override { ++ensure_calls; }
  DecisionAdapterCache& decision_adapter_cache() override { return decision_cache_; }
  std::unique_ptr<InFlightRequest> begin_request() override {
    ++in_flight;
    return std::make_unique<Hold>(*this);
  }

  // Every progress line published since the last call.
  std::vector<core::events::WorkerProgressLog> progress() {
    std::vector<core::events::WorkerProgressLog> out;
    while (auto next = receiver_.next_event_for(std::chrono::milliseconds(0))) {
      if (const auto* event = std::get_if<core::SystemEvent>(&*next)) {
        if (const auto* line = std::get_if<core::events::WorkerProgressLog>(event)) out.push_back(*line);
      }
    }
    return out;
  }

  std::atomic<int> ensure_calls{0};
  std::atomic<int> ensure_calls_held{0};
  std::atomic<std::uint64_t> last_use{0};
  std::atomic<int> last_use_stores{0};
  std::atomic<int> stores_while_in_flight{0};
  std::atomic<int> in_flight{0};
  std::atomic<bool> thinking{false};

 private:
  struct Hold final : InFlightRequest {
    explicit Hold(TestEngine& e) : engine(e) {}
    ~Hold() override { --engine.in_flight; }
    TestEngine& engine;
  };

  ModelEndpoint endpoint_;
  core::EventBus bus_;
  core::EventReceiver receiver_;
  AdapterCache cache_;
  DecisionAdapterCache decision_cache_;
};

}  // namespace quorvel::engine::testing

// ---------------------------------------------------------------- the stand-in server

#define START_FAKE(var, options)                                                                               \
  auto var##_started = ::quorvel::engine::testing::FakeLlamaServer::start(QUORVEL_FAKE_LLAMA_SERVER, options); \
  ASSERT_TRUE(var##_started.has_value()) << var##_started.error().text();                                      \
  ::quorvel::engine::testing::FakeLlamaServer& var = *var##_started

namespace quorvel::engine::testing {

// The request limit of tests in which the stand-in stalls: well past what a
// plain answer takes on a machine running the whole suite under the
// sanitizers, and well short of the stalls those tests script (30 s; the
// stand-in is stopped at the end of each case, so a stall costs the limit).
inline constexpr std::chrono::milliseconds kStallTestLimit{2000};

inline ModelEndpoint endpoint_of(const FakeLlamaServer& server) {
  return {server.base_url(), server.api_key()};
}

// The requests the server logged for one route ("POST /v1/chat/completions").
inline std::vector<LoggedRequest> requests_to(const FakeLlamaServer& server, std::string_view method,
                                              std::string_view path) {
  std::vector<LoggedRequest> out;
  for (LoggedRequest& r : server.requests())
    if (r.method == method && r.path == path) out.push_back(std::move(r));
  return out;
}

inline std::vector<LoggedRequest> chat_requests(const FakeLlamaServer& server) {
  return requests_to(server, "POST", "/v1/chat/completions");
}

// The chat requests once the server has logged `count` of them, or what it
// logged within two seconds: the stand-in server is another process and may
// log a request whose answer it is still stalling a little after the client
// has given up on it.
inline std::vector<LoggedRequest> chat_requests_when(const FakeLlamaServer& server, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::vector<LoggedRequest> requests = chat_requests(server);
    if (requests.size() >= count || std::chrono::steady_clock::now() > deadline) return requests;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

inline core::json::Value body_of(const LoggedRequest& request) {
  auto value = core::json::parse(request.body);
  EXPECT_TRUE(value.has_value()) << request.body;
  return value ? *value : core::json::Value();
}

// A script with one route's answers: `answers` is the JSON text of one answer
// entry or of an array of them.
inline std::string script_for(std::string_view route, std::string_view answers) {
  return "{\"routes\":{\"" + std::string(route) + "\":" + std::string(answers) + "}}";
}

// The same for a server whose model runs with `chat_template` ("catalogue",
// its own, or "chatml", a plain ChatML one).
inline std::string script_for(std::string_view chat_template, std::string_view route, std::string_view answers) {
  return "{\"template\":\"" + std::string(chat_template) + "\",\"routes\":{\"" + std::string(route) +
         "\":" + std::string(answers) + "}}";
}

}  // namespace quorvel::engine::testing
