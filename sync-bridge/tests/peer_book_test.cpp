// How the bridge shares its places out: per address of another device (a
// smaller share before the address has paired, and half the places at most
// for all such addresses together), and apart from them for this computer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/bridge/peer_book.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace ip = boost::asio::ip;

bridge::PeerShares small_shares() {
  bridge::PeerShares shares;
  shares.connections = 8;
  shares.per_paired_address = 4;
  shares.per_unpaired_address = 2;
  return shares;
}

// This computer's places, four of them, and the connections closed so far
// to give theirs up, by the names their closers were given.
struct FourLocalPlaces {
  std::shared_ptr<bridge::PeerBook> book = std::make_shared<bridge::PeerBook>();
  bridge::PeerShares shares = [] {
    bridge::PeerShares four = small_shares();
    four.connections = 4;
    return four;
  }();
  ip::address local = ip::make_address("127.0.0.1");
  std::vector<std::string> closed;
  bridge::PeerPlace::Closer closer(std::string name) {
    return [this, name] { closed.push_back(name); };
  }
};

TEST(PeerBook, EachAddressHasItsShareAndThisComputerItsOwnPlaces) {
  auto book = std::make_shared<bridge::PeerBook>();
  const auto shares = small_shares();
  const auto phone = ip::make_address("192.0.2.20");
  std::vector<bridge::PeerPlace> held;
  for (int i = 0; i < 2; ++i) held.push_back(book->take(phone, shares));
  EXPECT_TRUE(held[0] && held[1]);
  EXPECT_FALSE(book->take(phone, shares)) << "an address that has not paired holds two";
  // The same device seen through an IPv6 socket is the same address.
  EXPECT_FALSE(book->take(ip::make_address("::ffff:192.0.2.20"), shares));
  EXPECT_EQ(book->open_from(phone), 2u);

  // This computer is not held up by other devices, nor they by it.
  for (int i = 0; i < 8; ++i) held.push_back(book->take(ip::make_address("127.0.0.1"), shares));
  EXPECT_TRUE(held.back());
  EXPECT_FALSE(book->take(ip::make_address("::1"), shares)) << "this computer's places are taken";
  EXPECT_TRUE(book->take(ip::make_address("192.0.2.30"), shares));

  // A place given back is free again.
  held.erase(held.begin());
  EXPECT_EQ(book->open_from(phone), 1u);
  EXPECT_TRUE(book->take(phone, shares));
}

TEST(PeerBook, AddressesThatHaveNotPairedCannotTakeThePlacesOfThoseThatHave) {
  auto book = std::make_shared<bridge::PeerBook>();
  bridge::PeerShares shares = small_shares();
  shares.connections = 10;
  const auto paired = ip::make_address("192.0.2.20");
  std::vector<bridge::PeerPlace> held;
  held.push_back(book->take(paired, shares));
  held.back().paired();
  EXPECT_TRUE(book->is_paired(paired));
  EXPECT_EQ(held.back().kind(), bridge::PeerPlace::Kind::Paired);

  // Strangers together hold half of the places (5), two an address.
  for (const char* stranger : {"192.0.2.31", "192.0.2.32", "192.0.2.33"}) {
    held.push_back(book->take(ip::make_address(stranger), shares));
    held.push_back(book->take(ip::make_address(stranger), shares));
  }
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(held[i]) << i;
  EXPECT_FALSE(held[6]) << "the strangers' half is full";
  EXPECT_EQ(held[1].kind(), bridge::PeerPlace::Kind::Unpaired);

  // A stranger that pairs moves its place into the paired ones, which frees
  // a stranger's place.
  held[1].paired();
  EXPECT_EQ(held[1].kind(), bridge::PeerPlace::Kind::Paired);
  EXPECT_TRUE(held.emplace_back(book->take(ip::make_address("192.0.2.34"), shares)));
  EXPECT_FALSE(book->take(ip::make_address("192.0.2.35"), shares));

  // The paired phone still finds its places, up to its larger share.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(held.emplace_back(book->take(paired, shares))) << i;
  EXPECT_FALSE(book->take(paired, shares)) << "a paired address holds four";
}

// This computer's places, once all taken, are given by the connection that
// has waited longest: one waiting for a request before an event stream; a
// connection that is serving a request keeps its place.
TEST(PeerBook, AFullComputerShareTakesThePlaceOfTheLongestWaiting) {
  FourLocalPlaces places;
  auto& [book, shares, local, closed] = places;
  const auto closer = [&places](std::string name) { return places.closer(std::move(name)); };
  std::vector<bridge::PeerPlace> held;
  for (int i = 0; i < 4; ++i) held.push_back(book->take(local, shares));
  held[0].waiting(closer("stream"), true);
  held[1].waiting(closer("socket"));
  held[2].waiting(closer("kept"));
  // The fourth serves a request: it is never given up.
  EXPECT_EQ(book->waiting_on_this_computer(), 3u);

  EXPECT_TRUE(held.emplace_back(book->take(local, shares)));
  EXPECT_EQ(closed, (std::vector<std::string>{"socket"}));
  EXPECT_FALSE(held[1].serving()) << "its place is another's now";
  // The kept connection gets a request in time and keeps its place.
  EXPECT_TRUE(held[2].serving());
  EXPECT_TRUE(held.emplace_back(book->take(local, shares)));
  EXPECT_EQ(closed, (std::vector<std::string>{"socket", "stream"}));
  EXPECT_FALSE(book->take(local, shares)) << "nothing waits: the 503";

  // The closed ones end; their places were already taken over, so ending
  // them frees none; ending one that held its place frees one.
  held[1] = bridge::PeerPlace();
  held[0] = bridge::PeerPlace();
  EXPECT_EQ(book->open_from(local), 4u);
  held[3] = bridge::PeerPlace();
  EXPECT_EQ(book->open_from(local), 3u);
  EXPECT_TRUE(book->take(local, shares));
  // Other devices' places are never taken over.
  const auto phone = ip::make_address("192.0.2.20");
  bridge::PeerPlace one = book->take(phone, shares);
  bridge::PeerPlace two = book->take(phone, shares);
  one.waiting(closer("phone"));
  EXPECT_FALSE(book->take(phone, shares));
  EXPECT_EQ(closed.size(), 2u);
}

// A wait counts from when it began: a connection back from a request waits
// behind those that waited meanwhile; one that is told again that it waits
// (as an event stream, say) keeps its turn and its first closer.
TEST(PeerBook, AWaitCountsFromWhenItBegan) {
  FourLocalPlaces places;
  auto& [book, shares, local, closed] = places;
  const auto closer = [&places](std::string name) { return places.closer(std::move(name)); };
  std::vector<bridge::PeerPlace> held;
  for (const char* name : {"a", "b", "c", "d"}) {
    held.push_back(book->take(local, shares));
    held.back().waiting(closer(name));
  }
  EXPECT_TRUE(held[0].serving());
  held[0].waiting(closer("a again"));
  held[1].waiting(closer("b again"));
  held[2].waiting(closer("c again"), true);
  EXPECT_EQ(book->waiting_on_this_computer(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(held.emplace_back(book->take(local, shares))) << i;
  EXPECT_EQ(closed, (std::vector<std::string>{"b", "d", "a", "c"}));
  EXPECT_EQ(book->waiting_on_this_computer(), 0u);
  EXPECT_FALSE(book->take(local, shares));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(held[i].serving()) << i;
}

TEST(PeerBook, PairedAddressesAreKeptUpToALimitTheLongestUnseenForgottenFirst) {
  auto book = std::make_shared<bridge::PeerBook>();
  const auto address = [](int i) { return ip::make_address_v4(0xC6120000u + static_cast<unsigned>(i)); };
  for (std::size_t i = 0; i < bridge::PeerBook::kMostPairedAddresses; ++i) book->mark_paired(address(int(i)));
  book->mark_paired(address(0));  // seen again: the most recent
  book->mark_paired(address(1000));
  EXPECT_TRUE(book->is_paired(address(0)));
  EXPECT_FALSE(book->is_paired(address(1)));
  EXPECT_TRUE(book->is_paired(address(1000)));
  // This computer never needs to pair.
  book->mark_paired(ip::make_address("127.0.0.1"));
  EXPECT_FALSE(book->is_paired(ip::make_address("127.0.0.1")));
  EXPECT_TRUE(book->is_paired(address(2)));
}

}  // namespace
