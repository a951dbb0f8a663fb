// The update list: its signature and reading, the check against a loopback
// feed over the real HTTP client (with the test seam for plain http), the
// status lines, installing on request and the update thread's pass.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "quorvel/core/brand.hpp"
#include "quorvel/shell/updates.hpp"
#include "shell_support.hpp"
#include "update_signing.hpp"

namespace shell_test {
namespace {

// Serves fixed answers by path, one request a connection, and notes what it
// was asked.
class FeedServer {
 public:
  // Binds to port 0, so the system picks a free port and tests can run side by side; getsockname
  // then tells which one it was. The socket listens before the thread starts, so a request sent
  // right after construction waits in the queue instead of being refused.
  FeedServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread sees the flag after its current poll, at most about 20 ms when idle. The socket is
  // closed only after the join, since the thread still uses it until then.
  ~FeedServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  // Replaces an earlier answer for the same path, which lets a test change the feed between two
  // checks.
  void answer(const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[path] = {status, std::move(body)};
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Counts since the server was made, not since the last call. A path that was never asked for
  // gets an entry of 0.
  int asked(const std::string& path) {
    std::lock_guard lock(mutex_);
    return asked_[path];
  }
  std::string last_request() {
    std::lock_guard lock(mutex_);
    return last_request_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The short timeout is what lets the loop look at `stop_` again; a blocking accept would
      // keep the destructor waiting for a connection.
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      // A request may arrive in several pieces, so reading goes on to the blank line that ends the
      // headers. A body is not waited for.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      // The path lies between the first two spaces: in "GET /manifest.json HTTP/1.1" it starts at
      // 4. If the client closes without sending anything, find gives npos, adding 1 wraps to 0,
      // and the path is empty.
      const std::size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      // What a path without a set answer gets.
      std::pair<int, std::string> reply{404, ""};
      {
        std::lock_guard lock(mutex_);
        ++asked_[path];
        last_request_ = request;
        // Copies the answer under the lock, so that sending it below doesn't hold up a test
        // calling `answer` or `asked`.
        if (auto it = answers_.find(path); it != answers_.end()) reply = it->second;
      }
      const std::string head = "HTTP/1.1 " + std::to_string(reply.first) +
                               " X\r\nContent-Length: " + std::to_string(reply.second.size()) +
                               "\r\nConnection: close\r\n\r\n";
      const std::string whole = head + reply.second;
      for (std::size_t sent = 0; sent < whole.size();) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a client that
        // hung up early, as one may on a list that is too long, into an error return; otherwise
        // SIGPIPE would end the test process.
        const ssize_t n = ::send(client, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(client);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::map<std::string, int> asked_;
  std::string last_request_;
};

// A fixed clock, in seconds, so that stored check times can be compared exactly.
constexpr std::int64_t kNow = 1700000000;

// A check's outcome in words: the newer version, "none" or "error: ...".
std::string outcome(const std::expected<std::optional<std::string>, std::string>& checked) {
  if (!checked) return "error: " + checked.error();
  return checked->value_or("none");
}

// The version goes into the JSON unescaped, so it must not hold quotes or backslashes.
std::string list_of(std::string_view version) {
  return R"({"version":")" + std::string(version) + R"(","files":[{"os":"windows","kind":"msixbundle"}]})";
}

TEST(UpdateList, SignatureChecks) {
  TestSigner signer;
  TestSigner stranger;
  const std::string list = list_of("0.6.0");
  const std::string signature = signer.sign(list);
  const std::string key = signer.public_key();
  // Base64 turns the 32 bytes of a key into 44 characters and the 64 of a signature into 88, the
  // last two being `=`. The cases below cut these texts at fixed places and rely on those lengths.
  ASSERT_EQ(key.size(), 44u);
  ASSERT_EQ(signature.size(), 88u);
  ASSERT_TRUE(signature.ends_with("=="));

  const auto verified = shell::verify_update_signature(list, signature + "\r\n", key);
  ASSERT_TRUE(verified.has_value());  // white space around the text is trimmed
  EXPECT_EQ(verified->version, "0.6.0");
  ASSERT_EQ(verified->files.size(), 1u);
  EXPECT_EQ(verified->files[0].kind, "msixbundle");

  // Turns 0.6.0 into 1.6.0. The list stays readable, so only the signature can be the reason for
  // refusing it.
  std::string changed = list;
  changed[changed.find("0.6.0")] = '1';
  const std::string bytes = signer.signature_bytes(list);
  const std::string unversioned = R"({"files":[]})";
  struct Case {
    std::string what;
    std::string list;
    std::string signature;
    std::string key;
  };
  // Each case spoils one thing and keeps the rest valid. The last one is properly signed, which
  // shows that a good signature alone isn't enough: the list must be readable too.
  const std::vector<Case> refused = {
      {"one byte off", changed, signature, key},
      {"63 bytes", list, base64(bytes.substr(0, 63)), key},
      {"65 bytes", list, base64(bytes + "x"), key},
      {"no closing =", list, signature.substr(0, 86), key},
      {"another key", list, signature, stranger.public_key()},
      {"a short key", list, signature, base64(std::string(31, 'k'))},
      {"no key built in", list, signature, ""},
      {"signed, but no version", unversioned, signer.sign(unversioned), key},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(shell::verify_update_signature(c.list, c.signature, c.key), std::nullopt) << c.what;
  }
}

TEST(UpdateList, StrictReading) {
  struct Case {
    std::string text;
    bool readable;
  };
  // Unknown keys, a null url and white space after the object are accepted. A missing version or
  // kind, a value of the wrong type, a repeated key, text after the object and a list that isn't
  // an object are refused.
  const std::vector<Case> cases = {
      {R"({"version":"1.0"})", true},
      {R"({"version":"1.0","files":[{"os":"linux","kind":"deb","url":null,"more":1}],"extra":true} )" "\n", true},
      {R"({"files":[]})", false},
      {R"({"version":1})", false},
      {R"({"version":"1.0","files":[{"os":"windows"}]})", false},
      {R"({"version":"1.0","files":[{"os":"windows","kind":"msixbundle","url":5}]})", false},
      {R"({"version":"1.0"} x)", false},
      {R"({"version":"1.0","version":"2.0"})", false},
      {"[1]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::parse_manifest(c.text).has_value(), c.readable) << c.text;
}

class UpdateFeedTest : public ::testing::Test {
 protected:
  TempDir dir;
  FeedServer feed;
  TestSigner signer;
  std::vector<bool> installs;
  // Starts out as success; a test assigns an error to make the installation fail.
  std::expected<void, std::string> install_result;
  std::function<void()> during_install;
  std::int64_t now = kNow;

  // Each call loads a new state from the same updates.json, so it starts from what an earlier
  // state in the test has stored. The callbacks point back into the fixture, which therefore has
  // to outlive the state.
  std::shared_ptr<shell::UpdateState> state(bool loopback_allowed = true) {
    shell::UpdateSetup setup;
    setup.base = true;
    setup.path = dir / "updates.json";
    setup.feed = feed.url("/manifest.json");
    setup.fetch = [loopback_allowed](std::string_view address) {
      return shell::fetch_update_list(address, {.allow_loopback_http = loopback_allowed});
    };
    // Reads the member at each call, so a test can move the clock of a state that already exists.
    setup.now = [this] { return now; };
    setup.public_key = signer.public_key();
    // Notes the request, runs the test's hook while the installation counts as under way, and only
    // then gives the result.
    setup.install = [this](bool at_once) -> std::expected<void, std::string> {
      installs.push_back(at_once);
      if (during_install) during_install();
      return install_result;
    };
    return shell::load_update_state(std::move(setup));
  }
  // Signs exactly the bytes it serves. The line end after the signature is there because a
  // signature file commonly has one, and the check trims it.
  void publish(const std::string& list) {
    feed.answer("/manifest.json", 200, list);
    feed.answer("/manifest.json.sig", 200, signer.sign(list) + "\n");
  }
};

TEST_F(UpdateFeedTest, ANewerListIsRecordedAndHeld) {
  publish(list_of("0.6.0"));
  auto updates = state();
  EXPECT_EQ(outcome(shell::check_update_list(*updates)), "0.6.0");
  EXPECT_NE(feed.last_request().find("User-Agent: Quorvel/0.5.1\r\n"), std::string::npos) << feed.last_request();
  EXPECT_EQ(read_file(dir / "updates.json"),
            "{\n  \"choice\": \"tell\",\n  \"checked\": 1700000000,\n  \"available\": \"0.6.0\",\n  \"staged\": null\n}");
  // Apart from the version in the file, the state keeps the verified list itself in memory;
  // installing needs that list.
  EXPECT_EQ(updates->loaded_list_version(), "0.6.0");
  EXPECT_EQ(shell::update_status(*updates)["line"], "Quorvel 0.6 is available.");

  // The same version as this copy: checked, nothing available, and no list
  // is held that could be installed.
  publish(list_of("0.5.1"));
  // Moves the clock so that the stored time shows the second check was recorded although it found
  // nothing new.
  now += 10;
  EXPECT_EQ(outcome(shell::check_update_list(*updates)), "none");
  EXPECT_EQ(updates->stored().checked, kNow + 10);
  EXPECT_EQ(updates->stored().available, std::nullopt);
  EXPECT_EQ(updates->loaded_list_version(), std::nullopt);
  // This call works from the held list and doesn't ask the feed. With the list dropped it must
  // fail before the installer is called.
  EXPECT_EQ(shell::install_update_package(*updates, true), std::unexpected(std::string(shell::kNothingNewerText)));
  EXPECT_TRUE(installs.empty());
}

// Runs all cases on one state, so nothing left behind by one failure may help a later check
// through.
TEST_F(UpdateFeedTest, FailedChecksRecordNothing) {
  auto updates = state();
  struct Case {
    std::string what;
    std::function<void()> serve;
    std::string error;
    int signature_requests;
  };
  const std::string list = list_of("0.6.0");
  const std::vector<Case> cases = {
      {"list missing", [&] { feed.answer("/manifest.json", 404, ""); }, "the update list answered 404", 0},
      {"signature missing",
       [&] {
         feed.answer("/manifest.json", 200, list);
         feed.answer("/manifest.json.sig", 500, "");
       },
       "the update list's signature answered 500", 1},
      {"signature of another list",
       [&] {
         feed.answer("/manifest.json", 200, list);
         feed.answer("/manifest.json.sig", 200, signer.sign(list_of("0.7.0")));
       },
       "the update list's signature didn't match", 1},
      {"list too long",
       [&] { feed.answer("/manifest.json", 200, list + std::string(shell::kMaxUpdateListBytes, ' ')); },
       "the update list was larger than expected", 0},
  };
  // The server's count runs on through the cases, so the expected one is summed up as well: 0, 1,
  // 2 and still 2. A list that is missing or too long must end the check before its signature is
  // fetched.
  int signature_requests = 0;
  for (const Case& c : cases) {
    c.serve();
    EXPECT_EQ(outcome(shell::check_update_list(*updates)), "error: " + c.error) << c.what;
    signature_requests += c.signature_requests;
    EXPECT_EQ(feed.asked("/manifest.json.sig"), signature_requests) << c.what;
  }
  // Not even the time of the check is kept. A stored time would make the update thread wait a day
  // before trying again.
  EXPECT_FALSE(fs::exists(dir / "updates.json"));
  EXPECT_EQ(updates->stored().checked, 0);
  EXPECT_EQ(updates->loaded_list_version(), std::nullopt);
}

TEST_F(UpdateFeedTest, ListSizeLimitIsOneMillionBytes) {
  std::string list = list_of("0.6.0");
  // Pads the list to exactly the limit, which must still pass; one more space is refused.
  // `publish` signs both texts afresh, so the size alone decides.
  list += std::string(shell::kMaxUpdateListBytes - list.size(), ' ');  // white space may follow the object
  publish(list);
  auto updates = state();
  EXPECT_EQ(outcome(shell::check_update_list(*updates)), "0.6.0");
  publish(list + " ");
  EXPECT_EQ(outcome(shell::check_update_list(*updates)), "error: " + std::string(shell::kTooLargeText));
}

TEST_F(UpdateFeedTest, OnlyHttpsOutsideTheTestSeam) {
  publish(list_of("0.6.0"));
  // The address is the same loopback one over plain http, only without the seam. The count of 0
  // shows it is turned down before any request goes out.
  auto updates = state(false);
  EXPECT_EQ(outcome(shell::check_update_list(*updates)), "error: " + std::string(shell::kUnreachableText));
  EXPECT_EQ(feed.asked("/manifest.json"), 0);
  // The seam opens the way for http only: another scheme stays refused with it switched on.
  EXPECT_EQ(shell::fetch_update_list("ftp://127.0.0.1/manifest.json", {.allow_loopback_http = true}),
            std::unexpected(std::string(shell::kUnreachableText)));
  // Here the scheme is allowed but the connection fails, and the caller gets the same text as for
  // a refused address.
  EXPECT_EQ(shell::fetch_update_list("https://127.0.0.1:1/manifest.json"),
            std::unexpected(std::string(shell::kUnreachableText)));
}

TEST_F(UpdateFeedTest, InstallingOnRequestChecksFirst) {
  auto updates = state();
  // When the check fails, its error is handed on as the result and the installer isn't called.
  feed.answer("/manifest.json", 404, "");
  EXPECT_EQ(shell::install_update_now(*updates), std::unexpected(std::string("the update list answered 404")));
  EXPECT_TRUE(installs.empty());

  publish(list_of("0.6.0"));
  std::string line_while_installing;
  // Asks for the status from inside the installer, the one moment when the passing line can be
  // seen. It also shows that reading the status isn't blocked by an installation under way.
  during_install = [&] { line_while_installing = shell::update_status(*updates)["line"]; };
  const auto status = shell::install_update_now(*updates);
  ASSERT_TRUE(status.has_value()) << status.error();
  // True stands for an installation asked for by the user; the thread's pass hands over false.
  EXPECT_EQ(installs, std::vector<bool>{true});
  EXPECT_EQ(line_while_installing, "Updating\u2026");
  EXPECT_EQ((*status)["line"], "Quorvel 0.6 is installed. It opens the next time you start Quorvel.");
  EXPECT_EQ((*status)["action"], nullptr);
  EXPECT_EQ(updates->stored().staged, "0.6.0");

  // A failed installation stages nothing and clears the line.
  install_result = std::unexpected(std::string("no room"));
  // The new state loads a file in which 0.6.0 is already staged. The installer's error still comes
  // back, so a request installs again rather than stopping at the staged version.
  auto fresh = state();
  EXPECT_EQ(shell::install_update_now(*fresh), std::unexpected(std::string("no room")));
  EXPECT_EQ(fresh->update_line(), std::nullopt);
}

TEST_F(UpdateFeedTest, TheThreadsPass) {
  publish(list_of("0.6.0"));
  struct Case {
    shell::UpdateChoice choice;
    std::int64_t checked;
    bool fetched;
    std::vector<bool> installs;
  };
  // A check is due once 86400 seconds have gone by: at 86399 nothing is fetched, at 86400 it is. A
  // time 5000 seconds ahead gives a negative age and so isn't due. Off never fetches, Tell fetches
  // without installing, and Auto does both.
  const std::vector<Case> cases = {
      {shell::UpdateChoice::Tell, 0, true, {}},
      {shell::UpdateChoice::Auto, 0, true, {false}},  // installed for the next start
      {shell::UpdateChoice::Off, 0, false, {}},
      {shell::UpdateChoice::Tell, kNow - 86399, false, {}},
      {shell::UpdateChoice::Tell, kNow - 86400, true, {}},
      {shell::UpdateChoice::Tell, kNow + 5000, false, {}},  // a check time in the future
  };
  for (const Case& c : cases) {
    shell::StoredUpdates stored;
    stored.choice = c.choice;
    stored.checked = c.checked;
    // Written before the state is made, because choice and check time are read from the file on
    // loading. It also wipes what the case before had stored.
    write_file(dir / "updates.json", shell::stored_updates_text(stored));
    installs.clear();
    // The server counts through all cases, so only the difference belongs to this one.
    const int before = feed.asked("/manifest.json");
    auto updates = state();
    shell::update_pass(*updates);
    EXPECT_EQ(feed.asked("/manifest.json") - before, c.fetched ? 1 : 0) << c.checked;
    EXPECT_EQ(installs, c.installs) << c.checked;
    EXPECT_EQ(updates->stored().available, c.fetched ? std::optional<std::string>("0.6.0") : std::nullopt);
    // Only a pass that installed stages a version; one that merely found it leaves this empty.
    EXPECT_EQ(updates->stored().staged, c.installs.empty() ? std::nullopt : std::optional<std::string>("0.6.0"));
  }
}

TEST(UpdateStatus, LinesByPrecedence) {
  TempDir dir;
  struct Case {
    std::string file;
    std::optional<std::string> override_line;
    std::string line;
    json::Value action;
  };
  // An empty file gives the defaults and no line. A staged version wins even over a newer
  // available one, 0.7 here, a line set by the program wins over an available version, and the
  // choice "off" hides what is available. Only the plain "is available" line comes with an action.
  const std::vector<Case> cases = {
      {"", std::nullopt, "", nullptr},
      {R"({"available":"0.6.0"})", std::nullopt, "Quorvel 0.6 is available.", "update"},
      {R"({"choice":"off","available":"0.6.0"})", std::nullopt, "", nullptr},
      {R"({"available":"0.7","staged":"0.6.0"})", std::nullopt,
       "Quorvel 0.6 is installed. It opens the next time you start Quorvel.", nullptr},
      {R"({"available":"0.7"})", "Updating\u2026", "Updating\u2026", nullptr},
  };
  for (const Case& c : cases) {
    write_file(dir / "updates.json", c.file);
    // No fetch or install callback is set, as the status is made from the stored values and the
    // set line alone.
    auto updates = shell::load_update_state({.base = true, .path = dir / "updates.json", .feed = "https://x/m"});
    updates->set_update_line(c.override_line);
    const json::Value status = shell::update_status(*updates);
    EXPECT_EQ(status["line"], c.line) << c.file;
    EXPECT_EQ(status["action"], c.action) << c.file;
    // The ten characters are `{"action":`, so that key comes first and is written even when its
    // value is null.
    EXPECT_EQ(json::to_text(status).value().substr(0, 10), R"({"action":)");
  }
  // With `base` false the status shrinks to one key, without line or action, even though the file
  // still holds an available version from the last case.
  const auto linux_copy = shell::load_update_state({.base = false, .path = dir / "updates.json", .feed = "https://x/m"});
  EXPECT_EQ(json::to_text(shell::update_status(*linux_copy)).value(), R"({"offered":false})");
  // Being a base copy isn't enough: without a feed address the state doesn't update itself either.
  const auto no_feed = shell::load_update_state({.base = true, .path = dir / "updates.json"});
  EXPECT_FALSE(no_feed->updates_itself());
  EXPECT_FALSE(shell::start_update_thread(linux_copy));
}

TEST(UpdateFeedAddress, FromTheEnvironmentElseTheDownloadSite) {
  // The site may be missing from the brand. The expected address is then empty too, so the test
  // holds in both cases.
  const auto fallback = core::download_site_url(core::brand());
  const std::optional<std::string> site = fallback ? std::optional<std::string>(*fallback + "/manifest.json")
                                                   : std::nullopt;
  {
    // The spaces and the line end around the address are trimmed. Each guard sits in its own block
    // so that it has ended before the next one sets the same variable.
    EnvGuard feed("QUORVEL_UPDATE_FEED", "  https://feed.test/list.json \n");
    EXPECT_EQ(shell::update_feed_url(), "https://feed.test/list.json");
  }
  {
    // Nothing is left after trimming, and that counts the same as a variable that isn't set.
    EnvGuard feed("QUORVEL_UPDATE_FEED", " \t");
    EXPECT_EQ(shell::update_feed_url(), site);
  }
  // Given no value on purpose, so that a feed address in the environment the tests run in can't
  // change the result.
  EnvGuard feed("QUORVEL_UPDATE_FEED", std::nullopt);
  EXPECT_EQ(shell::update_feed_url(), site);
}

}  // namespace
}  // namespace shell_test
