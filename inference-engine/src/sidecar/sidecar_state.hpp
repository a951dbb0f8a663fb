#pragma once
// The state every handle of one sidecar manager shares.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/sidecar.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::engine::detail {

struct SidecarState {
  SidecarState(std::string key, SidecarModelPaths model_paths, std::filesystem::path binary,
               std::filesystem::path key_dir, std::filesystem::path key_path, core::EventBus bus, SidecarTimings waits,
               std::uint16_t first_port);
  SidecarState(const SidecarState&) = delete;
  SidecarState& operator=(const SidecarState&) = delete;
  // Kills a child that still runs, then removes the key folder.
  ~SidecarState();

  const std::string server_key;
  const SidecarModelPaths models;
  const std::filesystem::path server_binary;
  const std::filesystem::path key_folder;
  const std::filesystem::path key_file;
  const core::EventBus events;
  const SidecarTimings timings;

  // Starts and stops hold it; `child` is touched only under it.
  core::AsyncMutex child_lock;
  std::optional<platform::ChildProcess> child;

  // Written only with child_lock held, read from anywhere.
  mutable std::shared_mutex port_lock;
  std::uint16_t port = 0;
  // Every port the cell has held this run, so that an address the front end
  // read before a restart is still known as the managed server's own.
  std::vector<std::uint16_t> held_ports;

  std::atomic<std::uint64_t> last_use{0};
  std::atomic<bool> external_server{false};
  std::atomic<bool> projector_loaded{false};
  std::atomic<std::uint64_t> in_flight{0};

  // The clock (or the test's), seconds since 1970, negative before.
  std::int64_t unix_now() const;
  void stamp();
  // Seconds since the last use as seen now; none when the clock reads
  // earlier than 1970.
  std::optional<std::uint64_t> idle_now() const;

  std::uint16_t read_port() const;
  void write_port(std::uint16_t value);
  bool held_port(std::uint16_t value) const;
};

// Whether something exists at `path` (a dangling link does not count).
bool anything_at(const std::filesystem::path& path);
// The primary model path, empty when the callable is missing.
std::filesystem::path primary_model_of(const SidecarModelPaths& models);
std::filesystem::path projector_of(const SidecarModelPaths& models);
std::vector<std::filesystem::path> adapters_of(const SidecarModelPaths& models);
// Whether `program` can be started: an absolute path at which something exists.
bool runnable_program(const std::filesystem::path& program);

enum class PathText { Exact, Lossy };
// llama_server_args, with the paths either as their own bytes (what the child
// gets) or as UTF-8 text (what the status shows).
std::vector<std::string> build_server_args(const std::filesystem::path& model, const std::filesystem::path& projector,
                                           std::uint16_t port, const std::filesystem::path& api_key_file,
                                           std::span<const std::filesystem::path> adapter_paths, PathText form);

// Writes `key` into a 0600 file in a fresh 0700 folder under the user's
// runtime folder (XDG_RUNTIME_DIR, else the temporary folder). Answers the
// folder and the file.
core::Result<std::pair<std::filesystem::path, std::filesystem::path>> write_key_file(const std::string& key);

// Makes sure the key file still holds the key before a spawn, writing it
// again when it is gone, as long as its folder is ours alone (made again,
// 0700, when it is gone too). False when that cannot be done.
bool ensure_key_file(const std::filesystem::path& folder, const std::filesystem::path& file, const std::string& key);

// The watchdog: checks at once, then every timings.watchdog_period, until
// the state is gone.
SidecarTask<void> idle_watchdog(std::weak_ptr<SidecarState> weak);

}  // namespace quorvel::engine::detail
