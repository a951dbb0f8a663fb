#pragma once
// What the chat requests to the model server need of the engine that sends
// them: the managed server started on demand, where the server is and which
// key it takes, the last-use cell, the thinking flag, the event channel and
// the writer adapter's lookup. The engine implements it; tests use a small
// stand-in.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/events.hpp"
#include "quorvel/engine/adapter_cache.hpp"
#include "quorvel/engine/endpoint.hpp"

namespace quorvel::engine {

// Held while one request to the model server is under way; the engine keeps
// the server alive (no idle stop, no restart) until every hold is gone.
class InFlightRequest {
 public:
  virtual ~InFlightRequest() = default;
};

// Every member may be called from any thread, also from the blocking pool
// while an answer streams in, and by many requests at once.
class ModelAccess {
 public:
  virtual ~ModelAccess() = default;

  // Makes sure the managed server runs, starting it and waiting for its
  // health when it does not (nothing while an outside server is set).
  // Requests take their begin_request hold first, then await this with it
  // (so that their own hold does not count as someone else's request), and
  // do not look at the outcome: a server that did not start shows as the
  // request's own failure. Never throws.
  virtual boost::asio::awaitable<void> ensure_server(const InFlightRequest* own) = 0;
  // The server's base URL as it stands now and the key to send it: the run's
  // key for the managed server, empty (no Authorization) for an outside one.
  virtual ModelEndpoint model_endpoint() = 0;
  // Replaces the last-use cell's value (whole Unix seconds) atomically.
  virtual void store_last_use(std::uint64_t unix_seconds) = 0;
  // Whether constrained requests may let the model think first.
  virtual bool thinking_mode_enabled() = 0;
  // Where progress lines are published; none: they are dropped.
  virtual std::optional<core::EventBus> events() = 0;
  // The writer adapter's lookup, one per engine.
  virtual AdapterCache& writer_adapter_cache() = 0;
  // Marks a request as under way until the answer is dropped; null when
  // there is nothing to hold.
  virtual std::unique_ptr<InFlightRequest> begin_request() = 0;
  // Whether the work the requests are for was stopped: a request in flight
  // is then closed at once (the server stops a generation whose client has
  // gone) and fails, as does one not sent yet.
  virtual bool stop_requested() { return false; }
};

// The access of one piece of work that the person can stop: everything goes
// to `inner`, and once `stop` is set its requests are closed. Both must
// outlive it.
class StoppableModelAccess final : public ModelAccess {
 public:
  StoppableModelAccess(ModelAccess& inner, const std::atomic<bool>& stop) : inner_(inner), stop_(stop) {}

  boost::asio::awaitable<void> ensure_server(const InFlightRequest* own) override;
  ModelEndpoint model_endpoint() override { return inner_.model_endpoint(); }
  void store_last_use(std::uint64_t unix_seconds) override { inner_.store_last_use(unix_seconds); }
  bool thinking_mode_enabled() override { return inner_.thinking_mode_enabled(); }
  std::optional<core::EventBus> events() override { return inner_.events(); }
  AdapterCache& writer_adapter_cache() override { return inner_.writer_adapter_cache(); }
  std::unique_ptr<InFlightRequest> begin_request() override { return inner_.begin_request(); }
  bool stop_requested() override { return stop_.load() || inner_.stop_requested(); }

 private:
  ModelAccess& inner_;
  const std::atomic<bool>& stop_;
};

}  // namespace quorvel::engine
