#pragma once
// The companion bridge's state, how its port is chosen and kept, and the
// hooks through which the desktop shell lends it what only the shell can do.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "quorvel/bridge/outbox.hpp"
#include "quorvel/bridge/peer_book.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/media/media_tools.hpp"

namespace quorvel::factory {
class EphemeralFactory;
}

namespace quorvel::bridge {

inline constexpr std::string_view kBridgePortFileName = "bridge_port.txt";
// This run's pairing token, readable by the person running the program only,
// so that their own scripts and browser can use the local API.
inline constexpr std::string_view kPairingTokenFileName = "pairing_token.txt";

// What became of the server's start: none while it has not failed; the
// text of why it could not listen once it has.
class ServerStatus {
 public:
  void set_failure(std::string text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
  }
  std::optional<std::string> failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
};

// A plain record, copied wherever the bridge works: copies share the outbox,
// the factory, the event channel, the port cell, the server's status and
// its book of connections and paired addresses.
struct SyncBridge {
  std::string pairing_token;
  media::MediaTools media;
  std::shared_ptr<OutboxStore> outbox;
  std::shared_ptr<factory::EphemeralFactory> factory;
  core::EventBus events;
  std::shared_ptr<std::atomic<std::uint16_t>> port;
  std::shared_ptr<ServerStatus> server = std::make_shared<ServerStatus>();
  std::shared_ptr<PeerBook> peers = std::make_shared<PeerBook>();
};

// A free port on 127.0.0.1, or Sync "Failed to allocate ephemeral port via
// 127.0.0.1:0: ..." / "Failed to read ephemeral local_addr: ...".
core::Result<std::uint16_t> pick_ephemeral_port();
// The port kept in bridge_port.txt: decimal digits, one leading "+" allowed,
// white space around them ignored; none for anything else.
std::optional<std::uint16_t> read_bridge_port_file(const std::filesystem::path& folder);
// Writes the port as bare digits; a failure is ignored.
void write_bridge_port_file(const std::filesystem::path& folder, std::uint16_t port);
// The port at start-up: the kept one when it is 1024 or more and 0.0.0.0
// can bind it now; else a fresh one, which is kept; 0 when none can be had.
std::uint16_t choose_bridge_port(const std::optional<std::filesystem::path>& shell_state_folder);

// Opens the outbox (in app_data_dir), makes this run's pairing token (and
// keeps it in pairing_token.txt beside the outbox, mode 0600) and picks a
// port when `port` is 0.
core::Result<SyncBridge> start_companion_bridge(std::shared_ptr<factory::EphemeralFactory> factory,
                                                media::MediaTools media, core::EventBus events, std::uint16_t port);
// The same with the outbox in a given folder.
core::Result<SyncBridge> start_companion_bridge_at(const std::filesystem::path& outbox_folder,
                                                   std::shared_ptr<factory::EphemeralFactory> factory,
                                                   media::MediaTools media, core::EventBus events,
                                                   std::uint16_t port);
std::uint16_t bridge_port(const SyncBridge& bridge);
// Why the server could not listen, once start_companion_server has given up;
// none while it listens or has not started.
std::optional<std::string> bridge_server_failure(const SyncBridge& bridge);

// ---- hooks (each cell is set at most once; a later value is dropped)

struct Asset {
  std::string bytes;
  std::string mime_type;
};
using AssetHook = std::function<std::optional<Asset>(std::string_view path)>;
using PartPageHook = std::function<std::optional<std::string>(std::string_view part_id)>;
// The answer of a tool service request, or the error that stopped it: the
// bridge shows it as core::shown_text words it.
using ServiceAnswer = core::Result<core::json::Value>;
using ServiceHook = std::function<boost::asio::awaitable<ServiceAnswer>(std::string what, core::json::Value body)>;

struct InstanceMessage {
  enum class Kind { Ping, ShowMain, ViewerAlive, ViewerClosed };
  Kind kind = Kind::Ping;
  std::string viewer;
  std::string app_id;
};
using InstanceHook = std::function<void(InstanceMessage)>;

void set_asset_hook(AssetHook hook);
void set_part_page_hook(PartPageHook hook);
void set_service_hook(ServiceHook hook);
void set_instance_hook(std::string instance_token, InstanceHook hook);
// What a route finds in the cells: null when the cell is still empty.
const AssetHook* asset_hook();
const PartPageHook* part_page_hook();
const ServiceHook* service_hook();
const std::pair<std::string, InstanceHook>* instance_hook();

}  // namespace quorvel::bridge
