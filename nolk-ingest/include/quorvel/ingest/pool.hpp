#pragma once
// The pool of reader workers every document read goes through. It is set up
// at the first read (where Node and the reader are is looked up then, once
// for the process), starts workers on demand up to a small number, lends one
// worker to one request at a time, takes healthy ones back (the one given
// back last is lent first) and ends broken ones. A worker that dies on a
// file gets one more try on a fresh worker with a larger heap.
//
// Every wait has a limit: a request's answer (90 s), a free worker when all
// are busy, a worker's end after it closed its output.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/ingest/locate.hpp"
#include "quorvel/ingest/nolk_error.hpp"
#include "quorvel/ingest/reading.hpp"
#include "quorvel/ingest/worker.hpp"

namespace quorvel::ingest {

using NolkResult = std::expected<Reading, NolkError>;

struct NolkPoolLimits {
  // Pool workers: min(max(hardware threads / 4, 1), 3).
  unsigned max_workers = 1;
  // One request's answer.
  std::chrono::milliseconds call_limit{90'000};
  // A reader's wait for a worker while all are lent: two whole calls (a
  // read and its retry) of the reads ahead of it.
  std::chrono::milliseconds pool_wait{180'000};
  // A worker's end after it closed its output.
  std::chrono::milliseconds exit_wait = kWorkerExitWait;
  std::uint32_t heap_mb = 2048;
  std::uint32_t retry_heap_mb = 4096;
};

// min(max(n / 4, 1), 3); 1 when the number is unknown (0).
unsigned max_workers_for(unsigned hardware_threads);

class NolkPool {
 public:
  NolkPool(core::Result<NolkPaths> paths, NolkPoolLimits limits);
  NolkPool(const NolkPool&) = delete;
  NolkPool& operator=(const NolkPool&) = delete;

  // Node and the script, or why the reader is not available.
  const core::Result<NolkPaths>& paths() const { return paths_; }
  NolkPoolLimits limits() const;
  // For tests: limits for the requests from now on (the number of workers
  // stays).
  void change_limits(NolkPoolLimits limits);

  // The answer's "result" of one request, retried once on a fresh worker
  // with the larger heap when the worker died on it.
  std::expected<core::json::Value, NolkError> read_with_retry(const core::json::Value& request);

  struct Counts {
    unsigned live = 0;  // pool workers that exist, idle or lent
    unsigned idle = 0;
    unsigned waiting = 0;  // readers waiting for a worker
  };
  Counts counts() const;

 private:
  std::expected<NolkWorker, NolkError> take_worker(const NolkPoolLimits& limits);
  void give_back(NolkWorker worker, bool healthy);

  core::Result<NolkPaths> paths_;
  NolkPoolLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<NolkWorker> idle_;
  unsigned live_ = 0;
  unsigned waiting_ = 0;
};

// The process's pool, set up on the first call.
NolkPool& nolk_pool();
// Makes nolk_pool() give `pool` instead (null: the process's own again).
// For tests, which need a pool of their own reader.
void use_nolk_pool(NolkPool* pool);

// {"tableRows": n} and "maxChars" when it is not 0.
core::json::Value reader_options(std::size_t max_chars, std::size_t table_rows);

// The path made absolute against the current folder with "." and ".."
// resolved (as it stands when that fails, and for an empty path), as text,
// U+FFFD for bytes that are not UTF-8.
std::string absolute_path_text(const std::filesystem::path& path);

// Reads a file: {"op":"extract","path","name","opts"}.
NolkResult nolk_extract(NolkPool& pool, const std::filesystem::path& file, std::string_view name, std::size_t max_chars,
                        std::size_t table_rows);
// Reads one part of a document read before: {"op":"entry","address","opts"}.
NolkResult nolk_read_entry(NolkPool& pool, std::string_view address, std::size_t max_chars, std::size_t table_rows);
std::expected<core::json::Value, NolkError> nolk_read_with_retry(NolkPool& pool, const core::json::Value& request);

}  // namespace quorvel::ingest
