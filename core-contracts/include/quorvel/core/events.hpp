#pragma once
// The process's event channel: a bounded broadcast of SystemEvent values.
// Publishers hold copies of one EventBus; each listener holds its own
// EventReceiver and reads every event published after it subscribed.
//
// This header stays free of Asio; a coroutine that awaits
// EventReceiver::async_next_event includes <boost/asio/awaitable.hpp>
// (runtime.hpp does) to use the result.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "quorvel/core/system_event.hpp"

namespace boost::asio {
class any_io_executor;
template <typename T, typename Executor>
class awaitable;
}  // namespace boost::asio

namespace quorvel::core {

namespace detail {
struct EventChannel;
struct EventSender;
}  // namespace detail

class EventReceiver;

// The sending end. A small handle: copies share the one channel, which closes
// for its receivers once the last copy is gone. A moved-from handle publishes
// nothing.
class EventBus {
private:
  explicit EventBus(std::shared_ptr<detail::EventSender> sender) : sender_(std::move(sender)) {}
  std::shared_ptr<detail::EventSender> sender_;

  friend EventBus event_channel(std::size_t capacity);
  friend void publish_event(const EventBus& bus, SystemEvent event);
  friend EventReceiver subscribe_events(const EventBus& bus);
};

// The receiver fell behind: this many events were discarded before it read
// them. Its next wait goes on with the oldest event still held.
struct EventsLagged {
  std::uint64_t missed = 0;
  bool operator==(const EventsLagged&) const = default;
};

// Every EventBus copy is gone and the receiver has read everything.
struct EventsClosed {
  bool operator==(const EventsClosed&) const = default;
};

// What a wait for the next event answers.
using NextEvent = std::variant<SystemEvent, EventsLagged, EventsClosed>;

// One listener's reading end; dropping it removes it from the channel. Each
// receiver is read by one thread or task at a time; different receivers may
// be used from different threads. A moved-from receiver answers closed.
class EventReceiver {
public:
  EventReceiver(EventReceiver&& other) noexcept;
  EventReceiver& operator=(EventReceiver&& other) noexcept;
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  ~EventReceiver();

  // Blocks the calling thread until there is an answer. Not for runtime
  // threads: coroutines use async_next_event.
  NextEvent next_event();
  // The same, giving up after `timeout`: none when nothing came in time.
  std::optional<NextEvent> next_event_for(std::chrono::nanoseconds timeout);
  // Suspends the coroutine until there is an answer and resumes it on its own
  // executor. Cancellable, e.g. by racing it against another operation: it
  // then throws asio::error::operation_aborted and the receiver keeps its
  // place. As always with Asio cancellation, the racing operations must share
  // a strand (or a one-thread context) for no event to be lost.
  boost::asio::awaitable<NextEvent, boost::asio::any_io_executor> async_next_event();

private:
  EventReceiver(std::shared_ptr<detail::EventChannel> channel, std::uint64_t next);
  void release();

  std::shared_ptr<detail::EventChannel> channel_;
  std::uint64_t next_ = 0;  // the sequence number of the next event to read

  friend EventReceiver subscribe_events(const EventBus& bus);
};

// A new channel holding at most `capacity` events (0 is taken as 1); it starts
// with no receiver, so nothing piles up before the first subscription.
EventBus event_channel(std::size_t capacity);
// Never waits. Every receiver that exists now will get the event; with none,
// it is dropped. When the channel is full, its oldest event is discarded.
void publish_event(const EventBus& bus, SystemEvent event);
// A receiver of every event published after this call, in publishing order.
EventReceiver subscribe_events(const EventBus& bus);

}  // namespace quorvel::core
