#pragma once
// The completion token of the bridge's own awaited operations.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvel::bridge::detail {

// Awaits an operation and gives its error code with its result instead of
// throwing, so that a closed or broken connection is an ordinary answer.
inline constexpr auto kAwait = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace quorvel::bridge::detail
