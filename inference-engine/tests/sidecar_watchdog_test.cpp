// The idle watchdog against a real child, on a clock the test moves: it
// stops an unused server at the idle limit, never one that is in use.

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "quorvel/testing/support.hpp"
#include "sidecar_test_support.hpp"

namespace {

using namespace sidecar_test;
namespace asio = boost::asio;

constexpr std::int64_t kStart = 1'700'000'000;
// Many watchdog periods of 10 ms: a stop that was going to happen has.
constexpr auto kSeveralTicks = 150ms;

class SidecarWatchdog : public SidecarFixture {
 protected:
  std::shared_ptr<std::atomic<std::int64_t>> clock_ = std::make_shared<std::atomic<std::int64_t>>(kStart);

  std::int64_t started_pid() {
    const auto log = this->log();
    return log.starts.empty() ? 0 : log.starts.back().pid;
  }
  // Starts the server and takes its announcement off the channel.
  std::int64_t start_server(const engine::SidecarManager& manager) {
    EXPECT_TRUE(start(manager).value_or(false));
    auto event = next_state_event();
    EXPECT_TRUE(event && event->running);
    return started_pid();
  }
};

TEST_F(SidecarWatchdog, StopsTheServerAtTheIdleLimitAndOnlyOnce) {
  auto manager = make(quick_timings(clock_));
  const std::int64_t pid = start_server(manager);

  clock_->store(kStart + 299);
  std::this_thread::sleep_for(kSeveralTicks);
  EXPECT_TRUE(process_exists(pid));
  EXPECT_FALSE(next_state_event(1ms).has_value());

  clock_->store(kStart + 300);
  auto event = next_state_event();
  ASSERT_TRUE(event.has_value());
  EXPECT_FALSE(event->running);
  EXPECT_EQ(event->port, engine::current_port(manager));
  EXPECT_EQ(event->reason, "Auto-terminated llama-server after 300s inactivity (VRAM Sleep Watchdog)");
  EXPECT_FALSE(process_exists(pid));
  EXPECT_FALSE(engine::sidecar_running(manager));

  // Later checks find it idle again but have nothing to stop.
  clock_->store(kStart + 900);
  EXPECT_FALSE(next_state_event(kSeveralTicks).has_value());

  // The next start brings up a new server, with the same key file.
  const std::int64_t second = start_server(manager);
  EXPECT_NE(second, pid);
  EXPECT_EQ(log().starts.back().args.at(7), manager.api_key_file().string());
}

TEST_F(SidecarWatchdog, NoServerMeansNoEvent) {
  auto manager = make(quick_timings(clock_));
  clock_->store(kStart + 10'000);
  EXPECT_FALSE(next_state_event(kSeveralTicks).has_value());
  EXPECT_TRUE(log().starts.empty());
}

TEST_F(SidecarWatchdog, NeverStopsAServerWhileARequestIsInFlight) {
  auto manager = make(quick_timings(clock_));
  const std::int64_t pid = start_server(manager);

  {
    auto request = manager.begin_request();
    // A single answer that takes far longer than the idle limit.
    clock_->store(kStart + 5'000);
    std::this_thread::sleep_for(kSeveralTicks);
    EXPECT_TRUE(process_exists(pid));
    EXPECT_FALSE(next_state_event(1ms).has_value());
  }
  // The request's end counts as use: the idle time starts again from there.
  std::this_thread::sleep_for(kSeveralTicks);
  EXPECT_TRUE(process_exists(pid));
  EXPECT_EQ(engine::idle_seconds(manager), 0u);

  clock_->store(kStart + 5'300);
  auto event = next_state_event();
  ASSERT_TRUE(event.has_value());
  EXPECT_FALSE(event->running);
  EXPECT_FALSE(process_exists(pid));
}

TEST_F(SidecarWatchdog, AStartLongerThanTheIdleLimitKeepsItsServer) {
  // The clock passes the limit while the health wait runs, so the watchdog
  // decides to stop before it can take the child lock; once it has the
  // lock, the fresh start counts as use.
  script(R"({"loading_ms":300})");
  auto manager = make(quick_timings(clock_));
  auto call = asio::co_spawn(core::runtime(), engine::start_sidecar(manager), asio::use_future);
  ASSERT_TRUE(eventually([&] { return started_pid() != 0; }));
  clock_->store(kStart + 1'000);
  auto answer = call.get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(*answer);
  auto event = next_state_event();
  ASSERT_TRUE(event && event->running);

  std::this_thread::sleep_for(kSeveralTicks);
  EXPECT_TRUE(process_exists(started_pid()));
  EXPECT_TRUE(engine::sidecar_running(manager));
  EXPECT_FALSE(next_state_event(1ms).has_value());
}

TEST_F(SidecarWatchdog, AServerReadsAsRunningWhileTheWatchdogChecksIt) {
  // Each check holds the child lock for a moment; a status read that meets
  // it says what was last known, not "not running".
  auto timings = quick_timings(clock_);
  timings.watchdog_period = 1ms;
  auto manager = make(timings);
  start_server(manager);
  std::size_t not_running = 0;
  for (int i = 0; i < 50'000; ++i) not_running += engine::sidecar_running(manager) ? 0 : 1;
  EXPECT_EQ(not_running, 0u);
}

TEST_F(SidecarWatchdog, UsesTheGivenPeriodAndLimit) {
  auto timings = quick_timings(clock_);
  timings.idle_limit_secs = 5;
  auto manager = make(timings);
  const std::int64_t pid = start_server(manager);
  clock_->store(kStart + 4);
  std::this_thread::sleep_for(kSeveralTicks);
  EXPECT_TRUE(process_exists(pid));
  clock_->store(kStart + 5);
  EXPECT_TRUE(next_state_event().has_value());
  EXPECT_FALSE(process_exists(pid));
}

}  // namespace
