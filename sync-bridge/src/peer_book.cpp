#include "quorvel/bridge/peer_book.hpp"

#include <algorithm>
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

}  // namespace

PeerPlace::PeerPlace(std::shared_ptr<PeerBook> book, ip::address address, Kind kind, std::uint64_t id)
    : book_(std::move(book)), address_(std::move(address)), kind_(kind), id_(id) {}

PeerPlace::PeerPlace(PeerPlace&& other) noexcept
    : book_(std::move(other.book_)), address_(other.address_), kind_(other.kind_), id_(other.id_) {
  other.book_.reset();
}

PeerPlace& PeerPlace::operator=(PeerPlace&& other) noexcept {
  if (this != &other) {
    give_back();
    book_ = std::move(other.book_);
    address_ = other.address_;
    kind_ = other.kind_;
    id_ = other.id_;
    other.book_.reset();
  }
  return *this;
}

PeerPlace::~PeerPlace() { give_back(); }

void PeerPlace::give_back() {
  if (!book_) return;
  book_->give_back(address_, kind_, id_);
  book_.reset();
}

void PeerPlace::paired() {
  if (!book_ || kind_ == Kind::Loopback) return;
  book_->promote(address_, kind_);
}

void PeerPlace::waiting(const Closer& close, bool event_stream) {
  if (!book_ || kind_ != Kind::Loopback) return;
  book_->waiting(id_, close, event_stream);
}

bool PeerPlace::serving() {
  if (!book_ || kind_ != Kind::Loopback) return true;
  return book_->serving(id_);
}

PeerPlace PeerBook::take(const ip::address& peer, const PeerShares& shares) {
  const ip::address address = plain_address(peer);
  if (is_loopback(address)) {
    PeerPlace::Closer given_up;
    PeerPlace place;
    {
      std::lock_guard lock(mutex_);
      if (loopback_open_ >= shares.connections) {
        given_up = take_waiting_place_locked();
        if (!given_up) return {};
      } else {
        ++loopback_open_;
      }
      place = PeerPlace(shared_from_this(), address, PeerPlace::Kind::Loopback, next_id_++);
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
  if (held >= (paired ? shares.per_paired_address : shares.per_unpaired_address)) return {};
  if (paired_open_ + unpaired_open_ >= shares.connections) return {};
  if (!paired && unpaired_open_ >= shares.unpaired_total()) return {};
  ++open_by_address_[address];
  ++(paired ? paired_open_ : unpaired_open_);
  return PeerPlace(shared_from_this(), address, paired ? PeerPlace::Kind::Paired : PeerPlace::Kind::Unpaired, 0);
}

PeerPlace::Closer PeerBook::take_waiting_place_locked() {
  auto chosen = std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return !w.event_stream; });
  if (chosen == waiting_.end()) chosen = waiting_.begin();
  if (chosen == waiting_.end()) return {};
  PeerPlace::Closer close = std::move(chosen->close);
  given_up_.insert(chosen->id);
  waiting_.erase(chosen);
  // Never empty: waiting() keeps no connection that cannot be closed.
  return close;
}

namespace {

template <class Entries>
auto entry_of(Entries& entries, std::uint64_t id) {
  return std::find_if(entries.begin(), entries.end(), [id](const auto& w) { return w.id == id; });
}

}  // namespace

void PeerBook::waiting(std::uint64_t id, const PeerPlace::Closer& close, bool event_stream) {
  std::lock_guard lock(mutex_);
  if (given_up_.contains(id) || !close) return;
  if (auto w = entry_of(waiting_, id); w != waiting_.end()) {
    w->event_stream = event_stream;
    return;
  }
  // Back from serving: the longest waiting stay first.
  if (auto w = entry_of(serving_, id); w != serving_.end()) {
    w->event_stream = event_stream;
    waiting_.splice(waiting_.end(), serving_, w);
    return;
  }
  waiting_.push_back({id, event_stream, close});
}

bool PeerBook::serving(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (given_up_.contains(id)) return false;
  if (auto w = entry_of(waiting_, id); w != waiting_.end()) serving_.splice(serving_.end(), waiting_, w);
  return true;
}

void PeerBook::give_back(const ip::address& address, PeerPlace::Kind kind, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  switch (kind) {
    case PeerPlace::Kind::Loopback:
      waiting_.remove_if([id](const Waiting& w) { return w.id == id; });
      serving_.remove_if([id](const Waiting& w) { return w.id == id; });
      // A place given up went to the connection that took it.
      if (given_up_.erase(id) == 0) --loopback_open_;
      return;
    case PeerPlace::Kind::Paired: --paired_open_; break;
    case PeerPlace::Kind::Unpaired: --unpaired_open_; break;
  }
  auto found = open_by_address_.find(address);
  if (found != open_by_address_.end() && --found->second == 0) open_by_address_.erase(found);
}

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
    paired_order_.splice(paired_order_.begin(), paired_order_, found->second);
    return;
  }
  if (paired_.size() >= kMostPairedAddresses) {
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
  if (is_loopback(address)) return loopback_open_;
  auto found = open_by_address_.find(address);
  return found == open_by_address_.end() ? 0 : found->second;
}

std::size_t PeerBook::waiting_on_this_computer() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace quorvel::bridge
