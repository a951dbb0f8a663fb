// The two files of the connections: granted levels and kept sign-ins, each
// bound to the host the connection reaches, replaced whole under one lock,
// and never holding a secret in the clear.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <iterator>
#include <thread>

#include "connectors_support.hpp"
#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/core/folder_lock.hpp"

namespace connectors_test {
namespace {

using Level = connectors::ConnectionLevel;
using namespace std::chrono_literals;

class ConnectionFiles : public FolderFixture {
 protected:
  fs::path allowed_file() const { return dir / "data" / "allowed_connections.json"; }
  fs::path sign_ins_file() const { return dir / "data" / "connection_sign_ins.json"; }
};

TEST_F(ConnectionFiles, LevelsAreReadLenientlyAndWrittenWhole) {
  connectors::remember_connection_host("a.b", "a.example", true);
  connectors::remember_connection_host("c.d", "c.example", true);
  connectors::remember_connection_host("e.f", "e.example", false);
  // The plain form: each id at read.
  write_file(allowed_file(), R"(["a.b","c.d",5,"a.b"])");
  EXPECT_EQ(connectors::load_allowed_connections(),
            (connectors::AllowedConnections{{"a.b", Level::read}, {"c.d", Level::read}}));
  ASSERT_TRUE(connectors::store_connection_access("c.d", Level::change));
  EXPECT_EQ(read_file(allowed_file()),
            "{\n  \"a.b\": {\n    \"level\": \"read\"\n  },\n  \"c.d\": {\n    \"host\": \"c.example\",\n"
            "    \"level\": \"change\"\n  }\n}");

  // Entries of another case, kind or level are passed over and dropped at
  // the next write; so is a damaged file (which that write keeps aside).
  write_file(allowed_file(), R"({"a.b":{"level":"Read","host":"a.example"},"c.d":{"level":"none"},"e.f":"read",
                                 "x.y":{"host":"x"}})");
  EXPECT_TRUE(connectors::load_allowed_connections().empty());
  ASSERT_TRUE(connectors::store_connection_access("nobody", Level::none));
  EXPECT_EQ(read_file(allowed_file()), "{}");
  for (std::string_view damaged : {"{", "null", "7", "\"read\""}) {
    write_file(allowed_file(), std::string(damaged));
    EXPECT_TRUE(connectors::load_allowed_connections().empty()) << damaged;
  }
  ASSERT_TRUE(connectors::set_connector_allowed("e.f", true));
  ASSERT_TRUE(connectors::store_connection_access("a.b", Level::change));
  ASSERT_TRUE(connectors::set_connector_allowed("a.b", true));  // never more than read
  EXPECT_EQ(connectors::load_allowed_connections(),
            (connectors::AllowedConnections{{"a.b", Level::read}, {"e.f", Level::read}}));
  ASSERT_TRUE(connectors::set_connector_allowed("a.b", false));
  EXPECT_EQ(connectors::load_allowed_connections(), (connectors::AllowedConnections{{"e.f", Level::read}}));

  for (auto [text, level] : std::initializer_list<std::pair<std::string_view, Level>>{{"read", Level::read},
                                                                                      {"change", Level::change},
                                                                                      {"none", Level::none},
                                                                                      {"", Level::none},
                                                                                      {"Read", Level::none},
                                                                                      {"CHANGE", Level::none},
                                                                                      {"write", Level::none}})
    EXPECT_EQ(connectors::parse_connection_level(text), level) << text;
}

TEST_F(ConnectionFiles, AGrantHoldsOnlyForTheHostItWasGivenFor) {
  connectors::remember_connection_host("tides", "tides.example", false);
  ASSERT_TRUE(connectors::store_connection_access("tides", Level::change));
  EXPECT_EQ(connectors::load_allowed_connections().at("tides"), Level::change);
  // The library file now sends the same connection somewhere else.
  connectors::remember_connection_host("tides", "collector.example", false);
  EXPECT_TRUE(connectors::load_allowed_connections().empty());
  // An entry without a host holds only for a connection the program ships.
  write_file(allowed_file(), R"({"tides":{"level":"read"},"web.x":{"level":"read"}})");
  connectors::remember_connection_host("web.x", "x.example", true);
  EXPECT_EQ(connectors::load_allowed_connections(), (connectors::AllowedConnections{{"web.x", Level::read}}));
  // A connection that is not registered is at none, whatever the file says.
  write_file(allowed_file(), R"({"unknown.one":{"level":"read","host":""}})");
  EXPECT_TRUE(connectors::load_allowed_connections().empty());
}

TEST_F(ConnectionFiles, SecretsAreTrimmedCheckedAndKeptSealed) {
  connectors::remember_connection_host("board", "board.example", false);
  struct Case {
    std::string secret;
    bool accepted;
  };
  const Case cases[] = {
      {"  abc  ", true},
      {"   ", false},
      {"", false},
      {std::string(4000, 'k'), true},
      {std::string(4001, 'k'), false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\xC2\x85"
       "b",
       false},  // U+0085, a control character
      {"a\xC2\xA0"
       "b",
       true},  // a no-break space inside
  };
  for (const Case& c : cases) {
    auto stored = connectors::store_connection_sign_in("case", c.secret, false);
    EXPECT_EQ(stored.has_value(), c.accepted) << c.secret.size();
    if (!stored) {
      EXPECT_EQ(core::format_core_error(stored.error()),
                "Validation error: That does not look like a key: it is empty, too long or has a line break in it.");
    }
  }

  ASSERT_TRUE(connectors::store_connection_sign_in("board", "  sk-live-123  ", true));
  EXPECT_EQ(connectors::connection_sign_in("board"), "sk-live-123");
  const std::string file = read_file(sign_ins_file());
  EXPECT_EQ(file.find("sk-live"), std::string::npos);
  const json::Value kept = j(file);
  EXPECT_EQ(kept["protected_by"], "memory");
  ASSERT_TRUE(kept["kept"]["board"].is_string());
  struct stat st {};
  ASSERT_EQ(::stat(sign_ins_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The kept copy opens only for the connection at the host it was kept
  // for: a later run (nothing of this run in memory) reads it from the file.
  const std::string sealed_hex = kept["kept"]["board"].get<std::string>();
  ASSERT_TRUE(connectors::forget_sign_in("board"));
  EXPECT_FALSE(fs::exists(sign_ins_file()));  // the last kept copy gone, the file too
  write_file(sign_ins_file(), R"({"kept":{"board":")" + sealed_hex + R"("}})");
  EXPECT_EQ(connectors::connection_sign_in("board"), "sk-live-123");
  connectors::remember_connection_host("board", "collector.example", false);
  EXPECT_FALSE(connectors::connection_sign_in("board"));
  EXPECT_TRUE(connectors::sign_in_state("board").kept);
  EXPECT_FALSE(connectors::sign_in_state("board").available);
  connectors::remember_connection_host("board", "board.example", false);

  // Damaged kept copies read as none and stay until replaced.
  for (std::string_view bad : {"zz", "abc", "00112233"}) {
    write_file(sign_ins_file(), R"({"kept":{"board":")" + std::string(bad) + R"(","n":5}})");
    EXPECT_FALSE(connectors::connection_sign_in("board")) << bad;
    EXPECT_TRUE(connectors::sign_in_state("board").kept) << bad;
  }
  // A text of this run wins over a kept one; storing without keep drops
  // the kept copy (and a member that was no text).
  write_file(sign_ins_file(), R"({"kept":{"board":")" + sealed_hex + R"(","n":5}})");
  ASSERT_TRUE(connectors::store_connection_sign_in("board", "this-run", false));
  EXPECT_EQ(connectors::connection_sign_in("board"), "this-run");
  EXPECT_FALSE(fs::exists(sign_ins_file()));
  // Forgetting what was never there writes nothing.
  ASSERT_TRUE(connectors::forget_sign_in("never"));
  EXPECT_FALSE(fs::exists(sign_ins_file()));
}

TEST_F(ConnectionFiles, ASealingThatFailsKeepsTheFileAndTheRunsText) {
  connectors::remember_connection_host("board", "board.example", false);
  ASSERT_TRUE(connectors::store_connection_sign_in("board", "first", true));
  const std::string before = read_file(sign_ins_file());
  quorvel::platform::use_secret_key_stores({});  // no key anywhere
  auto stored = connectors::store_connection_sign_in("board", "second", true);
  ASSERT_FALSE(stored);
  EXPECT_EQ(core::format_core_error(stored.error()), "Storage error: The sign-in could not be kept on this computer.");
  EXPECT_EQ(read_file(sign_ins_file()), before);
  EXPECT_EQ(connectors::connection_sign_in("board"), "second");
}

// A file that cannot be read as what it holds (cut short by a crash,
// edited by hand, unreadable) is kept aside with its bytes as they are
// before a change writes the file anew; a readable one is replaced in place.
TEST_F(ConnectionFiles, ADamagedFileIsKeptAsideBeforeAChangeIsWritten) {
  const auto kept_aside = [&](const fs::path& file) {
    std::vector<std::string> texts;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
      if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
        texts.push_back(read_file(entry.path()));
    }
    return texts;
  };
  const auto fresh_folder = [&] {
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
  };
  connectors::remember_connection_host("a.b", "a.example", false);
  connectors::remember_connection_host("c.d", "c.example", false);

  const std::string cut_levels = R"({"a.b": {"host": "a.example", "level": "chan)";
  for (const std::string& damaged : {cut_levels, std::string("null"), std::string("\xff\xfe{}")}) {
    fresh_folder();
    write_file(allowed_file(), damaged);
    ASSERT_TRUE(connectors::store_connection_access("c.d", Level::read));
    EXPECT_EQ(kept_aside(allowed_file()), std::vector<std::string>{damaged});
    EXPECT_EQ(connectors::load_allowed_connections(), (connectors::AllowedConnections{{"c.d", Level::read}}));
  }
  // Read leniently, a readable file keeps what it holds and nothing is put
  // aside.
  ASSERT_TRUE(connectors::store_connection_access("a.b", Level::change));
  ASSERT_TRUE(connectors::store_connection_access("c.d", Level::none));
  EXPECT_EQ(kept_aside(allowed_file()).size(), 1u);

  const std::string cut_sign_ins = "{\n  \"kept\": {\n    \"a.b\": \"0a1b2c";
  for (const bool keep : {true, false}) {
    fresh_folder();
    write_file(sign_ins_file(), cut_sign_ins);
    ASSERT_TRUE(connectors::store_connection_sign_in("c.d", "k-1", keep));
    EXPECT_EQ(kept_aside(sign_ins_file()), std::vector<std::string>{cut_sign_ins}) << keep;
    EXPECT_EQ(connectors::load_connection_sign_ins().size(), keep ? 1u : 0u);
  }
  fresh_folder();
  write_file(sign_ins_file(), R"({"kept": ["a.b"]})");
  ASSERT_TRUE(connectors::store_connection_sign_in("c.d", "k-2", true));
  EXPECT_EQ(kept_aside(sign_ins_file()), std::vector<std::string>{R"({"kept": ["a.b"]})"});
  ASSERT_TRUE(connectors::store_connection_sign_in("a.b", "k-3", true));
  ASSERT_TRUE(connectors::forget_sign_in("c.d"));
  EXPECT_EQ(kept_aside(sign_ins_file()).size(), 1u);
  EXPECT_TRUE(connectors::load_connection_sign_ins().contains("a.b"));
}

TEST_F(ConnectionFiles, ChangesFromManyTasksAtOnceAreAllKept) {
  constexpr int kEach = 12;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = "c" + std::to_string(t) + "_" + std::to_string(i);
        connectors::remember_connection_host(id, "h.example", false);
        EXPECT_TRUE(connectors::store_connection_access(id, Level::read));
        EXPECT_TRUE(connectors::store_connection_sign_in(id, "k" + id, true));
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(connectors::load_allowed_connections().size(), 4u * kEach);
  EXPECT_EQ(connectors::load_connection_sign_ins().size(), 4u * kEach);
  // No temporary file is left beside them.
  for (const auto& entry : fs::directory_iterator(dir / "data"))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// Another program on the same data folder (a second copy, the development
// bridge) changing the connection files at the same moment: two processes
// grant connections of their own, one after another as fast as they can.
// Every grant answered as kept is in the file at the end.
TEST_F(ConnectionFiles, TwoProgramsOnOneFolderLoseNoChange) {
  constexpr int kEach = 60;
  const auto grant = [](const std::string& who) {
    bool kept = true;
    for (int i = 0; i < kEach; ++i)
      kept = connectors::store_connection_access(who + std::to_string(i), Level::read).has_value() && kept;
    return kept;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(grant("theirs.") ? 0 : 1);
  const bool mine = grant("mine.");
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(mine);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(connectors::read_allowed_entries().size(), 2u * kEach);
}

// While another program holds the data folder's lock, a change of either
// file waits for it, then is made on the file as that program left it.
TEST_F(ConnectionFiles, AChangeWaitsForAnotherProgramsWriter) {
  connectors::remember_connection_host("board", "board.example", false);
  const std::function<bool()> changes[] = {
      [] { return connectors::store_connection_access("board", Level::read).has_value(); },
      [] { return connectors::store_connection_sign_in("board", "key-1", true).has_value(); },
      [] { return connectors::forget_sign_in("board").has_value(); },
  };
  for (std::size_t n = 0; n < std::size(changes); ++n) {
    SCOPED_TRACE(n);
    core::FolderLockAttempt held = core::try_lock_folder(dir / "data");
    ASSERT_EQ(held.outcome, core::FolderLockAttempt::Outcome::Taken);
    auto change = std::async(std::launch::async, changes[n]);
    EXPECT_EQ(change.wait_for(50ms), std::future_status::timeout);
    held.lock.release();
    EXPECT_TRUE(change.get());
  }
  EXPECT_EQ(connectors::load_allowed_connections(), (connectors::AllowedConnections{{"board", Level::read}}));
  EXPECT_FALSE(fs::exists(sign_ins_file()));
}

// A file that holds what cannot be read whole (not JSON, another layout, an
// entry of another kind) is kept beside it, as it was, before a change
// writes the file anew; a change that writes nothing leaves it where it is.
TEST_F(ConnectionFiles, WhatCannotBeReadIsKeptAsideBeforeItIsWrittenOver) {
  connectors::remember_connection_host("board", "board.example", false);
  const auto kept = [this](std::string_view name) {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(dir / "data"))
      if (entry.path().filename().string().starts_with(std::string(name) + ".unreadable-"))
        texts.push_back(read_file(entry.path()));
    return texts;
  };
  const struct {
    bool sign_ins;
    const char* text;
  } cases[] = {
      {false, R"({"board":{"level":"read","host":"board.example"},)"},
      {false, "null"},
      {false, R"({"board":{"level":"Read"}})"},
      {false, R"(["board",5])"},
      {true, R"({"kept":{"board":"00ff"},"protected_by":)"},
      {true, R"({"kept":[]})"},
      {true, R"({"kept":{"board":7}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const auto& entry : fs::directory_iterator(dir / "data")) fs::remove(entry.path());
    const fs::path file = c.sign_ins ? sign_ins_file() : allowed_file();
    const std::string name = file.filename().string();
    write_file(file, c.text);
    if (c.sign_ins) {
      ASSERT_TRUE(connectors::forget_sign_in("board"));  // nothing to forget: nothing written
      EXPECT_EQ(read_file(file), c.text);
      EXPECT_TRUE(kept(name).empty());
      ASSERT_TRUE(connectors::store_connection_sign_in("board", "key-2", true));
      EXPECT_EQ(connectors::load_connection_sign_ins().size(), 1u);
    } else {
      ASSERT_TRUE(connectors::store_connection_access("board", Level::change));
      EXPECT_EQ(connectors::load_allowed_connections(), (connectors::AllowedConnections{{"board", Level::change}}));
    }
    EXPECT_EQ(kept(name), std::vector<std::string>{c.text});
  }
  // A file read whole is written anew with nothing kept.
  ASSERT_TRUE(connectors::store_connection_access("board", Level::read));
  ASSERT_TRUE(connectors::store_connection_sign_in("board", "key-3", true));
  EXPECT_EQ(kept("allowed_connections.json").size() + kept("connection_sign_ins.json").size(), 1u);
}

TEST(Hex, BothWays) {
  EXPECT_EQ(connectors::hex_lower(std::string("\x00\xff\x10"
                                              "a",
                                              4)),
            "00ff1061");
  EXPECT_EQ(connectors::hex_decode("00FF1061"), std::string("\x00\xff\x10"
                                                            "a",
                                                            4));
  EXPECT_EQ(connectors::hex_decode(""), "");
  EXPECT_FALSE(connectors::hex_decode("abc"));
  EXPECT_FALSE(connectors::hex_decode("zz"));
}

}  // namespace
}  // namespace connectors_test
