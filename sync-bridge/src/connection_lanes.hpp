#pragma once
// The connections' own event loops, one thread each. On the shared
// runtime every request hands its connection from thread to thread through
// one queue, and at a steady stream of requests that hand-over (a lock and a
// wake-up each time) costs more than the request itself; a connection kept
// on one loop is read, answered and read again on the same thread. Route
// work that waits for the runtime still runs there and comes back.

#include <boost/asio/io_context.hpp>

namespace quorvel::bridge::detail {

// The loop the next accepted connection is served on, in turn. The lanes
// start at first use and stop when the runtime does.
boost::asio::io_context& next_connection_lane();

}  // namespace quorvel::bridge::detail
