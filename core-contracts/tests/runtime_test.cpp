#include "quorvel/core/runtime.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <gtest/gtest.h>

namespace core = quorvel::core;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

struct Where {
  std::string name;
  bool runtime = false;
  bool blocking = false;
  std::thread::id id;
};

Where here() {
  return {thread_name(), core::on_runtime_thread(), core::on_blocking_thread(), std::this_thread::get_id()};
}

asio::awaitable<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

// Waits, without a runtime thread to spare, until `count` reaches `target`.
bool spin_until(const std::atomic<int>& count, int target) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (count.load() < target) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

TEST(Runtime, ThreadsCarryNamesAndRoles) {
  EXPECT_FALSE(core::on_runtime_thread());
  EXPECT_FALSE(core::on_blocking_thread());

  struct Trace {
    Where before, inside, after;
  };
  const Trace trace = core::block_on([]() -> asio::awaitable<Trace> {
    Trace t;
    t.before = here();
    t.inside = co_await core::spawn_blocking([] { return here(); });
    t.after = here();
    co_return t;
  }());

  EXPECT_TRUE(trace.before.runtime);
  EXPECT_FALSE(trace.before.blocking);
  EXPECT_EQ(trace.before.name.rfind("quorvel-rt-", 0), 0u) << trace.before.name;

  EXPECT_TRUE(trace.inside.blocking);
  EXPECT_FALSE(trace.inside.runtime);
  EXPECT_EQ(trace.inside.name.rfind("quorvel-blk-", 0), 0u) << trace.inside.name;

  EXPECT_TRUE(trace.after.runtime);
}

TEST(Runtime, RunsTasksInParallel) {
  // Two tasks that each hold their thread until the other has started: only
  // a runtime with at least two threads finishes them.
  std::atomic<int> started{0};
  std::atomic<int> met{0};
  std::latch done(2);
  for (int i = 0; i < 2; ++i) {
    asio::post(core::runtime(), [&] {
      started.fetch_add(1);
      if (spin_until(started, 2)) met.fetch_add(1);
      done.count_down();
    });
  }
  done.wait();
  EXPECT_EQ(met.load(), 2);
}

TEST(SpawnBlocking, ResumesOnTheAwaitersOwnExecutor) {
  // A coroutine on a private context that this thread runs: the blocking
  // work runs elsewhere, the coroutine comes back here, and the context does
  // not run out of work while it waits.
  asio::io_context io;
  Where worker;
  Where resumed;
  bool finished = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        worker = co_await core::spawn_blocking([] {
          std::this_thread::sleep_for(20ms);
          return here();
        });
        resumed = here();
        finished = true;
      },
      asio::detached);
  io.run();

  ASSERT_TRUE(finished);
  EXPECT_TRUE(worker.blocking);
  EXPECT_NE(worker.id, std::this_thread::get_id());
  EXPECT_EQ(resumed.id, std::this_thread::get_id());
}

namespace {

struct NoDefault {
  explicit NoDefault(int v) : value(v) {}
  int value;
};

}  // namespace

TEST(SpawnBlocking, ReturnsValuesAndRethrowsExceptions) {
  EXPECT_EQ(core::block_on(core::spawn_blocking([] { return 42; })), 42);

  auto owned = core::block_on(core::spawn_blocking([] { return std::make_unique<std::string>("moved"); }));
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(*owned, "moved");

  EXPECT_EQ(core::block_on(core::spawn_blocking([] { return NoDefault(7); })).value, 7);

  std::atomic<bool> ran{false};
  core::block_on(core::spawn_blocking([&] { ran = true; }));
  EXPECT_TRUE(ran.load());

  // Thrown by the work, caught by the awaiting coroutine as the same type.
  const std::string caught = core::block_on([]() -> asio::awaitable<std::string> {
    try {
      co_await core::spawn_blocking([]() -> int { throw std::invalid_argument("bad count"); });
    } catch (const std::invalid_argument& e) {
      co_return e.what();
    }
    co_return "nothing thrown";
  }());
  EXPECT_EQ(caught, "bad count");

  EXPECT_THROW(core::block_on(core::spawn_blocking([] { throw std::runtime_error("void work failed"); })),
               std::runtime_error);
}

TEST(BlockOn, RethrowsTheCoroutinesException) {
  auto failing = []() -> asio::awaitable<int> {
    co_await yield();
    throw std::out_of_range("late");
  };
  try {
    core::block_on(failing());
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "late");
  }
}

TEST(AsyncMutex, ExcludesAcrossAwaits) {
  core::AsyncMutex mutex;
  std::atomic<bool> inside{false};
  std::atomic<int> overlaps{0};
  int counter = 0;  // guarded by `mutex` only
  constexpr int tasks = 8;
  constexpr int rounds = 50;

  std::latch done(tasks);
  std::atomic<int> failures{0};
  for (int t = 0; t < tasks; ++t) {
    asio::co_spawn(
        core::runtime(),
        [&]() -> asio::awaitable<void> {
          asio::steady_timer timer(co_await asio::this_coro::executor);
          for (int r = 0; r < rounds; ++r) {
            auto guard = co_await mutex.lock();
            if (inside.exchange(true)) overlaps.fetch_add(1);
            const int seen = counter;
            co_await yield();
            timer.expires_after(std::chrono::microseconds(r % 3 * 50));
            co_await timer.async_wait(asio::use_awaitable);
            counter = seen + 1;
            inside = false;
          }
        },
        [&](std::exception_ptr error) {
          if (error) failures.fetch_add(1);
          done.count_down();
        });
  }
  done.wait();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, tasks * rounds);
}

TEST(AsyncMutex, HandsOverInTheOrderAsked) {
  // One thread, so the order in which the waiters ask is the order in which
  // they were started.
  asio::io_context io;
  core::AsyncMutex mutex;
  std::vector<int> order;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        for (int i = 0; i < 5; ++i) {
          asio::co_spawn(
              io,
              [&, i]() -> asio::awaitable<void> {
                auto mine = co_await mutex.lock();
                order.push_back(i);
                co_await yield();
              },
              asio::detached);
        }
        for (int i = 0; i < 10; ++i) co_await yield();
        EXPECT_TRUE(order.empty());
        guard.unlock();
        EXPECT_FALSE(guard.owns_lock());
      },
      asio::detached);
  io.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(AsyncMutex, TryLockNeverWaitsAndNeverJumpsTheQueue) {
  asio::io_context io;
  core::AsyncMutex mutex;
  std::vector<std::string> seen;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto held = mutex.try_lock();
        EXPECT_TRUE(held.owns_lock());
        EXPECT_FALSE(mutex.try_lock().owns_lock());
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
              auto mine = co_await mutex.lock();
              seen.push_back("waiter");
              co_await yield();
              // Still held by the waiter: try_lock must fail.
              EXPECT_FALSE(mutex.try_lock().owns_lock());
            },
            asio::detached);
        co_await yield();
        held.unlock();
        // The lock passed straight to the queued waiter, not to try_lock.
        EXPECT_FALSE(mutex.try_lock().owns_lock());
        for (int i = 0; i < 5; ++i) co_await yield();
        auto again = mutex.try_lock();
        EXPECT_TRUE(again.owns_lock());
        seen.push_back("free again");
      },
      asio::detached);
  io.run();
  EXPECT_EQ(seen, (std::vector<std::string>{"waiter", "free again"}));
}

TEST(RuntimeDeathTest, BlockOnFromARuntimeThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(core::block_on([]() -> asio::awaitable<void> {
    core::block_on(yield());
    co_return;
  }()),
               "block_on called on a runtime thread");
}

TEST(RuntimeDeathTest, ExitWithWorkInFlightIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A coroutine parked on a long timer, a blocking job still running: exit
  // stops the pools, waits for the job and leaves without a crash.
  EXPECT_EXIT(
      {
        asio::co_spawn(
            core::runtime(),
            []() -> asio::awaitable<void> {
              asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
              co_await timer.async_wait(asio::use_awaitable);
            },
            asio::detached);
        std::atomic<int> started{0};
        asio::post(core::blocking_pool(), [&started] {
          started = 1;
          std::this_thread::sleep_for(50ms);
        });
        spin_until(started, 1);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(RuntimeDeathTest, ExitFromARuntimeThreadIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        asio::post(core::runtime(), [] { std::exit(4); });
        std::this_thread::sleep_for(1h);
      },
      ::testing::ExitedWithCode(4), "");
}

// A process allowed one core gets the smallest pools, however many cores the
// machine has: two runtime threads and four blocking ones.
TEST(RuntimeDeathTest, PoolsAreSizedFromTheCoresTheProcessMayUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto threads_now = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  };
  EXPECT_EXIT(
      {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) std::exit(98);
        int first = 0;
        while (!CPU_ISSET(first, &allowed)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::exit(99);
        const std::size_t before = threads_now();
        (void)core::runtime();
        std::exit(static_cast<int>(core::usable_cores() * 100 + (threads_now() - before)));
      },
      ::testing::ExitedWithCode(106), "");
}

TEST(RuntimeDeathTest, ShutdownRunsTheShutdownHooksWhileTheRuntimeStillRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A hook sees the runtime still running (it stops its own loops first);
  // one registered after the shut-down runs at once; each runs once.
  EXPECT_EXIT(
      {
        std::atomic<int> runs{0};
        core::at_runtime_shutdown([&runs] {
          if (!core::runtime().stopped()) ++runs;
        });
        core::shutdown_runtime();
        core::shutdown_runtime();
        core::at_runtime_shutdown([&runs] { runs += 10; });
        std::exit(runs.load());
      },
      ::testing::ExitedWithCode(11), "");
}

TEST(RuntimeDeathTest, AHookAddedByARuntimeThreadWhileTheRuntimeStopsRunsAndTheStopEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A part that starts on a runtime thread just as the program ends (the
  // bridge's lanes, made on its first accept) adds its hook while the stop
  // waits for that very thread: the hook runs there at once, and the stop
  // goes on to its end.
  EXPECT_EXIT(
      {
        // A stop that waits for ever ends the child with SIGALRM instead.
        ::alarm(30);
        std::atomic<int> state{0};  // 1: the task runs, 2: the stop began
        std::atomic<int> runs{0};
        asio::post(core::runtime(), [&] {
          state = 1;
          spin_until(state, 2);
          core::at_runtime_shutdown([&runs] { runs += 10; });
        });
        spin_until(state, 1);
        core::at_runtime_shutdown([&] {
          ++runs;
          state = 2;
        });
        core::shutdown_runtime();
        std::exit(runs.load());
      },
      ::testing::ExitedWithCode(11), "");
}
