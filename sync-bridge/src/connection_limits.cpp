// The limits the server keeps to: how many connections it serves at once
// and how long a caller may take, as shipped and as tests set them.

#include "connection_limits.hpp"

#include <algorithm>
#include <functional>
#include <mutex>

#include <sys/resource.h>

namespace quorvel::bridge {

namespace {

constexpr std::size_t kMostConnections = 256;
constexpr std::size_t kFewestConnections = 16;

// The shipped limits: the connection caps (one for this computer, one for
// other devices) leave half of the process's descriptors to its files,
// databases and children.
ServerLimits shipped_limits() {
  ServerLimits limits;
  struct ::rlimit files {};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const auto quarter = static_cast<std::size_t>(files.rlim_cur / 4);
    limits.max_connections = std::clamp(quarter, kFewestConnections, kMostConnections);
  }
  return limits;
}

struct LimitsState {
  std::mutex mutex;
  ServerLimits limits = shipped_limits();
  std::function<void(std::string_view)> on_accept_pause;
};

LimitsState& limits_state() {
  static LimitsState state;
  return state;
}

}  // namespace

namespace detail {

std::atomic<std::size_t>& open_connections() {
  static std::atomic<std::size_t> count{0};
  return count;
}

PeerShares peer_shares(const ServerLimits& limits) {
  PeerShares shares;
  shares.connections = limits.max_connections;
  shares.per_paired_address = limits.connections_per_paired_address;
  shares.per_unpaired_address = limits.connections_per_unpaired_address;
  return shares;
}

void accept_paused(std::string_view reason) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(limits_state().mutex);
    hook = limits_state().on_accept_pause;
  }
  if (hook) hook(reason);
}

}  // namespace detail

ServerLimits server_limits() {
  std::lock_guard lock(limits_state().mutex);
  return limits_state().limits;
}

void set_server_limits_for_test(ServerLimits limits) {
  std::lock_guard lock(limits_state().mutex);
  limits_state().limits = limits;
}

void set_accept_pause_hook_for_test(std::function<void(std::string_view reason)> hook) {
  std::lock_guard lock(limits_state().mutex);
  limits_state().on_accept_pause = std::move(hook);
}

std::size_t open_bridge_connections() {
  return detail::open_connections().load(std::memory_order_acquire);
}

}  // namespace quorvel::bridge
