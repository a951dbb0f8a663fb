/*
 * Counts the connections open to the bridge and decides whether a new one gets a place. A place is
 * a move-only handle: taking one raises the counts, destroying or overwriting it lowers them, and
 * an empty handle means the connection was refused. Loopback connections have a count of their
 * own, and when it is full a newcomer can displace one that is only waiting. Other addresses are
 * limited singly and together, by whether they have paired. One mutex guards the counts and lists,
 * while each loopback wait has an atomic state that moves between waiting and serving without it.
 */
#include "quorvel/bridge/peer_book.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "quorvel/bridge/request_gate.hpp"

namespace quorvel::bridge {

namespace ip = boost::asio::ip;

namespace {

// One device, one address: an IPv4 address seen through an IPv6 socket
// counts as itself.
ip::address plain_address(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

// The order of a wait that begins now: the steady clock's nanoseconds, so
// that the connections' threads need not count together; later for each
// wait a thread begins, however quick.
std::uint64_t wait_order_now() {
  thread_local std::uint64_t last = 0;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  // Two waits begun within one clock tick still get distinct orders: with last at 500 and the
  // clock still at 500, this gives 501, then 502.
  last = now > last ? now : last + 1;
  return last;
}

}  // namespace

PeerPlace::PeerPlace(std::shared_ptr<PeerBook> book, ip::address address, Kind kind, LoopbackWait* wait)
    : book_(std::move(book)), address_(std::move(address)), kind_(kind), wait_(wait) {}

PeerPlace::PeerPlace(PeerPlace&& other) noexcept
    : book_(std::move(other.book_)), address_(other.address_), kind_(other.kind_), wait_(other.wait_) {
  // An empty book_ marks a handle that holds nothing, so the moved-from one does not return the
  // same place again.
  other.book_.reset();
  other.wait_ = nullptr;
}

PeerPlace& PeerPlace::operator=(PeerPlace&& other) noexcept {
  if (this != &other) {
    // The place held until now goes back first; once the fields are overwritten, nothing could
    // lower its count.
    give_back();
    book_ = std::move(other.book_);
    address_ = other.address_;
    kind_ = other.kind_;
    wait_ = other.wait_;
    other.book_.reset();
    other.wait_ = nullptr;
  }
  return *this;
}

PeerPlace::~PeerPlace() { give_back(); }

void PeerPlace::give_back() {
  if (!book_) return;
  book_->give_back(address_, kind_, wait_);
  // The book has just erased the entry wait_ pointed to, so both pointers are cleared and a second
  // call does nothing.
  book_.reset();
  wait_ = nullptr;
}

void PeerPlace::paired() {
  if (!book_ || kind_ == Kind::Loopback) return;
  // kind_ goes by reference: the book changes it, so that the later return lowers the paired count
  // and not the unpaired one.
  book_->promote(address_, kind_);
}

void PeerPlace::waiting(const Closer& close, bool event_stream) {
  if (!book_ || kind_ != Kind::Loopback) return;
  book_->waiting(*wait_, close, event_stream);
}

// False only for a loopback connection whose place has passed to another; places of other kinds
// are not taken back.
bool PeerPlace::serving() {
  if (!book_ || kind_ != Kind::Loopback) return true;
  return PeerBook::serving(*wait_);
}

PeerPlace PeerBook::take(const ip::address& peer, const PeerShares& shares) {
  const ip::address address = plain_address(peer);
  if (is_loopback(address)) {
    PeerPlace::Closer given_up;
    PeerPlace place;
    {
      std::lock_guard lock(mutex_);
      if (loopback_open_ >= shares.connections) {
        // The newcomer inherits the place, so loopback_open_ stays as it is: at 8 of 8 it is still
        // 8 afterwards.
        given_up = take_waiting_place_locked();
        if (!given_up) return {};
      } else {
        ++loopback_open_;
      }
      // The handle being assigned is still empty, so the assignment returns nothing and does not
      // try to lock mutex_ again.
      place = PeerPlace(shared_from_this(), address, PeerPlace::Kind::Loopback, &loopback_.emplace_back());
    }
    // Outside the lock: the closer hands the closing to the connection's
    // own thread.
    if (given_up) given_up();
    return place;
  }
  std::lock_guard lock(mutex_);
  const bool paired = paired_.contains(address);
  auto found = open_by_address_.find(address);
  const std::size_t held = found == open_by_address_.end() ? 0 : found->second;
  // All the limits are tested before any count is raised, so a refusal has nothing to undo.
  if (held >= (paired ? shares.per_paired_address : shares.per_unpaired_address)) return {};
  if (paired_open_ + unpaired_open_ >= shares.connections) return {};
  if (!paired && unpaired_open_ >= shares.unpaired_total()) return {};
  ++open_by_address_[address];
  ++(paired ? paired_open_ : unpaired_open_);
  return PeerPlace(shared_from_this(), address, paired ? PeerPlace::Kind::Paired : PeerPlace::Kind::Unpaired,
                   nullptr);
}

PeerPlace::Closer PeerBook::take_waiting_place_locked() {
  // The longest waiting for a request, else the longest waiting event
  // stream. A connection that begins a request meanwhile keeps its place,
  // and the choice is made again.
  for (;;) {
    LoopbackWait* chosen = nullptr;
    std::uint64_t chosen_state = 0;
    // An event stream yields to a plain wait whatever their ages: a plain wait of order 900 is
    // chosen over a stream of order 100. Between two of the same kind the lower order wins.
    const auto sooner = [&](std::uint64_t state) {
      if (chosen == nullptr) return true;
      const bool stream = (state & LoopbackWait::kEventStream) != 0;
      const bool chosen_stream = (chosen_state & LoopbackWait::kEventStream) != 0;
      if (stream != chosen_stream) return chosen_stream;
      return (state >> 2) < (chosen_state >> 2);
    };
    for (LoopbackWait& wait : loopback_) {
      const std::uint64_t state = wait.state.load(std::memory_order_acquire);
      if (LoopbackWait::waits(state) && sooner(state)) {
        chosen = &wait;
        chosen_state = state;
      }
    }
    if (chosen == nullptr) return {};
    // Fails if the connection changed its state since the scan read it. Once this succeeds the
    // state is final, since neither waiting() nor serving() leaves kGivenUp.
    if (!chosen->state.compare_exchange_strong(chosen_state, LoopbackWait::kGivenUp, std::memory_order_acq_rel))
      continue;
    // Never empty: waiting() keeps no connection that cannot be closed.
    return chosen->close;
  }
}

void PeerBook::waiting(LoopbackWait& wait, const PeerPlace::Closer& close, bool event_stream) {
  // Without a closer the connection is not marked as waiting here.
  if (!close) return;
  if (!wait.has_close) {
    // The first wait: the closer is there before the wait can be chosen.
    std::lock_guard lock(mutex_);
    wait.close = close;
    wait.has_close = true;
  }
  const std::uint64_t stream = event_stream ? LoopbackWait::kEventStream : 0;
  std::uint64_t state = wait.state.load(std::memory_order_acquire);
  for (;;) {
    if (state == LoopbackWait::kGivenUp) return;
    // A wait that goes on keeps its order; back from serving, it waits from
    // now, after those that wait already.
    const std::uint64_t order = LoopbackWait::waits(state) ? (state >> 2) : wait_order_now();
    // The order sits above the two low bits, which are left for flags: order 5 is stored as 20
    // plus the stream flag. A failed exchange reloads state, and the loop judges it afresh.
    if (wait.state.compare_exchange_weak(state, (order << 2) | stream, std::memory_order_acq_rel)) return;
  }
}

bool PeerBook::serving(LoopbackWait& wait) {
  std::uint64_t state = wait.state.load(std::memory_order_acquire);
  for (;;) {
    if (state == LoopbackWait::kGivenUp) return false;
    if (state == LoopbackWait::kServing) return true;
    if (wait.state.compare_exchange_weak(state, LoopbackWait::kServing, std::memory_order_acq_rel)) return true;
  }
}

void PeerBook::give_back(const ip::address& address, PeerPlace::Kind kind, LoopbackWait* wait) {
  std::lock_guard lock(mutex_);
  switch (kind) {
    case PeerPlace::Kind::Loopback: {
      // A place given up went to the connection that took it.
      if (wait->state.load(std::memory_order_acquire) != LoopbackWait::kGivenUp) --loopback_open_;
      // Matched by its address in memory. A given-up entry stays listed until its own connection
      // ends, so the list can be longer than loopback_open_.
      loopback_.remove_if([wait](const LoopbackWait& w) { return &w == wait; });
      return;
    }
    case PeerPlace::Kind::Paired: --paired_open_; break;
    case PeerPlace::Kind::Unpaired: --unpaired_open_; break;
  }
  auto found = open_by_address_.find(address);
  // An address with nothing open is dropped, so the map does not grow with every address ever
  // seen.
  if (found != open_by_address_.end() && --found->second == 0) open_by_address_.erase(found);
}

// Moves this one place between the counts and leaves their sum alone. Other open places of the
// same address stay counted as unpaired until they are promoted or returned.
void PeerBook::promote(const ip::address& address, PeerPlace::Kind& kind) {
  std::lock_guard lock(mutex_);
  mark_paired_locked(address);
  if (kind != PeerPlace::Kind::Unpaired) return;
  --unpaired_open_;
  ++paired_open_;
  kind = PeerPlace::Kind::Paired;
}

void PeerBook::mark_paired(const ip::address& peer) {
  std::lock_guard lock(mutex_);
  mark_paired_locked(plain_address(peer));
}

void PeerBook::mark_paired_locked(const ip::address& address) {
  if (is_loopback(address)) return;
  if (auto found = paired_.find(address); found != paired_.end()) {
    // Marking again moves the address to the front; splice keeps the iterator stored in paired_
    // valid.
    paired_order_.splice(paired_order_.begin(), paired_order_, found->second);
    return;
  }
  if (paired_.size() >= kMostPairedAddresses) {
    // The address marked longest ago makes room. It is erased from the map first, because the key
    // is read from the list's last element.
    paired_.erase(paired_order_.back());
    paired_order_.pop_back();
  }
  paired_order_.push_front(address);
  paired_.emplace(address, paired_order_.begin());
}

bool PeerBook::is_paired(const ip::address& peer) const {
  std::lock_guard lock(mutex_);
  return paired_.contains(plain_address(peer));
}

std::size_t PeerBook::open_from(const ip::address& peer) const {
  const ip::address address = plain_address(peer);
  std::lock_guard lock(mutex_);
  // All loopback addresses share one count, so the answer is the same for each of them.
  if (is_loopback(address)) return loopback_open_;
  auto found = open_by_address_.find(address);
  return found == open_by_address_.end() ? 0 : found->second;
}

std::size_t PeerBook::waiting_on_this_computer() const {
  std::lock_guard lock(mutex_);
  // States can change during the count, as the mutex does not hold them still, so the result is
  // only a momentary figure.
  return static_cast<std::size_t>(std::count_if(loopback_.begin(), loopback_.end(), [](const LoopbackWait& w) {
    return LoopbackWait::waits(w.state.load(std::memory_order_acquire));
  }));
}

}  // namespace quorvel::bridge
