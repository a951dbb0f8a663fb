#pragma once
// The tool builder's model access over the real engine side, that side
// pointing at a stand-in model server: for the tests that follow a builder
// step's requests onto the wire.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/builder_access.hpp"
#include "quorvel/engine/testing/fake_server.hpp"
#include "quorvel/engine/testing/test_engine.hpp"

namespace quorvel::engine::testing {

// The stand-in behind the real engine side, reached through the builder's
// model access.
struct Served {
  explicit Served(FakeLlamaServer s)
      : server(std::move(s)),
        engine_side(endpoint_of(server)),
        access(model_access_over(engine_side, engine_side)) {}
  FakeLlamaServer server;
  TestEngine engine_side;
  std::unique_ptr<builder::ModelAccess> access;

  std::vector<core::json::Value> chat_bodies() const {
    std::vector<core::json::Value> out;
    for (const auto& request : chat_requests(server)) out.push_back(body_of(request));
    return out;
  }
  std::vector<std::string> adapter_prompts() const {
    std::vector<std::string> out;
    for (const auto& request : requests_to(server, "POST", "/completion"))
      out.push_back(body_of(request)["prompt"].get<std::string>());
    return out;
  }
};

inline std::unique_ptr<Served> serve(const std::string& script) {
  auto started = FakeLlamaServer::start(QUORVEL_FAKE_LLAMA_SERVER, {.script = script});
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().text());
  if (!started) return nullptr;
  return std::make_unique<Served>(std::move(*started));
}

}  // namespace quorvel::engine::testing
