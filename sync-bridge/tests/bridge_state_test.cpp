// The bridge's state and port: the port file's form, the choice at start-up,
// the pairing token and the once-only hook cells.

#include "quorvel/bridge/sync_bridge.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "bridge_test_support.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace core = quorvel::core;
using quorvel::testing::TempDir;
using tcp = boost::asio::ip::tcp;

TEST(BridgePort, FileForms) {
  TempDir dir;
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  // The reader takes blanks around the number and one leading plus, so "+8123" gives 8123 while
  // "++1" gives nothing. It bounds the value only to 16 bits: 0 and 1023 come back as they stand,
  // and 70000, past 65535, gives nothing. Turning low ports away is left to choose_bridge_port.
  const Case cases[] = {{"8123", 8123}, {" 8123\n", 8123}, {"+8123", 8123}, {"1023", 1023}, {"0", 0},
                        {"70000", {}},  {"abc", {}},       {"", {}},        {"-5", {}},     {"81 23", {}},
                        {"++1", {}}};
  for (const Case& c : cases) {
    quorvel::testing::write_file(dir.path() / "bridge_port.txt", c.text);
    EXPECT_EQ(bridge::read_bridge_port_file(dir.path()), c.port) << c.text;
  }
  // A missing file reads the same as one with unusable text: no port, and no exception.
  std::filesystem::remove(dir.path() / "bridge_port.txt");
  EXPECT_FALSE(bridge::read_bridge_port_file(dir.path()));
  bridge::write_bridge_port_file(dir.path(), 8123);
  // Bare digits with no line end; the next test compares the file with std::to_string and relies
  // on this form.
  EXPECT_EQ(quorvel::testing::read_file(dir.path() / "bridge_port.txt"), "8123");
}

TEST(BridgePort, ChoiceAtStartUp) {
  TempDir dir;
  // A free kept port is used again and the file keeps its digits.
  const std::uint16_t free_port = quorvel::testing::free_port_below_ephemeral();
  // A port under 1024 would be replaced as too low, and the checks below would then say nothing
  // about a free port being kept.
  ASSERT_GE(free_port, 1024);
  // The blank and the line end are markers: had the choice rewritten the file, they would be gone,
  // as a write leaves bare digits.
  quorvel::testing::write_file(dir.path() / "bridge_port.txt", " " + std::to_string(free_port) + "\n");
  EXPECT_EQ(bridge::choose_bridge_port(dir.path()), free_port);
  EXPECT_EQ(quorvel::testing::read_file(dir.path() / "bridge_port.txt"), " " + std::to_string(free_port) + "\n");

  // Too low, unreadable or taken: a fresh port, written to the file.
  for (const char* text : {"1023", "0", "70000", "letters", ""}) {
    quorvel::testing::write_file(dir.path() / "bridge_port.txt", text);
    const std::uint16_t chosen = bridge::choose_bridge_port(dir.path());
    EXPECT_NE(chosen, 0) << text;
    EXPECT_EQ(quorvel::testing::read_file(dir.path() / "bridge_port.txt"), std::to_string(chosen)) << text;
  }
  boost::asio::io_context io;
  // Port 0 lets the system pick a free one, and the acceptor holds it on all IPv4 addresses until
  // the test ends, so it is still taken when the choice tries it.
  tcp::acceptor taken(io, tcp::endpoint(boost::asio::ip::address_v4::any(), 0));
  const std::uint16_t busy = taken.local_endpoint().port();
  quorvel::testing::write_file(dir.path() / "bridge_port.txt", std::to_string(busy));
  const std::uint16_t chosen = bridge::choose_bridge_port(dir.path());
  EXPECT_NE(chosen, busy);
  EXPECT_NE(chosen, 0);
  // With no state folder a port is still chosen.
  EXPECT_NE(bridge::choose_bridge_port(std::nullopt), 0);
}

TEST(BridgeState, StartMakesTokenOutboxAndPort) {
  TempDir dir;
  auto events = core::event_channel(16);
  // The "data" folder does not exist yet, so the start has to make it. A last argument of 0 still
  // ends in a real port, while the 9000 passed further down is reported as given.
  auto made = bridge::start_companion_bridge_at(dir.path() / "data", nullptr, {}, events, 0);
  ASSERT_TRUE(made.has_value()) << made.error().text();
  EXPECT_EQ(made->pairing_token.size(), 36u);
  // The token has the 8-4-4-4-12 form of a UUID, 36 characters with its hyphens. Index 14
  // (8+1+4+1) is the version digit, and 4 means randomly generated.
  EXPECT_EQ(made->pairing_token[14], '4');
  const auto token_file = dir.path() / "data" / "pairing_token.txt";
  EXPECT_EQ(quorvel::testing::read_file(token_file), made->pairing_token);
  // Owner read and write and nothing else, because the token in this file is what lets a caller
  // in.
  EXPECT_EQ(std::filesystem::status(token_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(bridge::bridge_port(*made), 0);
  bridge::SyncBridge copy = *made;
  // Copies share one port cell and one outbox, so a port stored through the copy is read back
  // through the first bridge.
  copy.port->store(4242);
  EXPECT_EQ(bridge::bridge_port(*made), 4242);
  EXPECT_EQ(copy.outbox, made->outbox);
  // A second start over the same folder, with the first bridge still held, has to succeed and make
  // a new token instead of taking up the one on disk.
  auto again = bridge::start_companion_bridge_at(dir.path() / "data", nullptr, {}, events, 9000);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(bridge::bridge_port(*again), 9000);
  EXPECT_NE(again->pairing_token, made->pairing_token);
}

// A damaged outbox never stops the start: one that is no database, and one
// whose damage shows only when its rows are read as the start reads them,
// are kept aside as they are, and the bridge starts with a new one.
TEST(BridgeState, ADamagedOutboxIsKeptAsideAndTheBridgeStarts) {
  TempDir dir;
  auto events = core::event_channel(16);
  std::filesystem::create_directories(dir.path() / "bad");
  // No SQLite header at the front, so this is refused as a database whatever its length.
  const std::string garbage(2048, 'x');
  quorvel::testing::write_file(dir.path() / "bad" / "companion_outbox.sqlite3", garbage);
  auto started = bridge::start_companion_bridge_at(dir.path() / "bad", nullptr, {}, events, 0);
  ASSERT_TRUE(started.has_value()) << started.error().text();
  auto kept = bridge::outbox_kept_aside(*started->outbox);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->reason, "file is not a database");
  EXPECT_EQ(quorvel::testing::read_file(kept->file), garbage);

  // A real outbox with rows, its table's pages then overwritten.
  const std::filesystem::path folder = dir.path() / "pages";
  {
    // The store lives only in this block, so that it is let go before the file's bytes are read
    // and overwritten.
    auto store = bridge::open_outbox_at(folder);
    ASSERT_TRUE(store.has_value());
    // 40 notes of 900 characters are 36,000 bytes, well past the four pages of 4096 that the size
    // check below asks for.
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(bridge::outbox_insert(**store, "app-a", "text_note", std::string(900, 'n')));
  }
  const std::filesystem::path file = folder / bridge::kOutboxFileName;
  std::string bytes = quorvel::testing::read_file(file);
  ASSERT_GT(bytes.size(), 4u * 4096);
  // The first 4096 bytes stay whole: they hold the database header and the schema, so the file
  // still opens and the damage comes to light only in the pages behind them.
  for (std::size_t at = 4096; at < bytes.size(); ++at) bytes[at] = static_cast<char>(0xA5);
  quorvel::testing::write_file(file, bytes);
  auto damaged = bridge::start_companion_bridge_at(folder, nullptr, {}, events, 0);
  ASSERT_TRUE(damaged.has_value()) << damaged.error().text();
  kept = bridge::outbox_kept_aside(*damaged->outbox);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->reason, "database disk image is malformed");
  EXPECT_EQ(quorvel::testing::read_file(kept->file), bytes);
  // None of the 40 notes is carried over into the new outbox.
  EXPECT_TRUE(bridge::outbox_list(*damaged->outbox).value().empty());
}

// The cells last as long as the process and nothing here empties them, so the first check holds
// only if no earlier test in the same program has set the part page hook.
TEST(BridgeHooks, FirstValueStays) {
  EXPECT_EQ(bridge::part_page_hook(), nullptr);
  bridge::set_part_page_hook([](std::string_view id) { return std::optional<std::string>("first " + std::string(id)); });
  bridge::set_part_page_hook([](std::string_view) { return std::optional<std::string>("second"); });
  ASSERT_NE(bridge::part_page_hook(), nullptr);
  EXPECT_EQ((*bridge::part_page_hook())("p1"), std::optional<std::string>("first p1"));

  // This has to come before "token-b", which would otherwise stay for the rest of the process. If
  // another test has already installed the recording hook, the check still holds, since the token
  // is the same.
  bridge_test::install_recording_instance_hook();
  bridge::set_instance_hook("token-b", [](bridge::InstanceMessage) {});
  ASSERT_NE(bridge::instance_hook(), nullptr);
  EXPECT_EQ(bridge::instance_hook()->first, bridge_test::kInstanceToken);
}

}  // namespace
