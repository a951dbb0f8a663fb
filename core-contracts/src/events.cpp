#include "quorvel/core/events.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "quorvel/core/runtime.hpp"

namespace quorvel::core {

namespace detail {

// One coroutine waiting for its receiver to have something to read. Either a
// publish/close wakes it or its cancellation does, whichever comes first.
struct EventWaiter {
  std::move_only_function<void(bool aborted)> complete;
  std::atomic<bool> claimed{false};
  std::atomic<bool> cancel_requested{false};

  void fire(bool aborted) {
    if (claimed.exchange(true)) return;
    auto run = std::move(complete);
    run(aborted);
  }
};

// A ring of the last `capacity` events. Every stored event gets the next
// sequence number and lands in the slot of that number modulo the capacity,
// so the slots hold the numbers [tail - capacity, tail) and a receiver's
// position (the number it reads next) says at once whether it has fallen
// behind. An event is shared by the receivers that still have to read it and
// dropped when the last of them has.
struct EventChannel {
  struct Slot {
    std::size_t unread = 0;  // receivers that have not read it yet
    std::shared_ptr<SystemEvent> event;
  };

  explicit EventChannel(std::size_t capacity) : slots(capacity) {}

  // The oldest sequence number still held.
  std::uint64_t oldest() const { return tail > slots.size() ? tail - slots.size() : 0; }
  Slot& slot_of(std::uint64_t seq) { return slots[seq % slots.size()]; }

  std::mutex mutex;
  std::condition_variable changed;  // for receivers blocked in next_event
  std::size_t blocked = 0;
  std::vector<Slot> slots;
  std::uint64_t tail = 0;  // the number the next published event gets
  std::size_t receivers = 0;
  bool closed = false;
  std::vector<std::shared_ptr<EventWaiter>> waiters;
};

// Shared by all copies of one EventBus; the last copy closes the channel.
struct EventSender {
  explicit EventSender(std::shared_ptr<EventChannel> c) : channel(std::move(c)) {}
  EventSender(const EventSender&) = delete;
  EventSender& operator=(const EventSender&) = delete;
  ~EventSender() {
    std::vector<std::shared_ptr<EventWaiter>> to_wake;
    {
      std::lock_guard lock(channel->mutex);
      channel->closed = true;
      to_wake.swap(channel->waiters);
    }
    channel->changed.notify_all();
    for (auto& waiter : to_wake) waiter->fire(false);
  }

  std::shared_ptr<EventChannel> channel;
};

}  // namespace detail

namespace {

using detail::EventChannel;

// What one look at the channel found; taken under the lock, turned into the
// answer outside it so that copying a large event never holds up publishers.
struct Polled {
  std::shared_ptr<SystemEvent> event;
  std::optional<NextEvent> notice;
};

// Called with the channel's mutex held. Answers false when the receiver at
// `next` has nothing to read yet.
bool poll_locked(EventChannel& channel, std::uint64_t& next, Polled& out) {
  const std::uint64_t oldest = channel.oldest();
  if (next < oldest) {
    out.notice = EventsLagged{oldest - next};
    next = oldest;
    return true;
  }
  if (next == channel.tail) {
    if (!channel.closed) return false;
    out.notice = EventsClosed{};
    return true;
  }
  auto& slot = channel.slot_of(next);
  if (--slot.unread == 0) {
    out.event = std::move(slot.event);
  } else {
    out.event = slot.event;
  }
  ++next;
  return true;
}

NextEvent take(Polled polled) {
  if (polled.notice) return std::move(*polled.notice);
  // The last reader owns the event alone once the slot let go of it.
  if (polled.event.use_count() == 1) return std::move(*polled.event);
  return *polled.event;
}

bool has_news_locked(const EventChannel& channel, std::uint64_t next) {
  return next != channel.tail || channel.closed;
}

// Parks one async wait on the channel until there is something for the
// receiver at `next`, the channel closes, or the wait is cancelled.
struct ParkUntilNews {
  std::shared_ptr<EventChannel> channel;
  std::uint64_t next = 0;

  template <class Handler>
  void operator()(Handler handler) {
    auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto cancel_slot = asio::get_associated_cancellation_slot(handler);
    auto waiter = std::make_shared<detail::EventWaiter>();
    waiter->complete = [handler = std::move(handler), home](bool aborted) mutable {
      asio::post(home, [handler = std::move(handler), aborted]() mutable {
        std::move(handler)(aborted ? make_error_code(asio::error::operation_aborted) : boost::system::error_code{});
      });
    };
    // The slot is set before the waiter becomes visible to publishers: once
    // it is, the handler may run (and clear the slot) at any time.
    if (cancel_slot.is_connected()) {
      cancel_slot.assign([channel = channel, weak = std::weak_ptr(waiter)](asio::cancellation_type_t) {
        auto parked = weak.lock();
        if (!parked) return;
        parked->cancel_requested = true;
        {
          std::lock_guard lock(channel->mutex);
          std::erase(channel->waiters, parked);
        }
        parked->fire(true);
      });
    }
    bool parked = false;
    {
      std::lock_guard lock(channel->mutex);
      if (!has_news_locked(*channel, next) && !waiter->cancel_requested) {
        channel->waiters.push_back(waiter);
        parked = true;
      }
    }
    if (!parked) waiter->fire(waiter->cancel_requested.load());
  }
};

}  // namespace

EventBus event_channel(std::size_t capacity) {
  // No receiver yet: events published before the first subscription are
  // dropped at once instead of piling up.
  auto channel = std::make_shared<EventChannel>(std::max<std::size_t>(capacity, 1));
  return EventBus(std::make_shared<detail::EventSender>(std::move(channel)));
}

void publish_event(const EventBus& bus, SystemEvent event) {
  if (!bus.sender_) return;
  EventChannel& channel = *bus.sender_->channel;
  auto stored = std::make_shared<SystemEvent>(std::move(event));
  // Whatever the lock hands out is released after it, outside the lock.
  std::shared_ptr<SystemEvent> displaced;
  std::vector<std::shared_ptr<detail::EventWaiter>> to_wake;
  bool wake_blocked = false;
  {
    std::lock_guard lock(channel.mutex);
    if (channel.receivers == 0) return;
    auto& slot = channel.slot_of(channel.tail);
    displaced = std::move(slot.event);
    slot.unread = channel.receivers;
    slot.event = std::move(stored);
    ++channel.tail;
    to_wake.swap(channel.waiters);
    wake_blocked = channel.blocked > 0;
  }
  if (wake_blocked) channel.changed.notify_all();
  for (auto& waiter : to_wake) waiter->fire(false);
}

EventReceiver subscribe_events(const EventBus& bus) {
  if (!bus.sender_) return EventReceiver(nullptr, 0);
  auto channel = bus.sender_->channel;
  std::uint64_t next = 0;
  {
    std::lock_guard lock(channel->mutex);
    ++channel->receivers;
    next = channel->tail;
  }
  return EventReceiver(std::move(channel), next);
}

EventReceiver::EventReceiver(std::shared_ptr<detail::EventChannel> channel, std::uint64_t next)
    : channel_(std::move(channel)), next_(next) {}

EventReceiver::EventReceiver(EventReceiver&& other) noexcept
    : channel_(std::move(other.channel_)), next_(other.next_) {}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    release();
    channel_ = std::move(other.channel_);
    next_ = other.next_;
  }
  return *this;
}

EventReceiver::~EventReceiver() { release(); }

void EventReceiver::release() {
  if (!channel_) return;
  std::vector<std::shared_ptr<SystemEvent>> unread;
  {
    std::lock_guard lock(channel_->mutex);
    for (std::uint64_t seq = std::max(next_, channel_->oldest()); seq < channel_->tail; ++seq) {
      auto& slot = channel_->slot_of(seq);
      if (--slot.unread == 0) unread.push_back(std::move(slot.event));
    }
    --channel_->receivers;
  }
  channel_.reset();
}

NextEvent EventReceiver::next_event() {
  if (!channel_) return EventsClosed{};
  Polled polled;
  {
    std::unique_lock lock(channel_->mutex);
    if (!poll_locked(*channel_, next_, polled)) {
      ++channel_->blocked;
      channel_->changed.wait(lock, [&] { return poll_locked(*channel_, next_, polled); });
      --channel_->blocked;
    }
  }
  return take(std::move(polled));
}

std::optional<NextEvent> EventReceiver::next_event_for(std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  if (timeout > Clock::time_point::max() - now) return next_event();
  if (!channel_) return EventsClosed{};
  Polled polled;
  {
    std::unique_lock lock(channel_->mutex);
    if (!poll_locked(*channel_, next_, polled)) {
      if (timeout <= std::chrono::nanoseconds::zero()) return std::nullopt;
      ++channel_->blocked;
      const bool answered =
          channel_->changed.wait_until(lock, now + timeout, [&] { return poll_locked(*channel_, next_, polled); });
      --channel_->blocked;
      if (!answered) return std::nullopt;
    }
  }
  return take(std::move(polled));
}

asio::awaitable<NextEvent> EventReceiver::async_next_event() {
  for (;;) {
    // A wait that was woken and cancelled at about the same time must not
    // take an event that its canceller is going to throw away.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
      throw boost::system::system_error(asio::error::operation_aborted);
    }
    if (!channel_) co_return EventsClosed{};
    Polled polled;
    bool ready = false;
    {
      std::lock_guard lock(channel_->mutex);
      ready = poll_locked(*channel_, next_, polled);
    }
    if (ready) co_return take(std::move(polled));

    // Nothing yet: park until a publish or the close, then look again. (The
    // initiation is a named object: g++ 12 may destroy a capturing lambda
    // temporary in a co_await expression twice.)
    ParkUntilNews park{channel_, next_};
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(std::move(park),
                                                                                                   asio::use_awaitable);
  }
}

}  // namespace quorvel::core
