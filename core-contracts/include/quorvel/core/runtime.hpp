#pragma once
// The shared asynchronous runtime: one multi-threaded io_context for the whole
// process, a separate pool for blocking work, an async mutex for locks held
// across co_await, and block_on to drive a coroutine from plain code.
//
// Include this only where coroutines are written or started; headers that just
// pass handles around should not need it.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvel::core {

namespace asio = boost::asio;

// The cores this process may run on (its CPU affinity), at least one.
unsigned usable_cores();

// The shared runtime, started at first use with one thread a usable core (at
// least two), named "quorvel-rt-N". Its threads must never block for long:
// hand such work to spawn_blocking. Starting it also bounds the process's
// malloc arenas (see runtime.cpp), unless MALLOC_ARENA_MAX or GLIBC_TUNABLES
// says otherwise.
asio::io_context& runtime();
// The pool for blocking work (files, child waits, HTTP, key derivation),
// started with the runtime: max(4, 2 x usable cores) threads named
// "quorvel-blk-N".
asio::thread_pool& blocking_pool();

// Whether the calling thread is one of the runtime's (or the blocking pool's)
// threads.
bool on_runtime_thread();
bool on_blocking_thread();

// After work on big data (a tool's whole data read or written): once no such
// work has ended for a second, hands the memory freed since back to the
// system (malloc_trim on the blocking pool), so that the arenas do not keep
// the peak of the biggest command.
void release_freed_memory_soon();

// Stops both pools and joins their threads; queued work is abandoned, not run.
// Idempotent, and also done by an exit handler, so calling it is only needed
// where the program must be quiet before other static objects go away (main()
// calls it before returning). A blocking task that is running is waited for.
void shutdown_runtime();
// Has `stop` run once when the runtime shuts down (shutdown_runtime or the
// exit handler), before the runtime's own threads stop: event loops a module
// runs beside the runtime stop with it. Run at once when it is down already.
void at_runtime_shutdown(std::function<void()> stop);

namespace detail {

// Aborts with a message when block_on is called from a runtime thread (it
// would wait for work that needs the very thread it blocks) or after
// shutdown_runtime (nothing would ever run).
void check_block_on_allowed();

// Where block_on waits for its coroutine.
class BlockOnLatch {
public:
  void finish(std::exception_ptr error);
  // Waits for finish() and rethrows what it carried.
  void wait();

private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::exception_ptr error_;
};

template <class T>
asio::awaitable<void> store_result(asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

}  // namespace detail

// Runs `f` on the blocking pool and resumes the awaiting coroutine on its own
// executor with f's result; an exception thrown by `f` is rethrown by the
// co_await. The result needs to be movable, not default-constructible.
template <class F>
asio::awaitable<std::invoke_result_t<F>> spawn_blocking(F f) {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_reference_v<R>, "spawn_blocking: return a value, not a reference");
  if constexpr (std::is_void_v<R>) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [](auto handler, F work) {
          auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
          asio::post(blocking_pool(), [handler = std::move(handler), work = std::move(work), home]() mutable {
            std::exception_ptr error;
            try {
              std::move(work)();
            } catch (...) {
              error = std::current_exception();
            }
            asio::dispatch(home, [handler = std::move(handler), error]() mutable { std::move(handler)(error); });
          });
        },
        asio::use_awaitable, std::move(f));
  } else {
    std::optional<R> result = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                            void(std::exception_ptr, std::optional<R>)>(
        [](auto handler, F work) {
          auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
          asio::post(blocking_pool(), [handler = std::move(handler), work = std::move(work), home]() mutable {
            std::exception_ptr error;
            std::optional<R> value;
            try {
              value.emplace(std::move(work)());
            } catch (...) {
              error = std::current_exception();
            }
            asio::dispatch(home, [handler = std::move(handler), error, value = std::move(value)]() mutable {
              std::move(handler)(error, std::move(value));
            });
          });
        },
        asio::use_awaitable, std::move(f));
    co_return std::move(*result);
  }
}

// Runs `task` on the shared runtime and waits for it; answers its result or
// rethrows its exception. For start-up and tests; never from a runtime thread.
template <class T>
T block_on(asio::awaitable<T> task) {
  detail::check_block_on_allowed();
  detail::BlockOnLatch latch;
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(runtime(), std::move(task), [&latch](std::exception_ptr error) { latch.finish(error); });
    latch.wait();
  } else {
    std::optional<T> result;
    asio::co_spawn(runtime(), detail::store_result(std::move(task), result),
                   [&latch](std::exception_ptr error) { latch.finish(error); });
    latch.wait();
    return std::move(*result);
  }
}

// A mutex for coroutines: waiting for it suspends the coroutine instead of
// blocking the thread, so it may be held across co_await. Waiters get it in
// the order they asked, each resumed on its own executor. The mutex must
// outlive every guard and every waiting lock().
class AsyncMutex {
public:
  // Owns the lock until destroyed, moved from, or unlock() is called.
  class Guard {
  public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    bool owns_lock() const { return mutex_ != nullptr; }
    void unlock() {
      if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
    }

  private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Suspends until the mutex is free, then answers a guard holding it. Not
  // cancellable.
  asio::awaitable<Guard> lock();
  // Takes the mutex only when it is free right now (no holder, nobody
  // queued); never waits. An empty guard when it is taken.
  Guard try_lock();

private:
  void unlock();

  std::mutex state_mutex_;
  bool locked_ = false;
  // Each waiter resumes its coroutine; ownership has already passed to it.
  std::deque<std::move_only_function<void()>> waiters_;
};

}  // namespace quorvel::core
