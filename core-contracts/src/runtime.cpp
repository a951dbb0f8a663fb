#include "quorvel/core/runtime.hpp"

#include "quorvel/core/written.hpp"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

namespace quorvel::core {

namespace {

// At most this many malloc arenas (one when the process may use one core):
// each may keep the peak of one big command until the freed memory is
// handed back. Blocks of at least this size are mapped on their own.
constexpr unsigned kMostMallocArenas = 2;
constexpr std::size_t kMappedBlockBytes = 1u << 20;
// How long after the last big work the freed memory is handed back.
constexpr auto kReleaseDelay = std::chrono::seconds(1);

enum class ThreadRole { Other, Runtime, Blocking };
thread_local ThreadRole this_thread_role = ThreadRole::Other;

void name_this_thread(std::string_view prefix, std::size_t index) {
  std::string name(prefix);
  name += '-';
  name += std::to_string(index);
  name.resize(std::min<std::size_t>(name.size(), 15));  // the kernel's limit
  pthread_setname_np(pthread_self(), name.c_str());
}

void report_escaped_exception(const char* what) {
  std::string line = "quorvel runtime: a task let an exception escape: ";
  line += what;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

struct Runtime {
  Runtime(unsigned runtime_threads, unsigned blocking_threads)
      : io(static_cast<int>(runtime_threads)), keep_running(asio::make_work_guard(io)), pool(blocking_threads) {
    // The pool's threads are its own; the first task each of them takes names
    // it and marks its role. Every such task waits until all are taken, so
    // each thread gets exactly one, before it can take anything else. Start-up
    // waits for that too: a shut-down while some were still waiting would
    // leave them waiting for ever.
    auto all_named = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(blocking_threads));
    for (unsigned i = 0; i < blocking_threads; ++i) {
      asio::post(pool, [all_named, i] {
        this_thread_role = ThreadRole::Blocking;
        name_this_thread("quorvel-blk", i);
        all_named->arrive_and_wait();
      });
    }
    all_named->wait();
    for (unsigned i = 0; i < runtime_threads; ++i) {
      threads.emplace_back([this, i] {
        this_thread_role = ThreadRole::Runtime;
        name_this_thread("quorvel-rt", i);
        run_until_stopped();
      });
    }
  }

  void run_until_stopped() {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        report_escaped_exception(e.what());
      } catch (...) {
        report_escaped_exception("(not a std::exception)");
      }
    }
  }

  void stop() {
    // One stop at a time: a second waits until the first is done. The hooks
    // run outside stop_mutex, since a runtime thread that is about to be
    // joined may be adding one of its own at that moment (a part started
    // just before the end); it finds the runtime stopped and runs its hook
    // itself instead of waiting for ever.
    std::lock_guard whole(join_mutex);
    std::vector<std::function<void()>> hooks;
    {
      std::lock_guard lock(stop_mutex);
      if (stopped.exchange(true)) return;
      hooks = std::move(shutdown_hooks);
      shutdown_hooks.clear();
    }
    for (auto& hook : hooks) hook();
    keep_running.reset();
    io.stop();
    pool.stop();
    const auto self = std::this_thread::get_id();
    // exit() may be called from one of our own threads: that one cannot wait
    // for itself and simply carries on with the exit. (The pool skips itself
    // the same way: joining oneself fails at once and is ignored.)
    for (auto& thread : threads) {
      if (thread.get_id() == self) {
        thread.detach();
      } else if (thread.joinable()) {
        thread.join();
      }
    }
    pool.join();
  }

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running;
  asio::thread_pool pool;
  std::vector<std::thread> threads;
  std::mutex join_mutex;
  std::mutex stop_mutex;  // short: the stopped flag and the hooks
  std::atomic<bool> stopped{false};
  std::vector<std::function<void()>> shutdown_hooks;  // under stop_mutex
};

std::atomic<Runtime*> started_runtime{nullptr};

// The hand-back of freed memory after big work: one timer at a time, which
// fires once no big work has ended for kReleaseDelay. A burst of big
// commands (a page saving again and again) is not slowed by handing memory
// back and taking it again between them; the process gives it back once the
// burst is over.
struct FreedMemoryRelease {
  std::mutex mutex;
  bool armed = false;  // under mutex
  std::chrono::steady_clock::time_point last_asked;  // under mutex
};

FreedMemoryRelease& freed_memory_release() {
  static FreedMemoryRelease release;
  return release;
}

// glibc gives every thread that meets a busy arena an arena of its own, up
// to eight a core, and an arena keeps what was freed in it. With a tool's
// whole data parsed and written on whichever thread runs the command, each
// thread's arena ends up holding the peak of the biggest command it ever ran.
// A few arenas shared by all threads keep the freed memory in use instead.
// Big blocks (a data file's text) are mapped and unmapped on their own:
// glibc would otherwise raise the mapping threshold after the first such
// block is freed and keep the later ones in the arenas. What the person set
// with MALLOC_ARENA_MAX or GLIBC_TUNABLES stands.
void bound_malloc_arenas(unsigned cores) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const bool tuned = tunables != nullptr && std::strstr(tunables, "glibc.malloc.") != nullptr;
  if (!tuned && std::getenv("MALLOC_ARENA_MAX") == nullptr) {
    mallopt(M_ARENA_MAX, static_cast<int>(std::clamp(cores, 1u, kMostMallocArenas)));
  }
  if (!tuned && std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr) {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes));
  }
}

void stop_at_exit() {
  if (Runtime* rt = started_runtime.load()) rt->stop();
}

Runtime& the_runtime() {
  // Never destroyed: work abandoned at shut-down may still refer to the
  // context, and objects destroyed at exit may still post to it.
  static Runtime* const rt = [] {
    const unsigned cores = usable_cores();
    bound_malloc_arenas(cores);
    auto* created = new Runtime(std::max(2u, cores), std::max(4u, cores * 2));
    started_runtime.store(created);
    std::atexit(stop_at_exit);
    return created;
  }();
  return *rt;
}

void wait_to_release(Runtime& rt, std::chrono::steady_clock::duration wait) {
  auto timer = std::make_shared<asio::steady_timer>(rt.io, wait);
  timer->async_wait([timer, &rt](const boost::system::error_code& ec) {
    FreedMemoryRelease& release = freed_memory_release();
    std::unique_lock lock(release.mutex);
    if (ec) {
      release.armed = false;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto quiet_from = release.last_asked + kReleaseDelay;
    if (now < quiet_from) {
      wait_to_release(rt, quiet_from - now);
      return;
    }
    release.armed = false;
    lock.unlock();
    asio::post(rt.pool, [] { malloc_trim(0); });
  });
}

}  // namespace

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

asio::io_context& runtime() { return the_runtime().io; }

asio::thread_pool& blocking_pool() { return the_runtime().pool; }

bool on_runtime_thread() { return this_thread_role == ThreadRole::Runtime; }

bool on_blocking_thread() { return this_thread_role == ThreadRole::Blocking; }

void release_freed_memory_soon() {
  FreedMemoryRelease& release = freed_memory_release();
  Runtime& rt = the_runtime();
  std::lock_guard lock(release.mutex);
  release.last_asked = std::chrono::steady_clock::now();
  if (release.armed || rt.stopped.load()) return;
  release.armed = true;
  wait_to_release(rt, kReleaseDelay);
}

void shutdown_runtime() {
  // A reading under way on a runtime thread stops at its next line rather
  // than keep the end waiting.
  written::set_readings_stopped(true);
  if (Runtime* rt = started_runtime.load()) rt->stop();
}

void at_runtime_shutdown(std::function<void()> stop) {
  Runtime& rt = the_runtime();
  {
    std::lock_guard lock(rt.stop_mutex);
    if (!rt.stopped.load()) {
      rt.shutdown_hooks.push_back(std::move(stop));
      return;
    }
  }
  stop();
}

namespace detail {

void check_block_on_allowed() {
  if (on_runtime_thread()) {
    std::fputs("quorvel runtime: block_on called on a runtime thread; it would wait forever\n", stderr);
    std::abort();
  }
  if (the_runtime().stopped.load()) {
    std::fputs("quorvel runtime: block_on called after the runtime was shut down\n", stderr);
    std::abort();
  }
}

void BlockOnLatch::finish(std::exception_ptr error) {
  // Notified under the lock: the waiter may destroy the latch as soon as it
  // sees done_.
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
  done_ = true;
  done_changed_.notify_all();
}

void BlockOnLatch::wait() {
  std::unique_lock lock(mutex_);
  done_changed_.wait(lock, [this] { return done_; });
  if (error_) std::rethrow_exception(error_);
}

}  // namespace detail

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  bool taken = false;
  {
    std::lock_guard lock(state_mutex_);
    if (!locked_) {
      locked_ = true;
      taken = true;
    }
  }
  if (!taken) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
          auto resume = [handler = std::move(handler), home]() mutable { asio::post(home, std::move(handler)); };
          std::unique_lock lock(state_mutex_);
          if (!locked_) {
            // Freed between the first look and now.
            locked_ = true;
            lock.unlock();
            resume();
            return;
          }
          waiters_.emplace_back(std::move(resume));
        },
        asio::use_awaitable);
  }
  co_return Guard(this);
}

AsyncMutex::Guard AsyncMutex::try_lock() {
  std::lock_guard lock(state_mutex_);
  // A queued waiter implies a holder, so this never jumps the queue.
  if (locked_) return Guard();
  locked_ = true;
  return Guard(this);
}

void AsyncMutex::unlock() {
  std::move_only_function<void()> next;
  {
    std::lock_guard lock(state_mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next();
}

}  // namespace quorvel::core
