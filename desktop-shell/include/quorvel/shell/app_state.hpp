#pragma once
// The application state: one per app process, built once at start-up and
// then borrowed by every command for the length of its call. Commands never
// replace any of its parts.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "quorvel/bridge/sync_bridge.hpp"
#include "quorvel/connectors/registry.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/engine/engine_service.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/media/media_tools.hpp"
#include "quorvel/runtime/executor.hpp"

namespace quorvel::shell {

// Members in the order the application holds them.
struct AppState {
  bridge::SyncBridge bridge;
  // Shares its one permit with the bridge's copy.
  media::MediaTools media;
  core::EventBus events;
  std::shared_ptr<engine::CompositeInferenceEngine> engine;
  std::shared_ptr<connectors::SharedConnectorRegistry> connectors;
  // Shares the engine, the registry and the event sender above.
  std::shared_ptr<runtime::ProgramExecutor> programs;
  std::shared_ptr<factory::EphemeralFactory> factory;
};

struct AppStateOptions {
  // The folders the factory opens (flash_apps under the cache folder,
  // project_apps and archives under the data folder); none: the default
  // places of the data folders.
  std::optional<std::filesystem::path> cache_folder;
  std::optional<std::filesystem::path> data_folder;
  std::uint16_t bridge_port = 0;
  // Whether the example tools go into an empty store; none: as the
  // environment says (factory::example_tools_enabled).
  std::optional<bool> install_examples;
  engine::EngineOptions engine_options;
  // The engine the factory works with; null: the application's engine.
  // Tests hand in a stand-in here.
  std::shared_ptr<engine::EngineService> factory_engine;
};

// Builds the state in the start-up order: the event channel (capacity 256),
// the engine, the bridge port, the factory, the connector registry, the
// program executor, the media set-up, the bridge (its outbox in the data
// folder). The engine's failure is "Failed to initialize
// CompositeInferenceEngine: <error>", the factory's "Failed to initialize
// EphemeralFactory: <error>", the bridge's "Failed to initialize SyncBridge:
// <error>", with the display text of the part's error; each keeps that
// error's kind and is marked Worded (printed as core::shown_text gives it).
// The bridge does not listen yet (start_companion_server).
core::Result<std::unique_ptr<AppState>> build_app_state(AppStateOptions options = {});

// The program's end, before the runtime stops: every model request in
// flight is stopped (the server's answer cancelled, its caller answered
// with the stop) and awaited a moment, so that the end never waits for an
// answer the model is still writing; so is every tool build (one between
// two asks of the model ends there, with the stop). Then the answers the
// companion bridge is still making are awaited a moment too, so that their
// callers hear the stop rather than a closed connection. Blocks: for the
// main thread.
void stop_model_requests(AppState& state);

}  // namespace quorvel::shell
