#pragma once
// The mini-app factory: the one object through which the application
// reaches tools and mini apps on disk.
//
// Every app lives in a folder of its own (under flash_apps for the Flash
// lifespan, under project_apps for the others) with manifest.json, data.json,
// blueprint.json and index.html. Every file is written atomically (temporary
// file beside it, then rename), and the writers of one app (data saves,
// appended records, blueprint saves, changes) are serialised per app, so no
// write is half done and none is lost.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/engine_service.hpp"

namespace quorvel::factory {

template <class T>
using FactoryTask = boost::asio::awaitable<core::Result<T>>;

// What a new app is made from (the engine's mini-app answer and the example
// pages give it).
using MiniAppDraft = engine::SynthesizedMiniApp;

// The factory's folder set; fields in order.
struct FactoryFolders {
  std::filesystem::path flash_apps;    // <cache folder>/flash_apps
  std::filesystem::path project_apps;  // <data folder>/project_apps
  std::filesystem::path archives;      // <data folder>/archives
  // The companion bridge's port as last set, shared with whoever holds the
  // folder set.
  std::shared_ptr<std::atomic<std::uint16_t>> bridge_port;
};

// Opens (creates) the three folders under the given cache and data folders
// and runs the example-tool step; a Storage error with the system's text
// when a folder cannot be made.
core::Result<FactoryFolders> open_factory_dirs(const std::filesystem::path& cache_folder,
                                               const std::filesystem::path& data_folder, std::uint16_t bridge_port,
                                               bool install_examples);
// The same at the default places (core::cache_dir, core::app_data_dir) with
// example_tools_enabled().
core::Result<FactoryFolders> open_default_factory_dirs(std::uint16_t bridge_port);
// QUORVEL_EXAMPLE_TOOLS exactly "on": true; exactly "off": false; otherwise
// whether QUORVEL_DATA_DIR is set and not empty.
bool example_tools_enabled();

class EphemeralFactory {
 public:
  EphemeralFactory(FactoryFolders folders, std::shared_ptr<engine::EngineService> engine, core::EventBus events);
  EphemeralFactory(const EphemeralFactory&) = delete;
  EphemeralFactory& operator=(const EphemeralFactory&) = delete;

  const FactoryFolders& folders() const { return folders_; }
  const std::shared_ptr<engine::EngineService>& engine() const { return engine_; }
  const core::EventBus& events() const { return events_; }

  // One atomic exchange; answers the port that was there before.
  std::uint16_t set_bridge_port(std::uint16_t port);
  std::uint16_t bridge_port() const;
  // Replaces the pending notes (the latest tool change's notes for the user).
  void replace_pending_notes(std::vector<std::string> notes);
  // Takes the whole list, leaving it empty.
  std::vector<std::string> take_pending_notes();

  // The writers' lock of one app: every operation that writes an app's files
  // holds it from its read to its last write (across an engine call too).
  std::shared_ptr<core::AsyncMutex> app_write_lock(std::string_view app_id);

 private:
  FactoryFolders folders_;
  std::shared_ptr<engine::EngineService> engine_;
  core::EventBus events_;
  std::mutex notes_mutex_;
  std::vector<std::string> pending_notes_;
  std::mutex locks_mutex_;
  std::vector<std::pair<std::string, std::weak_ptr<core::AsyncMutex>>> app_locks_;
};

// Opens the default folders with `bridge_port` and makes the factory.
core::Result<std::shared_ptr<EphemeralFactory>> new_ephemeral_factory(std::uint16_t bridge_port,
                                                                      std::shared_ptr<engine::EngineService> engine,
                                                                      core::EventBus events);

}  // namespace quorvel::factory
