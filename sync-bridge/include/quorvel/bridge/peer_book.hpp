#pragma once
// Who holds the bridge's connections, and which addresses of other devices
// have shown a valid credential this run. The places for other devices are
// shared out per address, and an address that has not paired gets a smaller
// share of a smaller part of them, so that no device on the network (and
// no number of devices that have not paired) can take the places of a
// paired phone; this computer's own callers have places of their own.

#include <cstddef>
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

 private:
  friend class PeerBook;
  PeerPlace(std::shared_ptr<PeerBook> book, boost::asio::ip::address address, Kind kind);
  void give_back();

  std::shared_ptr<PeerBook> book_;
  boost::asio::ip::address address_;
  Kind kind_ = Kind::Loopback;
};

class PeerBook : public std::enable_shared_from_this<PeerBook> {
 public:
  // The paired addresses kept; when more pair, the longest unseen is
  // forgotten (its open connections keep their places).
  static constexpr std::size_t kMostPairedAddresses = 64;

  // A place for a new connection from `peer` (the address as the server
  // sees it), or an empty one when its share or the cap is taken.
  PeerPlace take(const boost::asio::ip::address& peer, const PeerShares& shares);
  void mark_paired(const boost::asio::ip::address& peer);
  bool is_paired(const boost::asio::ip::address& peer) const;
  // Connections held now from that address (this computer: every loopback
  // address together).
  std::size_t open_from(const boost::asio::ip::address& peer) const;

 private:
  friend class PeerPlace;
  void give_back(const boost::asio::ip::address& address, PeerPlace::Kind kind);
  void promote(const boost::asio::ip::address& address, PeerPlace::Kind& kind);
  void mark_paired_locked(const boost::asio::ip::address& address);

  mutable std::mutex mutex_;
  std::size_t loopback_open_ = 0;
  std::size_t paired_open_ = 0;
  std::size_t unpaired_open_ = 0;
  std::map<boost::asio::ip::address, std::size_t> open_by_address_;
  // Paired addresses, the most recently seen first.
  std::list<boost::asio::ip::address> paired_order_;
  std::map<boost::asio::ip::address, std::list<boost::asio::ip::address>::iterator> paired_;
};

}  // namespace quorvel::bridge
