// A test-only companion bridge for the browser tests: a store in the given
// folder with one tool ("expenses", made through the factory, so its page
// carries the app script), served by the real bridge. Prints
// "<port> <pairing token> <app id>" and serves until its standard input
// closes.
//   quorvel_e2e_bridge <folder>

#include <iostream>
#include <memory>
#include <string>

#include "quorvel/bridge/server.hpp"
#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/factory.hpp"

namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
namespace factory = quorvel::factory;
namespace json = quorvel::core::json;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: quorvel_e2e_bridge <folder>\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  core::EventBus events = core::event_channel(256);
  auto folders = factory::open_factory_dirs(root / "cache", root / "data", 0, false);
  if (!folders) return 1;
  auto tools = std::make_shared<factory::EphemeralFactory>(*folders, nullptr, events);
  factory::MiniAppDraft draft;
  draft.title = "Expenses";
  draft.html = "<!DOCTYPE html><html><head></head><body><p id=\"shown\">Expenses</p></body></html>";
  draft.data = json::Value::object({{"expenses", json::Value::array()}});
  if (!tools->create_app("expenses", core::LifespanTier::Project, draft)) return 1;
  auto made = bridge::start_companion_bridge_at(root / "data", tools, {}, events, 0);
  if (!made) return 1;
  core::block_on(bridge::start_companion_server(*made, bridge::ServerStart{}));
  std::cout << bridge::bridge_port(*made) << ' ' << made->pairing_token << " expenses" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
