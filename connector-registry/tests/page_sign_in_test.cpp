// Signing a connection in on its service's page: the address the browser is
// sent to, the loopback listener against stray, wrong and long answers, the
// trade of the code at a stand-in token service, and the limits in time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "connectors_support.hpp"
#include "quorvel/connectors/page_sign_in.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/testing/stub_service.hpp"

namespace connectors_test {
namespace {

using quorvel::testing::StubAnswer;
using quorvel::testing::StubRequest;
using quorvel::testing::StubService;

// A connection to the loopback port, or -1 when nothing listens there.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The address and the port must both be in network byte order, hence htonl here and htons on the
  // next line.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // On success the open descriptor belongs to the caller, who must close it; on failure it is
  // closed here and only -1 goes out.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

// Whether anything listens on the loopback port; nothing is sent.
bool accepts_connections(std::uint16_t port) {
  // The listener sees a connection that opens and closes without a byte, so this check never
  // counts as an answer from the browser.
  const int fd = connect_to(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// One request to the loopback listener; the whole answer it got.
std::string visit(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  // The marker cannot be mistaken for an HTTP answer, so a test can tell a closed port from a
  // refused request.
  if (fd < 0) return "<no connection>";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // There is no parsing of Content-Length: the answer is whole once the listener closes its side,
  // or recv fails. A listener that kept the connection open would hang the test here.
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// The smallest complete request; the empty line at the end tells the listener that the headers are
// over.
std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

class PageSignIn : public FolderFixture {
 protected:
  // The default answer is the same for whatever path is asked. The lifetime is text, "7200", not a
  // number, so a successful sign-in also shows that this form is read.
  StubService token_service{[](const StubRequest&) {
    return StubAnswer{200, {}, R"({"access_token":"pass-1","refresh_token":"renew-1","expires_in":"7200"})"};
  }};
  // Opened addresses in order, newest last; guarded by opened_mutex, because the sign-in code
  // calls the opener and the tests read the list.
  std::vector<std::string> opened;
  std::mutex opened_mutex;

  void SetUp() override {
    FolderFixture::SetUp();
    ASSERT_TRUE(connectors::forget_sign_in("board"));  // nothing of an earlier test in this run
    // No real browser starts: the address is noted and success reported. The lambda holds this
    // fixture's pointer, so it must be taken out again before the fixture is destroyed, which
    // TearDown does.
    connectors::set_sign_in_page_opener_for_tests([this](std::string_view address) -> quorvel::core::Result<void> {
      std::lock_guard lock(opened_mutex);
      opened.emplace_back(address);
      return {};
    });
    // The connection of the stand-in service, with its page sign-in.
    connection(R"({"id":"board","name":"Board","about":"Notes.","host":")" + token_service.url() +
               R"(","sign_in":{"label":"Board","kind":"page","authorize":")" +
               token_service.url("/auth?prompt=consent") + R"(","token":")" + token_service.url("/token") +
               R"(","client_id":"app/1","scopes":["notes.read","offline"],"grants":"Reads notes."},
               "actions":[{"id":"me","name":"Me","does":"Reads.","path":"/me"}]})");
  }
  void TearDown() override {
    connectors::set_sign_in_page_opener_for_tests(nullptr);
    // Default timings come back here, so the short limits one test sets cannot cut off the waits
    // of a later one.
    connectors::set_page_sign_in_timings_for_tests({});
  }

  // The opened address's redirect port and state.
  std::pair<std::uint16_t, std::string> last_opened() {
    // At least one address must have been opened before this is called, since back() on an empty
    // list is undefined.
    std::lock_guard lock(opened_mutex);
    const std::string& address = opened.back();
    const auto redirect = connectors::query_value(address.substr(address.find('?') + 1), "redirect_uri").value();
    // What remains is like "43210/signed-in"; stoi stops at the slash and yields 43210.
    const std::string port_text = redirect.substr(std::string("http://127.0.0.1:").size());
    return {static_cast<std::uint16_t>(std::stoi(port_text)),
            connectors::query_value(address.substr(address.find('?') + 1), "state").value()};
  }
};

TEST_F(PageSignIn, TheSignInPageAddressCarriesTheChallenge) {
  auto begun = connectors::begin_connection_page_sign_in("board");
  ASSERT_TRUE(begun.has_value()) << core::format_core_error(begun.error());
  // The place shown to the user is host and port, without scheme or path.
  EXPECT_EQ(begun->at, "127.0.0.1:" + std::to_string(token_service.port()));
  EXPECT_EQ(begun->wait_id.size(), 32u);
  std::string address;
  {
    // The lock ends with this block because last_opened() takes the same mutex, which is not
    // recursive; holding it any longer would deadlock.
    std::lock_guard lock(opened_mutex);
    address = opened.back();
  }
  const auto [port, state] = last_opened();
  EXPECT_EQ(state.size(), 64u);
  // The configured page address already has a query, so the added parameters must join with "&"
  // and not a second "?". The slash in app/1 has to arrive as %2F, and the redirect address is
  // encoded as a whole.
  const std::string expected_start = token_service.url("/auth?prompt=consent") +
                                     "&response_type=code&client_id=app%2F1&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                     std::to_string(port) + "%2Fsigned-in&state=" + state + "&code_challenge=";
  EXPECT_TRUE(address.starts_with(expected_start)) << address;
  // The two scopes are joined by one space, written %20 rather than "+".
  EXPECT_TRUE(address.ends_with("&code_challenge_method=S256&scope=notes.read%20offline")) << address;
  const auto challenge = connectors::query_value(address.substr(address.find('?') + 1), "code_challenge").value();
  // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character, base64url without padding
  // takes 43 characters.
  EXPECT_EQ(challenge.size(), 43u);
  // The same address is given back, for a link when no browser opens.
  EXPECT_EQ(begun->would_open, address);

  // A connection without a page sign-in; an opener that cannot start, whose
  // error is handed on as it is.
  EXPECT_EQ(connectors::begin_connection_page_sign_in("nobody").error(),
            core::CoreError::validation("This connection does not sign in on a page."));
  const core::CoreError not_opened = core::CoreError::process("The address could not be opened on this computer.")
                                         .marked(core::CoreError::Mark::Worded);
  // This opener notes the address before it fails, so the port of the failed attempt can still be
  // looked up and probed below.
  connectors::set_sign_in_page_opener_for_tests([this, not_opened](std::string_view address) -> quorvel::core::Result<void> {
    std::lock_guard lock(opened_mutex);
    opened.emplace_back(address);
    return std::unexpected(not_opened);
  });
  EXPECT_EQ(connectors::begin_connection_page_sign_in("board").error(), not_opened);
  // Nothing waits for a browser that never opened: its port is closed at once.
  EXPECT_FALSE(accepts_connections(last_opened().first));
}

TEST_F(PageSignIn, StrayRequestsAreAnsweredAndTheRightOneFinishes) {
  auto begun = connectors::begin_connection_page_sign_in("board");
  ASSERT_TRUE(begun.has_value());
  const auto [port, state] = last_opened();
  // Finishing blocks until the browser's answer is in, so it runs on its own thread while this one
  // sends the requests.
  auto finishing = std::async(std::launch::async, [&] {
    return core::block_on(connectors::finish_connection_page_sign_in(begun->wait_id, true));
  });

  EXPECT_EQ(visit(port, get("/favicon.ico")),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // The path must match exactly: with a trailing slash even the right state and a code get a 404,
  // and the wait goes on.
  EXPECT_TRUE(visit(port, get("/signed-in/?state=" + state + "&code=c")).starts_with("HTTP/1.1 404"));
  std::string wrong = state;
  // Changes one digit to another valid one, so the wrong state keeps its length and alphabet and
  // differs in value only.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  EXPECT_NE(
      visit(port, get("/signed-in?state=" + wrong + "&code=c")).find("This is not the sign-in Quorvel is waiting for."),
      std::string::npos);
  // A code of 2001 characters is turned away although the state is right, while 2000 are accepted
  // below. The refusal does not end the wait, as the later request still finishes it.
  EXPECT_NE(visit(port, get("/signed-in?state=" + state + "&code=" + std::string(2001, 'c')))
                .find("The sign-in was not finished."),
            std::string::npos);
  // The right state with neither a code nor an error is also refused without ending the wait.
  EXPECT_NE(visit(port, get("/signed-in?state=" + state)).find("The sign-in was not finished."), std::string::npos);
  const std::string code(2000, 'c');
  // The code now comes before the state, so order in the query does not matter. As visit() keeps
  // its side open, the listener gets neither a line end nor a close and must still answer what it
  // has read.
  const std::string done =
      visit(port, "GET /signed-in?code=" + code + "&state=" + state + " HTTP/1.1");  // no line feed
  // sign_in_result_page returns the complete HTTP answer, status line and headers included, so the
  // two can be compared whole.
  EXPECT_EQ(done, connectors::sign_in_result_page("You are signed in."));
  EXPECT_TRUE(done.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "));
  EXPECT_NE(done.find("<h1 style=\"font-size:1.3rem\">You are signed in.</h1><p>You can close this page and go back to "
                      "Quorvel.</p>"),
            std::string::npos);

  const core::Result<void> finished = finishing.get();
  ASSERT_TRUE(finished.has_value()) << core::format_core_error(finished.error());
  const auto trade = token_service.requests().back();
  EXPECT_EQ(trade.target, "/token");
  EXPECT_EQ(trade.headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(trade.headers.at("accept"), "application/json");
  EXPECT_TRUE(trade.body.starts_with("grant_type=authorization_code&code=" + code +
                                     "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) +
                                     "%2Fsigned-in&client_id=app%2F1&code_verifier="))
      << trade.body;
  // No client secret goes out; the code_verifier is what ties the trade to the challenge sent
  // earlier.
  EXPECT_EQ(trade.body.find("client_secret"), std::string::npos);

  const auto kept = connectors::connection_sign_in("board");
  ASSERT_TRUE(kept);
  // The kept text has five characters in front of its JSON record, which are skipped before
  // parsing.
  const json::Value record = j(std::string_view(*kept).substr(5));
  EXPECT_EQ(record["pass"], "pass-1");
  EXPECT_EQ(record["renew"], "renew-1");
  const std::int64_t now = core::unix_seconds(std::chrono::system_clock::now());
  // The record holds a moment, not a length: the current Unix time plus 7200 seconds. The 30
  // seconds of slack allow for a slow run.
  EXPECT_NEAR(static_cast<double>(record["until"].get<std::int64_t>()), static_cast<double>(now + 7200), 30.0);
  EXPECT_TRUE(connectors::sign_in_state("board").kept);
  // A begun sign-in finishes once.
  EXPECT_EQ(
      core::format_core_error(core::block_on(connectors::finish_connection_page_sign_in(begun->wait_id, true)).error()),
      "Validation error: That sign-in is not under way.");
}

TEST_F(PageSignIn, TheServicesRefusalAndAnswersWithoutAPass) {
  struct Case {
    std::string redirect_query;  // after the state
    StubAnswer token;
    std::string error;
  };
  const std::string host = "127.0.0.1:" + std::to_string(token_service.port());
  // An error in the redirect wins even when a code comes with it. Its text is decoded and then
  // filtered: the second case decodes to <script> évil"_1 and is shown as "script vil_1", without
  // brackets, quote and é. An empty pass, a 400 and a body that is not JSON all end in the same
  // message, with the status in brackets.
  const Case cases[] = {
      {"&error=access_denied&code=c", {}, "Validation error: The service did not sign you in (access_denied)."},
      {"&error=%3Cscript%3E+%C3%A9vil%22_1", {}, "Validation error: The service did not sign you in (script vil_1)."},
      {"&code=c", {200, {}, R"({"access_token":""})"}, "Validation error: " + host + " did not give a pass (200)."},
      {"&code=c",
       {400, {}, R"({"error":"invalid_grant"})"},
       "Validation error: " + host + " did not give a pass (400)."},
      {"&code=c", {200, {}, "not json"}, "Validation error: " + host + " did not give a pass (200)."},
  };
  for (const Case& c : cases) {
    // The handler gets its own copy of the case's answer, and is in place before the sign-in
    // begins.
    token_service.set_handler([t = c.token](const StubRequest&) { return t; });
    auto begun = connectors::begin_connection_page_sign_in("board");
    ASSERT_TRUE(begun.has_value());
    const auto [port, state] = last_opened();
    auto finishing = std::async(std::launch::async, [&, id = begun->wait_id] {
      return core::block_on(connectors::finish_connection_page_sign_in(id, false));
    });
    const std::string page = visit(port, get("/signed-in?state=" + state + c.redirect_query));
    const auto finished = finishing.get();
    ASSERT_FALSE(finished.has_value()) << c.redirect_query;
    EXPECT_EQ(core::format_core_error(finished.error()), c.error);
    // The browser hears the outcome, also when the trade of the code failed.
    EXPECT_EQ(page, connectors::sign_in_result_page("The sign-in was not finished.")) << c.redirect_query;
  }
  // None of the failed rounds may leave a sign-in behind; SetUp has already removed one from an
  // earlier test.
  EXPECT_FALSE(connectors::connection_sign_in("board"));
}

TEST_F(PageSignIn, TimeLimitsEndTheWaitAndDropUnclaimedListeners) {
  connectors::PageSignInTimings quick;
  quick.finish_wait = std::chrono::milliseconds(300);
  quick.request_read = std::chrono::milliseconds(100);
  // This is shorter than finish_wait, so the first sign-in below also shows that one taken up by a
  // finish is no longer dropped as unclaimed: it ends with the message about time.
  quick.unclaimed = std::chrono::milliseconds(200);
  connectors::set_page_sign_in_timings_for_tests(quick);

  auto begun = connectors::begin_connection_page_sign_in("board");
  ASSERT_TRUE(begun.has_value());
  // Nobody visits the port, so only the time limit can end this call.
  const auto waited = core::block_on(connectors::finish_connection_page_sign_in(begun->wait_id, false));
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(core::format_core_error(waited.error()),
            "Validation error: The sign-in was not finished in time. Press Sign in to start again.");

  // A begun sign-in that no finish takes up is dropped, its port closed.
  auto unclaimed = connectors::begin_connection_page_sign_in("board");
  ASSERT_TRUE(unclaimed.has_value());
  const auto [port, state] = last_opened();
  std::string answer = "";
  // Polls for up to 100 rounds of 20 ms, about two seconds, instead of trusting one fixed sleep.
  // Visits made before the drop are merely stray requests and do not claim the sign-in.
  for (int i = 0; i < 100; ++i) {
    answer = visit(port, get("/x"));
    if (answer == "<no connection>") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(answer, "<no connection>");
  // A dropped sign-in gives the same error as one already finished: its wait_id is simply no
  // longer known.
  EXPECT_EQ(core::format_core_error(
                core::block_on(connectors::finish_connection_page_sign_in(unclaimed->wait_id, false)).error()),
            "Validation error: That sign-in is not under way.");
}

TEST(TokenAnswers, LifetimesAndRenewWords) {
  TempDir dir;
  EnvGuard data("QUORVEL_DATA_DIR", dir.path().string());
  // Keys live in memory and files in the temporary folder, so the test does not touch the real
  // store of the computer.
  quorvel::platform::use_secret_key_stores({quorvel::platform::memory_key_store()});
  struct Case {
    std::string answer;
    std::optional<std::string> previous;
    std::int64_t lifetime;
    std::string renew;
  };
  // A lifetime that is absent, has trailing letters ("12a") or overflows 64 bits falls back to
  // 3600 seconds. A sign is accepted, so "+60" gives 60, and -5 stays negative, which puts the end
  // in the past. An empty refresh_token keeps the previous one; a filled one replaces it.
  const Case cases[] = {
      {R"({"access_token":"p"})", std::nullopt, 3600, ""},
      {R"({"access_token":"p","expires_in":"7200"})", std::nullopt, 7200, ""},
      {R"({"access_token":"p","expires_in":"+60"})", std::nullopt, 60, ""},
      {R"({"access_token":"p","expires_in":-5})", std::nullopt, -5, ""},
      {R"({"access_token":"p","expires_in":3599.5})", std::nullopt, 3600, ""},
      {R"({"access_token":"p","expires_in":"12a"})", std::nullopt, 3600, ""},
      {R"({"access_token":"p","expires_in":99999999999999999999})", std::nullopt, 3600, ""},
      {R"({"access_token":"p","refresh_token":""})", std::string("old"), 3600, "old"},
      {R"({"access_token":"p","refresh_token":"new"})", std::string("old"), 3600, "new"},
  };
  for (const Case& c : cases) {
    // Each round stores under the same name "t", so the record read next is the one this case has
    // just written.
    ASSERT_TRUE(connectors::parse_token_response("t", j(c.answer), c.previous, false)) << c.answer;
    // The view points into a temporary string that lives until the end of this statement; that is
    // enough, because the JSON is parsed within it.
    const json::Value record = j(std::string_view(*connectors::connection_sign_in("t")).substr(5));
    const std::int64_t now = core::unix_seconds(std::chrono::system_clock::now());
    EXPECT_NEAR(static_cast<double>(record["until"].get<std::int64_t>() - now), static_cast<double>(c.lifetime), 5.0)
        << c.answer;
    EXPECT_EQ(record["renew"], c.renew) << c.answer;
  }
}

// A service's passes are often longer than any key a person types (a signed
// access pass and a renewal pass of a few thousand characters): the sign-in
// is kept, for the run and on this computer, and read back whole. Only a
// pass past all reason is refused, in words of its own.
TEST(TokenAnswers, LongPassesAreKept) {
  TempDir dir;
  EnvGuard data("QUORVEL_DATA_DIR", dir.path().string());
  quorvel::platform::use_secret_key_stores({quorvel::platform::memory_key_store()});
  // Together the two passes have 4400 characters, more than the 4001 that are refused for a typed
  // key at the end of this test.
  const std::string pass = std::string(2600, 'p');
  const std::string renew = std::string(1800, 'r');
  for (const bool keep : {false, true}) {
    // Clears what the previous round held in memory, so the round with keep set cannot succeed on
    // leftovers.
    connectors::forget_run_sign_ins_for_tests();
    auto kept = connectors::parse_token_response(
        "t", json::Value{{"access_token", pass}, {"refresh_token", renew}}, std::nullopt, keep);
    ASSERT_TRUE(kept) << core::format_core_error(kept.error());
    if (keep) connectors::forget_run_sign_ins_for_tests();  // read back from the file
    const auto text = connectors::connection_sign_in("t");
    ASSERT_TRUE(text.has_value()) << keep;
    const json::Value record = j(std::string_view(*text).substr(5));
    EXPECT_EQ(record["pass"], pass);
    EXPECT_EQ(record["renew"], renew);
  }
  auto too_long = connectors::parse_token_response("t", json::Value{{"access_token", std::string(70'000, 'p')}},
                                                   std::nullopt, false);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(core::format_core_error(too_long.error()),
            "Validation error: The pass the service gave is too long to keep on this computer.");
  // A key a person types keeps its own limit.
  EXPECT_FALSE(connectors::store_connection_sign_in("k", std::string(4001, 'k'), false));
}

TEST(Encodings, PercentFormsAndQueries) {
  // Letters and ~-._ stay as they are; é is two bytes in UTF-8 and becomes two escapes, with
  // capital hex digits.
  EXPECT_EQ(connectors::percent_encode("a b/é~-._"), "a%20b%2F%C3%A9~-._");
  // Broken escapes are passed through, not refused: %zz has no hex digits and the last %2 is cut
  // short.
  EXPECT_EQ(connectors::form_decode("a+b%2B%zz%2"), "a b+%zz%2");
  // The first of two equal names wins, so b gives "x y" and not "2".
  EXPECT_EQ(connectors::query_value("a=1&b=x+y&b=2&c", "b"), "x y");
  // A name without "=" counts as having no value, which differs from an empty one.
  EXPECT_EQ(connectors::query_value("a=1&c", "c"), std::nullopt);
  // Only values are decoded. Names are compared as they stand in the query, so a%20b does not
  // match "a b".
  EXPECT_EQ(connectors::query_value("a%20b=1", "a b"), std::nullopt);
  // Query pairs have only the value encoded and the name left alone, while form pairs on the next
  // line have both encoded.
  EXPECT_EQ(connectors::encode_query_pairs({{"a b", "c d"}}), (std::vector<std::string>{"a b=c%20d"}));
  EXPECT_EQ(connectors::encode_form_pairs({{"a b", "c&d"}}), (std::vector<std::string>{"a%20b=c%26d"}));
  // Empty entries are skipped, a name without "=" gets an empty value and %41 becomes A. Here the
  // last of two equal names wins, the opposite of query_value.
  EXPECT_EQ(connectors::parse_form_pairs({"", "a=1", "b", "a=2", "c=x%41"}),
            (std::map<std::string, std::string>{{"a", "2"}, {"b", ""}, {"c", "xA"}}));
  // The port is part of the host; without a scheme, as in the next check, the result is empty.
  EXPECT_EQ(connectors::url_host("https://login.example:8443/a?b"), "login.example:8443");
  EXPECT_EQ(connectors::url_host("login.example/a"), "");
  // The challenge of RFC 7636's own example.
  EXPECT_EQ(connectors::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::string value = connectors::random_sign_in_value();
  EXPECT_EQ(value.size(), 64u);
  // Lower-case hex digits need no percent encoding, so such a value appears unchanged in an
  // address.
  EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace connectors_test
