/*
 * Lends running Node worker processes to threads that need a file read, and turns the JSON answers
 * into readings. nolk_extract and nolk_read_entry build a request, read_with_retry borrows a
 * worker, sends the request and gives the worker back, and to_reading converts the result. The
 * mutex guards the idle list, the counts and the limits; starting a worker and waiting for its
 * answer happen outside it, so a slow read does not block other callers. A request whose worker
 * stops is tried once more on a separate process.
 */
#include "quorvel/ingest/pool.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::ingest {

namespace json = core::json;
namespace fs = std::filesystem;

namespace {

std::atomic<NolkPool*>& pool_override() {
  static std::atomic<NolkPool*> pool{nullptr};
  return pool;
}

NolkResult to_reading(std::expected<json::Value, NolkError> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  auto reading = reading_from_value(*value);
  // A result of the wrong shape is reported as a stopped worker, but it is found after
  // read_with_retry has returned, so it causes no second attempt.
  if (!reading) return std::unexpected(NolkError::worker_stopped("its reading did not parse: " + reading.error().message()));
  return std::move(*reading);
}

}  // namespace

// A quarter of the threads, held between 1 and 3: 2 threads give 0, raised to 1; 8 give 2; 16 give
// 4, lowered to 3.
unsigned max_workers_for(unsigned hardware_threads) {
  if (hardware_threads == 0) return 1;
  return std::min(std::max(hardware_threads / 4, 1U), 3U);
}

NolkPool::NolkPool(core::Result<NolkPaths> paths, NolkPoolLimits limits) : paths_(std::move(paths)), limits_(limits) {
  limits_.max_workers = std::max(limits_.max_workers, 1U);
}

NolkPoolLimits NolkPool::limits() const {
  std::lock_guard lock(mutex_);
  return limits_;
}

void NolkPool::change_limits(NolkPoolLimits limits) {
  std::lock_guard lock(mutex_);
  // The worker cap is fixed at construction; a caller's value for it is ignored.
  limits.max_workers = limits_.max_workers;
  limits_ = limits;
}

NolkPool::Counts NolkPool::counts() const {
  std::lock_guard lock(mutex_);
  return {live_, static_cast<unsigned>(idle_.size()), waiting_};
}

std::expected<NolkWorker, NolkError> NolkPool::take_worker(const NolkPoolLimits& limits) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + limits.pool_wait;
  for (;;) {
    if (!idle_.empty()) {
      NolkWorker worker = std::move(idle_.back());
      idle_.pop_back();
      return worker;
    }
    if (live_ < limits_.max_workers) {
      // The slot is claimed before the lock is released, so that two threads cannot both take the
      // last one while a process starts.
      ++live_;
      lock.unlock();
      auto started = spawn_nolk_worker(paths_->node, paths_->script, limits.heap_mb);
      if (!started) {
        lock.lock();
        --live_;
        lock.unlock();
        returned_.notify_one();
      }
      return started;
    }
    ++waiting_;
    const bool free =
        returned_.wait_until(lock, deadline, [this] { return !idle_.empty() || live_ < limits_.max_workers; });
    --waiting_;
    // Every worker stayed busy for a long while: this read gives up rather
    // than wait on them for ever.
    if (!free) return std::unexpected(NolkError::timed_out());
  }
}

void NolkPool::give_back(NolkWorker worker, bool healthy) {
  {
    std::lock_guard lock(mutex_);
    if (healthy) {
      idle_.push_back(std::move(worker));
    } else {
      // live_ counts lent and starting workers as well as idle ones, so a healthy return leaves it
      // alone.
      --live_;
    }
  }
  if (!healthy) end_nolk_worker(std::move(worker));
  returned_.notify_one();
}

std::expected<json::Value, NolkError> NolkPool::read_with_retry(const json::Value& request) {
  if (!paths_) return std::unexpected(NolkError::unavailable(paths_.error().message()));
  const NolkPoolLimits limits = this->limits();
  auto worker = take_worker(limits);
  if (!worker) return std::unexpected(std::move(worker.error()));
  auto outcome = nolk_worker_call(*worker, request, limits.call_limit, limits.exit_wait);
  // A reader failure is an answer from a working process, so the worker is kept. A timeout is
  // neither healthy nor died: the worker is ended, as it may still be busy with the old request,
  // and the caller gets the timeout without a retry.
  const bool healthy = outcome.has_value() || outcome.error().kind == NolkError::Kind::ReaderFailed;
  const bool died = !outcome && outcome.error().kind == NolkError::Kind::WorkerStopped;
  give_back(std::move(*worker), healthy);
  if (!died) return outcome;

  nolk_worker_log().warn("a Nolk worker died on a file; retrying once with a larger heap");
  // The fresh worker stands outside the pool and lives for this one request.
  auto fresh = spawn_nolk_worker(paths_->node, paths_->script, limits.retry_heap_mb);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  auto second = nolk_worker_call(*fresh, request, limits.call_limit, limits.exit_wait);
  end_nolk_worker(std::move(*fresh));
  return second;
}

NolkPool& nolk_pool() {
  if (NolkPool* chosen = pool_override().load(std::memory_order_acquire)) return *chosen;
  // Built at the first call that finds no override. A failed script lookup is kept too, and then
  // makes each read report Unavailable.
  static NolkPool pool = [] {
    auto paths = find_nolk_script();
    NolkPoolLimits limits;
    limits.max_workers = max_workers_for(core::usable_cores());
    return NolkPool(std::move(paths), limits);
  }();
  return pool;
}

// The pool is not owned and must outlive its use; null brings back the built-in one.
void use_nolk_pool(NolkPool* pool) {
  pool_override().store(pool, std::memory_order_release);
}

json::Value reader_options(std::size_t max_chars, std::size_t table_rows) {
  json::Value opts = json::Value::object();
  opts["tableRows"] = static_cast<std::uint64_t>(table_rows);
  // 0 sends no maxChars at all, while tableRows is sent even when it is 0.
  if (max_chars != 0) opts["maxChars"] = static_cast<std::uint64_t>(max_chars);
  return opts;
}

std::string absolute_path_text(const fs::path& path) {
  if (path.empty()) return core::unicode::lossy_utf8(path.native());
  std::error_code ec;
  // The worker runs in the script's folder, where a relative path would name another file.
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return core::unicode::lossy_utf8(path.native());
  return core::unicode::lossy_utf8(absolute.lexically_normal().native());
}

std::expected<json::Value, NolkError> nolk_read_with_retry(NolkPool& pool, const json::Value& request) {
  return pool.read_with_retry(request);
}

NolkResult nolk_extract(NolkPool& pool, const fs::path& file, std::string_view name, std::size_t max_chars,
                        std::size_t table_rows) {
  json::Value request = json::Value::object();
  request["op"] = "extract";
  request["path"] = absolute_path_text(file);
  request["name"] = core::unicode::lossy_utf8(name);
  request["opts"] = reader_options(max_chars, table_rows);
  return to_reading(nolk_read_with_retry(pool, request));
}

NolkResult nolk_read_entry(NolkPool& pool, std::string_view address, std::size_t max_chars, std::size_t table_rows) {
  json::Value request = json::Value::object();
  request["op"] = "entry";
  request["address"] = core::unicode::lossy_utf8(address);
  request["opts"] = reader_options(max_chars, table_rows);
  return to_reading(nolk_read_with_retry(pool, request));
}

}  // namespace quorvel::ingest
