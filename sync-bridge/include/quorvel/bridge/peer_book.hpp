#pragma once
// Who holds the bridge's connections, and which addresses of other devices
// have shown a valid credential this run. The places for other devices are
// shared out per address, and an address that has not paired gets a smaller
// share of a smaller part of them, so that no device on the network (and
// no number of devices that have not paired) can take the places of a
// paired phone; this computer's own callers have places of their own. When
// those are all taken, the one that has waited longest for a request gives
// its place up (an event stream only when no connection waits for one), so
// that no number of sockets a program opens and leaves shuts this computer
// out.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/ip/address.hpp>

namespace quorvel::bridge {

struct PeerShares {
  // Connections from this computer at once, and, apart from them, from
  // other devices at once.
  std::size_t connections = 256;
  // The most one address of another device holds at once: one that has
  // paired this run, one that has not.
  std::size_t per_paired_address = 32;
  std::size_t per_unpaired_address = 8;
  // Addresses that have not paired hold at most half of the other devices'
  // places together.
  std::size_t unpaired_total() const { return connections / 2; }
};

class PeerBook;

// Whether one of this computer's connections waits for its caller, serves a
// request, or has given its place to another connection. Only the
// connection's own thread changes it, but for the giving up, so that its
// waits and requests take no lock that the other connections' threads take.
struct LoopbackWait {
  // kServing, kGivenUp, or a wait: its order (the steady clock's
  // nanoseconds when it began, later for each wait a thread begins) shifted
  // left by two, and kEventStream.
  static constexpr std::uint64_t kServing = 0;
  static constexpr std::uint64_t kGivenUp = 1;
  static constexpr std::uint64_t kEventStream = 2;
  static bool waits(std::uint64_t state) { return state > kEventStream + 1; }

  // A line of its own: the connections' threads write their own.
  alignas(64) std::atomic<std::uint64_t> state{kServing};
  // The first closer the connection gave, kept under the book's lock.
  std::function<void()> close;
  bool has_close = false;  // read by the connection's thread without the lock
};

// One connection's place, given back when it is dropped.
class PeerPlace {
 public:
  enum class Kind { Loopback, Paired, Unpaired };
  PeerPlace() = default;
  PeerPlace(PeerPlace&& other) noexcept;
  PeerPlace& operator=(PeerPlace&& other) noexcept;
  PeerPlace(const PeerPlace&) = delete;
  PeerPlace& operator=(const PeerPlace&) = delete;
  ~PeerPlace();

  explicit operator bool() const { return book_ != nullptr; }
  Kind kind() const { return kind_; }
  // The connection's caller has shown a valid credential: its address is
  // paired from now on, and this place counts as a paired one.
  void paired();
  // This computer's connection waits for its caller (for a request, or, as
  // an event stream, for as long as it lasts); `close` ends it when its place
  // is wanted for a new connection. Other devices' places are never taken.
  // A connection gives the same closer each time: the first one is kept.
  using Closer = std::function<void()>;
  void waiting(const Closer& close, bool event_stream = false);
  // The wait is over (a request is in): false when the place was given to
  // another connection meanwhile, which this one then leaves to it by ending.
  bool serving();

 private:
  friend class PeerBook;
  PeerPlace(std::shared_ptr<PeerBook> book, boost::asio::ip::address address, Kind kind, LoopbackWait* wait);
  void give_back();

  std::shared_ptr<PeerBook> book_;
  boost::asio::ip::address address_;
  Kind kind_ = Kind::Loopback;
  LoopbackWait* wait_ = nullptr;  // this computer's connection: in the book's list
};

class PeerBook : public std::enable_shared_from_this<PeerBook> {
 public:
  // The paired addresses kept; when more pair, the longest unseen is
  // forgotten (its open connections keep their places).
  static constexpr std::size_t kMostPairedAddresses = 64;

  // A place for a new connection from `peer` (the address as the server
  // sees it), or an empty one when its share or the cap is taken. For this
  // computer a full cap gives the place of the connection that has waited
  // longest (one that waits for a request before an event stream) and ends
  // that one.
  PeerPlace take(const boost::asio::ip::address& peer, const PeerShares& shares);
  void mark_paired(const boost::asio::ip::address& peer);
  bool is_paired(const boost::asio::ip::address& peer) const;
  // Connections held now from that address (this computer: every loopback
  // address together).
  std::size_t open_from(const boost::asio::ip::address& peer) const;
  // This computer's connections that wait now (for a request, or as event
  // streams).
  std::size_t waiting_on_this_computer() const;

 private:
  friend class PeerPlace;
  void give_back(const boost::asio::ip::address& address, PeerPlace::Kind kind, LoopbackWait* wait);
  void promote(const boost::asio::ip::address& address, PeerPlace::Kind& kind);
  void mark_paired_locked(const boost::asio::ip::address& address);
  void waiting(LoopbackWait& wait, const PeerPlace::Closer& close, bool event_stream);
  static bool serving(LoopbackWait& wait);
  // The closer of the loopback connection whose place goes to a new one,
  // now given up; none when nothing waits.
  PeerPlace::Closer take_waiting_place_locked();

  mutable std::mutex mutex_;
  // Places of this computer's connections that have not given them up.
  std::size_t loopback_open_ = 0;
  // This computer's connections, each until it ends (those whose places
  // were given to others end soon).
  std::list<LoopbackWait> loopback_;
  std::size_t paired_open_ = 0;
  std::size_t unpaired_open_ = 0;
  std::map<boost::asio::ip::address, std::size_t> open_by_address_;
  // Paired addresses, the most recently seen first.
  std::list<boost::asio::ip::address> paired_order_;
  std::map<boost::asio::ip::address, std::list<boost::asio::ip::address>::iterator> paired_;
};

}  // namespace quorvel::bridge
