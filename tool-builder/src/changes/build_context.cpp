// Where a build's progress goes, and its waits that a stop ends.

#include "quorvel/builder/changes/build_context.hpp"

#include <algorithm>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvel::builder {

namespace {

// How often a pause looks at the stop.
constexpr auto kStopLook = std::chrono::milliseconds(20);

}  // namespace

boost::asio::awaitable<bool> BuildContext::pause(std::chrono::milliseconds span) const {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + span;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (!stopped()) {
    const auto now = Clock::now();
    if (now >= until) co_return true;
    timer.expires_after(std::min<Clock::duration>(until - now, kStopLook));
    auto wait_task = timer.async_wait(boost::asio::use_awaitable);
    co_await std::move(wait_task);
  }
  co_return false;
}

void BuildContext::report(std::string_view app_id, std::uint32_t done, std::uint32_t total,
                          std::string_view label) const {
  if (progress) progress(app_id, done, total, label);
}

}  // namespace quorvel::builder
