#pragma once
// How many connections the server holds at once, and what the accept loop
// tells tests when it pauses.

#include <atomic>
#include <cstddef>
#include <string_view>

#include "quorvel/bridge/peer_book.hpp"
#include "quorvel/bridge/server.hpp"

namespace quorvel::bridge::detail {

// The connections being served now.
std::atomic<std::size_t>& open_connections();

// A connection's place among those served; taken by the accept loop, given
// back when the connection's task ends.
struct ConnectionRelease {
  ConnectionRelease() = default;
  ConnectionRelease(const ConnectionRelease&) = delete;
  ConnectionRelease& operator=(const ConnectionRelease&) = delete;
  ~ConnectionRelease() { open_connections().fetch_sub(1, std::memory_order_acq_rel); }
};

// The places each kind of caller has under these limits.
PeerShares peer_shares(const ServerLimits& limits);

// Tells the test hook, when there is one, that accepting paused and why.
void accept_paused(std::string_view reason);

}  // namespace quorvel::bridge::detail
