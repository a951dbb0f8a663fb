// Asio before the event header on purpose: the header's forward declarations
// must agree with Asio's own in either order.

// With the sanitizers, g++ 12 takes Asio's aligned coroutine-frame allocation
// and its matching release for a mismatched pair once co_spawn is inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace core = quorvel::core;
namespace asio = boost::asio;
using core::EventsClosed;
using core::EventsLagged;
using core::NextEvent;
using namespace std::chrono_literals;

namespace {

core::SystemEvent completed(std::uint64_t n) { return core::events::ProgramCompleted{"p" + std::to_string(n)}; }

// The program id of a ProgramCompleted answer, or a description of what came.
std::string program_of(const NextEvent& next) {
  if (const auto* event = std::get_if<core::SystemEvent>(&next)) {
    if (const auto* done = std::get_if<core::events::ProgramCompleted>(event)) return done->program_id;
    return "(another event)";
  }
  if (const auto* lag = std::get_if<EventsLagged>(&next)) return "(lagged " + std::to_string(lag->missed) + ")";
  return "(closed)";
}

std::string next_program(core::EventReceiver& rx) {
  auto next = rx.next_event_for(5s);
  return next ? program_of(*next) : "(timed out)";
}

bool nothing_pending(core::EventReceiver& rx) { return !rx.next_event_for(0s).has_value(); }

}  // namespace

TEST(EventChannel, EventsBeforeASubscriptionAreNeverSeen) {
  auto bus = core::event_channel(256);
  core::publish_event(bus, completed(0));  // no receiver at all
  {
    auto early = core::subscribe_events(bus);
    core::publish_event(bus, completed(1));  // only `early` gets this one
  }
  auto rx = core::subscribe_events(bus);
  EXPECT_TRUE(nothing_pending(rx));
  core::publish_event(bus, completed(2));
  EXPECT_EQ(next_program(rx), "p2");
  EXPECT_TRUE(nothing_pending(rx));
}

TEST(EventChannel, ReaderThatFallsBehindLearnsHowManyItMissed) {
  struct Case {
    std::size_t capacity;
    std::uint64_t read_first;  // published and read before the burst
    std::uint64_t burst;       // published while the reader reads nothing
    std::uint64_t missed;      // 0: no lag notice
  };
  const Case cases[] = {
      {256, 0, 300, 44},   // the application's channel
      {256, 200, 300, 44}, // the ring has wrapped before the burst
      {256, 0, 256, 0},    // exactly full loses nothing
      {256, 0, 257, 1},
      {1, 0, 3, 2},
      {0, 0, 3, 2},        // taken as 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << ", read first " << c.read_first << ", burst "
                                      << c.burst);
    auto bus = core::event_channel(c.capacity);
    auto rx = core::subscribe_events(bus);
    std::uint64_t n = 0;
    for (; n < c.read_first; ++n) core::publish_event(bus, completed(n));
    for (std::uint64_t i = 0; i < c.read_first; ++i) ASSERT_EQ(next_program(rx), "p" + std::to_string(i));
    for (std::uint64_t i = 0; i < c.burst; ++i, ++n) core::publish_event(bus, completed(n));

    if (c.missed > 0) {
      auto next = rx.next_event_for(0s);
      ASSERT_TRUE(next.has_value());
      EXPECT_EQ(std::get<EventsLagged>(*next), EventsLagged{c.missed});
    }
    for (std::uint64_t i = c.read_first + c.missed; i < n; ++i) ASSERT_EQ(next_program(rx), "p" + std::to_string(i));
    EXPECT_TRUE(nothing_pending(rx));
  }
}

TEST(EventChannel, EveryReceiverGetsEveryEvent) {
  auto bus = core::event_channel(16);
  auto a = core::subscribe_events(bus);
  auto b = core::subscribe_events(bus);
  std::optional<core::EventReceiver> dropped = core::subscribe_events(bus);
  for (int i = 0; i < 5; ++i) core::publish_event(bus, completed(i));
  dropped.reset();  // with events unread: the others are not affected
  auto late = core::subscribe_events(bus);
  for (int i = 5; i < 10; ++i) core::publish_event(bus, completed(i));

  for (auto* rx : {&a, &b}) {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(next_program(*rx), "p" + std::to_string(i));
    EXPECT_TRUE(nothing_pending(*rx));
  }
  for (int i = 5; i < 10; ++i) EXPECT_EQ(next_program(late), "p" + std::to_string(i));
  EXPECT_TRUE(nothing_pending(late));
}

TEST(EventChannel, ClosesOnceTheLastBusIsGoneAndEverythingIsRead) {
  std::optional<core::EventBus> bus = core::event_channel(2);
  std::optional<core::EventBus> copy = *bus;
  auto rx = core::subscribe_events(*bus);
  auto lagging = core::subscribe_events(*bus);

  core::publish_event(*bus, completed(1));
  bus.reset();
  EXPECT_TRUE(rx.next_event_for(0s).has_value());  // still open while a copy lives
  EXPECT_TRUE(nothing_pending(rx));
  core::publish_event(*copy, completed(2));
  core::publish_event(*copy, completed(3));
  copy.reset();

  EXPECT_EQ(next_program(rx), "p2");
  EXPECT_EQ(next_program(rx), "p3");
  EXPECT_EQ(next_program(rx), "(closed)");
  EXPECT_EQ(program_of(rx.next_event()), "(closed)");  // and stays closed

  EXPECT_EQ(next_program(lagging), "(lagged 1)");
  EXPECT_EQ(next_program(lagging), "p2");
  EXPECT_EQ(next_program(lagging), "p3");
  EXPECT_EQ(next_program(lagging), "(closed)");
}

TEST(EventChannel, BlockedReaderIsWokenFromAnotherThread) {
  std::optional<core::EventBus> bus = core::event_channel(4);
  auto rx = core::subscribe_events(*bus);
  std::vector<std::string> seen;
  std::thread reader([&] {
    seen.push_back(program_of(rx.next_event()));
    seen.push_back(program_of(rx.next_event()));
  });
  std::this_thread::sleep_for(20ms);
  core::publish_event(*bus, completed(1));
  std::this_thread::sleep_for(20ms);
  bus.reset();
  reader.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"p1", "(closed)"}));
}

TEST(EventChannel, MovedHandlesKeepTheirPlace) {
  auto bus = core::event_channel(4);
  auto rx = core::subscribe_events(bus);
  core::publish_event(bus, completed(1));
  core::publish_event(bus, completed(2));
  EXPECT_EQ(next_program(rx), "p1");

  auto moved_rx = std::move(rx);
  EXPECT_EQ(next_program(moved_rx), "p2");
  EXPECT_EQ(program_of(rx.next_event()), "(closed)");  // NOLINT(bugprone-use-after-move)

  auto moved_bus = std::move(bus);
  core::publish_event(bus, completed(3));  // NOLINT(bugprone-use-after-move): publishes nothing
  core::publish_event(moved_bus, completed(4));
  EXPECT_EQ(next_program(moved_rx), "p4");
}

TEST(EventChannel, ConcurrentPublishersKeepTheirOwnOrder) {
  constexpr int publishers = 4;
  constexpr std::uint32_t per_publisher = 3000;
  constexpr std::uint64_t total = publishers * per_publisher;
  // Large enough to hold everything, and the application's size, where a
  // reader racing the publishers may lag but must never see one thread's
  // events out of order.
  for (std::size_t capacity : {std::size_t{total}, std::size_t{256}}) {
    SCOPED_TRACE(::testing::Message() << "capacity " << capacity);
    auto bus = core::event_channel(capacity);
    auto rx = core::subscribe_events(bus);

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < publishers; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (std::uint32_t i = 0; i < per_publisher; ++i) {
          core::publish_event(bus, core::events::BuildProgress{"t" + std::to_string(t), i, per_publisher, "step"});
        }
      });
    }

    std::vector<std::int64_t> last(publishers, -1);
    std::uint64_t received = 0;
    std::uint64_t missed = 0;
    int disorder = 0;
    go = true;
    while (received + missed < total) {
      auto next = rx.next_event_for(10s);
      ASSERT_TRUE(next.has_value()) << "stalled after " << received << " events";
      if (const auto* lag = std::get_if<EventsLagged>(&*next)) {
        missed += lag->missed;
        continue;
      }
      const auto& progress = std::get<core::events::BuildProgress>(std::get<core::SystemEvent>(*next));
      auto& previous = last[static_cast<std::size_t>(progress.app_id[1] - '0')];
      if (static_cast<std::int64_t>(progress.done) <= previous) ++disorder;
      previous = progress.done;
      ++received;
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(disorder, 0);
    EXPECT_EQ(received + missed, total);
    if (capacity >= total) {
      EXPECT_EQ(missed, 0u);
    }
    EXPECT_TRUE(nothing_pending(rx));
  }
}

TEST(EventChannelAsync, WaitIsWokenByAPublishFromAnotherThread) {
  auto bus = core::event_channel(8);
  auto rx = core::subscribe_events(bus);
  std::thread publisher([&] {
    std::this_thread::sleep_for(30ms);
    core::publish_event(bus, completed(1));
  });
  const NextEvent next = core::block_on(rx.async_next_event());
  publisher.join();
  EXPECT_EQ(program_of(next), "p1");
}

TEST(EventChannelAsync, AnswersLagAndClose) {
  std::optional<core::EventBus> bus = core::event_channel(1);
  auto rx = core::subscribe_events(*bus);
  for (int i = 0; i < 3; ++i) core::publish_event(*bus, completed(i));
  EXPECT_EQ(program_of(core::block_on(rx.async_next_event())), "(lagged 2)");
  EXPECT_EQ(program_of(core::block_on(rx.async_next_event())), "p2");

  // Parked when the last bus goes away on another thread.
  std::thread closer([&] {
    std::this_thread::sleep_for(30ms);
    bus.reset();
  });
  EXPECT_EQ(program_of(core::block_on(rx.async_next_event())), "(closed)");
  closer.join();
}

TEST(EventChannelAsync, CancelledWaitLosesNoEvent) {
  using namespace asio::experimental::awaitable_operators;
  constexpr int batches = 50;
  constexpr int per_batch = 8;
  constexpr int count = batches * per_batch;
  auto bus = core::event_channel(1024);
  auto rx = core::subscribe_events(bus);

  // The reader races each wait against a short timer. The publisher sends a
  // batch at a varying moment after the reader's timer has last won, so that
  // publishes keep meeting waits that a timer is about to cancel; every event
  // must still arrive once, in order.
  std::atomic<int> timeouts{0};
  std::thread publisher([&] {
    int seen = timeouts.load();
    for (int b = 0; b < batches; ++b) {
      // Sweep the publish across the reader's timer window.
      std::this_thread::sleep_for(std::chrono::microseconds(b * 37 % 250));
      for (int i = 0; i < per_batch; ++i) {
        core::publish_event(bus, completed(static_cast<std::uint64_t>(b * per_batch + i)));
      }
      if (b + 1 == batches) break;
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (timeouts.load() == seen && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      seen = timeouts.load();
    }
  });
  auto race = [](core::EventReceiver& rx, std::atomic<int>& timeouts) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> programs;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (programs.size() < count && std::chrono::steady_clock::now() < deadline) {
      timer.expires_after(std::chrono::microseconds(20 + programs.size() % 7 * 30));
      // The operator flattens the answer: SystemEvent, lag, closed, or the timer.
      auto won = co_await (rx.async_next_event() || timer.async_wait(asio::use_awaitable));
      if (std::holds_alternative<std::monostate>(won)) {
        timeouts.fetch_add(1);
      } else if (const auto* event = std::get_if<core::SystemEvent>(&won)) {
        programs.push_back(program_of(*event));
      } else {
        programs.push_back("(not an event)");
      }
    }
    co_return programs;
  };
  // On a strand, as a session that races its reads would run.
  const auto programs = core::block_on(
      asio::co_spawn(asio::make_strand(core::runtime()), race(rx, timeouts), asio::use_awaitable));
  publisher.join();

  ASSERT_EQ(programs.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(programs[static_cast<std::size_t>(i)], "p" + std::to_string(i));
  EXPECT_GE(timeouts.load(), batches - 1);
  EXPECT_TRUE(nothing_pending(rx));
}

TEST(EventChannelAsync, CancelledWaitTakesNothing) {
  // Cancelled while parked, and cancelled after a publish woke it but before
  // it ran: either way the wait ends aborted and the event stays for the next
  // read. A private one-thread context makes the order exact.
  for (bool woken_first : {false, true}) {
    SCOPED_TRACE(woken_first ? "woken, then cancelled" : "cancelled while parked");
    auto bus = core::event_channel(4);
    auto rx = core::subscribe_events(bus);
    asio::io_context io;
    asio::cancellation_signal cancel;
    std::optional<std::string> outcome;
    asio::co_spawn(io, rx.async_next_event(),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error, NextEvent next) {
                     if (!error) {
                       outcome = program_of(next);
                       return;
                     }
                     try {
                       std::rethrow_exception(error);
                     } catch (const boost::system::system_error& e) {
                       outcome = e.code() == asio::error::operation_aborted ? "(aborted)" : e.what();
                     }
                   }));
    io.poll();
    ASSERT_FALSE(outcome.has_value());  // parked

    // From the context's own thread, as a racing operation would cancel it.
    asio::post(io, [&] {
      if (woken_first) core::publish_event(bus, completed(1));
      cancel.emit(asio::cancellation_type::terminal);
      if (!woken_first) core::publish_event(bus, completed(1));
    });
    io.restart();
    io.poll();

    EXPECT_EQ(outcome, "(aborted)");
    EXPECT_EQ(next_program(rx), "p1");
  }
}

