#include "quorvel/bridge/sync_bridge.hpp"

#include <atomic>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <spdlog/spdlog.h>

#include "quorvel/bridge/outbox_processing.hpp"
#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"

namespace quorvel::bridge {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Binds a listener and closes it again: whether the port is free now.
bool can_bind(const asio::ip::address& address, std::uint16_t port) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(address.is_v4() ? tcp::v4() : tcp::v6(), ec);
  if (ec) return false;
  acceptor.bind(tcp::endpoint(address, port), ec);
  if (ec) return false;
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  return !ec;
}

template <class T>
struct HookCell {
  std::atomic<const T*> value{nullptr};

  void set(T hook) {
    auto* fresh = new T(std::move(hook));
    const T* expected = nullptr;
    // The first value stays for the whole run; it is never freed, so a
    // reader can hold it without a lock.
    if (!value.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
  }
  const T* get() const { return value.load(std::memory_order_acquire); }
};

HookCell<AssetHook>& asset_cell() {
  static HookCell<AssetHook> cell;
  return cell;
}
HookCell<PartPageHook>& part_page_cell() {
  static HookCell<PartPageHook> cell;
  return cell;
}
HookCell<ServiceHook>& service_cell() {
  static HookCell<ServiceHook> cell;
  return cell;
}
HookCell<std::pair<std::string, InstanceHook>>& instance_cell() {
  static HookCell<std::pair<std::string, InstanceHook>> cell;
  return cell;
}

}  // namespace

core::Result<std::uint16_t> pick_ephemeral_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(tcp::v4(), ec);
  if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
  if (ec) return std::unexpected(core::CoreError::sync("Failed to allocate ephemeral port via 127.0.0.1:0: " + ec.message()));
  const tcp::endpoint local = acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(core::CoreError::sync("Failed to read ephemeral local_addr: " + ec.message()));
  return local.port();
}

std::optional<std::uint16_t> read_bridge_port_file(const std::filesystem::path& folder) {
  std::ifstream in(folder / kBridgePortFileName, std::ios::binary);
  if (!in) return std::nullopt;
  // A port file is a few digits; anything long is not one.
  std::string text(64, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (!in.eof()) return std::nullopt;
  std::string_view digits = core::unicode::trim(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

void write_bridge_port_file(const std::filesystem::path& folder, std::uint16_t port) {
  // Others read the port from it (the run script, a second start); the
  // bridge serves on without it, and says so. It tells of this run only, and
  // is written when the port is chosen and again when it is bound: once,
  // unless the bound port is another.
  core::AtomicWriteOptions options;
  options.durable = false;
  if (auto written = core::write_file_atomic_if_changed(folder / kBridgePortFileName, std::to_string(port), options);
      !written) {
    static const std::shared_ptr<spdlog::logger> log = spdlog::default_logger()->clone("sync_bridge::port");
    log->warn("{} could not be written: {}", kBridgePortFileName, core::format_core_error(written.error()));
  }
}

std::uint16_t choose_bridge_port(const std::optional<std::filesystem::path>& shell_state_folder) {
  if (shell_state_folder) {
    if (auto kept = read_bridge_port_file(*shell_state_folder); kept && *kept >= 1024) {
      if (can_bind(asio::ip::address_v4::any(), *kept)) return *kept;
    }
  }
  auto fresh = pick_ephemeral_port();
  if (!fresh) return 0;
  if (*fresh != 0 && shell_state_folder) write_bridge_port_file(*shell_state_folder, *fresh);
  return *fresh;
}

core::Result<SyncBridge> start_companion_bridge(std::shared_ptr<factory::EphemeralFactory> factory,
                                                media::MediaTools media, core::EventBus events, std::uint16_t port) {
  return start_companion_bridge_at(core::app_data_dir(), std::move(factory), std::move(media), std::move(events),
                                   port);
}

core::Result<SyncBridge> start_companion_bridge_at(const std::filesystem::path& outbox_folder,
                                                   std::shared_ptr<factory::EphemeralFactory> factory,
                                                   media::MediaTools media, core::EventBus events,
                                                   std::uint16_t port) {
  auto outbox = open_outbox_at(outbox_folder);
  if (!outbox) return std::unexpected(std::move(outbox.error()));
  std::string token = core::new_uuid_v4();
  core::AtomicWriteOptions secret;
  secret.mode = 0600;
  // A new token every run: it need not outlast the run on the disk.
  secret.durable = false;
  if (auto kept = core::write_file_atomic(outbox_folder / kPairingTokenFileName, token, secret); !kept)
    return std::unexpected(std::move(kept.error()));
  if (port == 0) {
    auto picked = pick_ephemeral_port();
    if (!picked) return std::unexpected(std::move(picked.error()));
    port = *picked;
  }
  SyncBridge bridge{std::move(token), std::move(media), std::move(*outbox), std::move(factory), std::move(events),
                    std::make_shared<std::atomic<std::uint16_t>>(port)};
  // Nothing flushes before the bridge exists, so no item is being worked on.
  auto recovered = recover_interrupted_outbox(bridge);
  // Damage found only when its rows are read is kept aside as damage found
  // at the opening is: the program starts with a new outbox.
  if (!recovered && outbox_file_damaged(*bridge.outbox)) {
    auto fresh = replace_damaged_outbox(std::move(bridge.outbox), outbox_folder, recovered.error().text());
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    bridge.outbox = std::move(*fresh);
    recovered = recover_interrupted_outbox(bridge);
  }
  if (!recovered) return std::unexpected(std::move(recovered.error()));
  return bridge;
}

std::uint16_t bridge_port(const SyncBridge& bridge) { return bridge.port ? bridge.port->load() : 0; }

std::optional<std::string> bridge_server_failure(const SyncBridge& bridge) {
  return bridge.server ? bridge.server->failure() : std::nullopt;
}

void set_asset_hook(AssetHook hook) { asset_cell().set(std::move(hook)); }
void set_part_page_hook(PartPageHook hook) { part_page_cell().set(std::move(hook)); }
void set_service_hook(ServiceHook hook) { service_cell().set(std::move(hook)); }
void set_instance_hook(std::string instance_token, InstanceHook hook) {
  instance_cell().set(std::make_pair(std::move(instance_token), std::move(hook)));
}
const AssetHook* asset_hook() { return asset_cell().get(); }
const PartPageHook* part_page_hook() { return part_page_cell().get(); }
const ServiceHook* service_hook() { return service_cell().get(); }
const std::pair<std::string, InstanceHook>* instance_hook() { return instance_cell().get(); }

}  // namespace quorvel::bridge
