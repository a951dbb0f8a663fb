// The account sign-in through a provider: the page address, the browser's
// return to the loopback listener, the token request, the account service's
// sign-in, cancelling, and the pages the browser is shown. A stand-in
// provider and account service answer on loopback ports; the test plays the
// browser.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "account_support.hpp"
#include "quorvel/connectors/account_sign_in.hpp"
#include "quorvel/core/http_client.hpp"

namespace connectors_test {
namespace {

namespace http = core::http;
using connectors::AccountResult;

// A status of 0 means no answer came at all, and the body then holds the error's text instead of a
// page.
struct Page {
  int status = 0;
  std::string body;
};

// What the browser gets for an address on this computer.
Page browse(const std::string& url) {
  http::Request request;
  request.url = url;
  // The listener answers a matching return after the token request and the sign-in are done, so
  // this limit has to leave room for both.
  request.timeout = std::chrono::seconds(10);
  auto got = http::send(request);
  // A failed request becomes an ordinary Page, so a test can check for a listener that is gone by
  // comparing the status with 0.
  if (!got) return {0, got.error().message};
  return {got->status, got->body};
}

// Sends raw bytes to the loopback port and reads the answer to its end.
std::string send_raw(std::uint16_t port, const std::string& bytes) {
  // A plain socket can send what an HTTP client would not form, such as a request line without a
  // target or a head that never ends.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char buffer[4096];
    // The loop ends when the listener closes the connection or the read fails. The sending side
    // stays open meanwhile, so the listener cannot take the end of the input as its sign to
    // answer.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// The 7 is the length of "<title>". In "<title>Signed in</title>" the start is 0 and the end 16,
// so 9 characters from place 7 give "Signed in". A body without both tags, such as browse's error
// text, gives "<no page>", which matches no title the tests expect.
std::string title_of(const std::string& page) {
  const auto start = page.find("<title>");
  const auto end = page.find("</title>");
  return start == std::string::npos || end == std::string::npos ? "<no page>" : page.substr(start + 7, end - start - 7);
}

// Takes what follows the first question mark, so it works on a full address as well as on a bare
// request target like "/authorize?state=x". The result is a map, which loses the order of the
// names.
std::map<std::string, std::string> query_of(const std::string& address) {
  return connectors::parse_redirect_query(address.substr(address.find('?') + 1));
}

std::uint16_t port_of(const std::string& redirect) {
  const auto colon = redirect.rfind(':');
  return static_cast<std::uint16_t>(std::stoi(redirect.substr(colon + 1)));
}

struct SignInTest : AccountFixture {
  StubService provider{[this](const StubRequest& r) {
    std::lock_guard lock(routes_mutex);
    const auto it = routes.find("provider " + r.method + " " + r.target);
    return it == routes.end() ? json_answer(404, "{}") : it->second;
  }};
  // Optionals let the variables be set in SetUp, after the base fixture's own set-up, and keep the
  // guards alive until the fixture is destroyed.
  std::optional<EnvGuard> providers, google, google_secret, microsoft, apple;
  std::mutex opened_mutex;
  // A promise and the future at the same index in `opened` belong to one page. A promise takes a
  // value once, which is how the opener finds the next free place.
  std::vector<std::promise<std::string>> pages{};
  std::vector<std::future<std::string>> opened;

  void SetUp() override {
    AccountFixture::SetUp();
    // The address is given with a closing slash, while the tests expect
    // provider.url("/authorize?..."), so the flow has to join the two parts without doubling the
    // slash.
    providers.emplace("QUORVEL_SIGN_IN_PROVIDERS", provider.url() + "/");
    google.emplace("QUORVEL_GOOGLE_CLIENT_ID", "google-client");
    google_secret.emplace("QUORVEL_GOOGLE_CLIENT_SECRET", "google-secret");
    // Microsoft and Apple get a client id and no secret. The Microsoft test relies on this when it
    // checks that no client_secret is sent.
    microsoft.emplace("QUORVEL_MICROSOFT_CLIENT_ID", "ms-client");
    apple.emplace("QUORVEL_APPLE_CLIENT_ID", "apple-client");
    reset_pages();
    // Takes the place of opening a real browser. It is called from the flow's thread, hence the
    // lock shared with reset_pages.
    connectors::set_account_page_opener_for_tests([this](std::string_view address) {
      std::lock_guard lock(opened_mutex);
      for (auto& page : pages) {
        // Setting a promise a second time throws future_error, which is swallowed so that the loop
        // tries the next one. The first flow's page therefore lands at index 0 and the second's at
        // index 1, and the break keeps one address from filling several places.
        try {
          page.set_value(std::string(address));
          break;
        } catch (const std::future_error&) {
        }
      }
      return std::expected<void, std::string>();
    });
    // The usual answer lets a sign-in succeed, so a test needs its own route just for other
    // outcomes. It holds no email, which shows later that the kept email comes from the identity
    // token.
    route("POST /v1/app/signin", json_answer(200, R"({"account":{"id":1},"device":"dev-7","token":"tok-7"})"));
  }
  void TearDown() override {
    // The opener holds a pointer to this fixture, so it must be taken out before the fixture is
    // destroyed.
    connectors::set_account_page_opener_for_tests({});
    AccountFixture::TearDown();
  }

  // Fresh promises for the pages the next flows open.
  void reset_pages() {
    // Call this once the earlier flows have ended. It drops their promises and futures, and the
    // next page opened is at index 0 again.
    std::lock_guard lock(opened_mutex);
    pages.clear();
    opened.clear();
    for (int i = 0; i < 4; ++i) {
      pages.emplace_back();
      opened.push_back(pages.back().get_future());
    }
  }
  static std::future<AccountResult<void>> start(std::string provider) {
    // block_on holds its thread until the flow ends, while the test still has to play the browser,
    // so the flow gets a thread of its own. The future from std::async waits in its destructor, so
    // a test that stops early still waits for its flow to finish.
    return std::async(std::launch::async,
                      [provider] { return core::block_on(connectors::account_oauth_flow(provider)); });
  }
  // The n-th page the flows opened (waits for it).
  std::string page_address(std::size_t n = 0) {
    // A future gives its value once. Read each index a single time between two calls of
    // reset_pages.
    EXPECT_EQ(opened.at(n).wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return opened.at(n).get();
  }
  // The provider's token answer: an identity token for this flow's nonce.
  void answer_token(const std::string& nonce, std::string_view email = "ann@example.org", int status = 200) {
    const std::string id_token = token_with(R"({"email":")" + std::string(email) + R"(","nonce":")" + nonce + R"("})");
    route("provider POST /token", json_answer(status, R"({"id_token":")" + id_token + R"("})"));
  }
  static std::string outcome(std::future<AccountResult<void>>& flow) {
    // Twenty seconds leaves time for a slow return to finish. The get takes the result out of the
    // future, so ask once per flow.
    EXPECT_EQ(flow.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto r = flow.get();
    return r ? "signed in" : r.error().text();
  }
};

TEST(AccountSignInEncodingTest, FormsQueriesAndTokenClaims) {
  // A space goes out as %20, not as a plus, and the separators inside a value are escaped so they
  // cannot split the form. An empty value keeps its name, as in "e=".
  EXPECT_EQ(connectors::encode_form({{"a b", "x&y=z"}, {"redirect_uri", "http://127.0.0.1:5/"}, {"e", ""}}),
            "a%20b=x%26y%3Dz&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2F&e=");
  EXPECT_EQ(connectors::encode_form({}), "");
  // The empty piece between the two ampersands is dropped, the later state replaces the first, a
  // plus becomes a space and %21 an exclamation mark. The broken escape %zz stays as written and a
  // name without "=" gets an empty value, which leaves four names.
  const auto q = connectors::parse_redirect_query("state=1&&code=a+b%21&state=2&bad=%zz&flag");
  EXPECT_EQ(q.at("state"), "2");
  EXPECT_EQ(q.at("code"), "a b!");
  EXPECT_EQ(q.at("bad"), "%zz");
  EXPECT_EQ(q.at("flag"), "");
  EXPECT_EQ(q.size(), 4u);
  EXPECT_EQ(connectors::id_token_email(token_with(R"({"email":"a@b.c"})")), "a@b.c");
  // Each of these must give an empty email and no failure: an email that is a number, no email, no
  // dots, a padded middle part, and characters outside the alphabet. The claims in the padded one
  // are 17 bytes, for which one "=" is correct base64 padding, yet it is refused because tokens
  // are written without padding.
  for (const std::string& bad : {token_with(R"({"email":5})"), token_with("{}"), std::string("no-dots"),
                                 "h." + b64url(R"({"email":"a@b.c"})") + "=.s", std::string("h.%%%.s")})
    EXPECT_EQ(connectors::id_token_email(bad), "") << bad;
  EXPECT_EQ(connectors::account_pkce_challenge("abc"), connectors::pkce_challenge("abc"));
  // A SHA-256 digest is 32 bytes, which takes 43 characters in base64url without padding.
  EXPECT_EQ(connectors::account_pkce_challenge("abc").size(), 43u);
}

TEST_F(SignInTest, GoogleSignsInWithCodeAndPkce) {
  // Fixes the computer's name, so that the name sent to the account service below is known.
  EnvGuard computer("COMPUTERNAME", "DESK-1");
  auto flow = start("google");
  const std::string address = page_address();
  ASSERT_TRUE(address.starts_with(provider.url("/authorize?client_id=google-client&response_type=code&redirect_uri=")))
      << address;
  const auto q = query_of(address);
  std::vector<std::string> names;
  // Walks the raw query, because the map from query_of cannot show the order of the names. The
  // last piece has no ampersand after it: "prompt=select_account" is 21 characters and
  // piece.size() + 1 is 22, so std::min keeps remove_prefix within the text.
  for (std::string_view rest = std::string_view(address).substr(address.find('?') + 1); !rest.empty();) {
    const std::string_view piece = rest.substr(0, rest.find('&'));
    names.emplace_back(piece.substr(0, piece.find('=')));
    rest.remove_prefix(std::min(rest.size(), piece.size() + 1));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "response_type", "redirect_uri", "scope", "state", "nonce",
                                             "code_challenge", "code_challenge_method", "prompt"}));
  EXPECT_TRUE(q.at("redirect_uri").starts_with("http://127.0.0.1:")) << q.at("redirect_uri");
  EXPECT_TRUE(q.at("redirect_uri").ends_with("/"));
  EXPECT_EQ(q.at("scope"), "openid email");
  EXPECT_EQ(q.at("state").size(), 32u);
  EXPECT_EQ(q.at("nonce").size(), 43u);
  EXPECT_EQ(q.at("code_challenge_method"), "S256");
  EXPECT_EQ(q.at("prompt"), "select_account");

  // The token answer must be in place before the browser returns. The flow asks for it while the
  // browser is still waiting, since the page's title already tells whether the whole sign-in
  // worked.
  answer_token(q.at("nonce"));
  const Page page = browse(q.at("redirect_uri") + "?code=the-code&state=" + q.at("state"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(title_of(page.body), "Signed in");
  EXPECT_NE(page.body.find("<p>You can close this tab and go back to Quorvel.</p></div>"), std::string::npos);
  EXPECT_EQ(outcome(flow), "signed in");

  // The token request: the code, the same redirect, the verifier that
  // matches the challenge, and the secret from the configuration.
  const auto token_request = provider.requests().at(0);
  EXPECT_EQ(token_request.target, "/token");
  EXPECT_EQ(token_request.headers.at("content-type"), "application/x-www-form-urlencoded");
  const auto form = connectors::parse_redirect_query(token_request.body);
  EXPECT_TRUE(token_request.body.starts_with("grant_type=authorization_code&code=the-code&redirect_uri="));
  EXPECT_EQ(form.at("redirect_uri"), q.at("redirect_uri"));
  EXPECT_EQ(form.at("client_id"), "google-client");
  // PKCE allows a verifier of 43 to 128 characters. Hashing this one must give the challenge from
  // the page address, which proves both came from the same flow.
  EXPECT_EQ(form.at("code_verifier").size(), 64u);
  EXPECT_EQ(connectors::account_pkce_challenge(form.at("code_verifier")), q.at("code_challenge"));
  EXPECT_TRUE(token_request.body.ends_with("&client_secret=google-secret"));

  // The account service gets the identity token with the device key.
  const auto signin = service.requests().at(0);
  EXPECT_EQ(signin.target, "/v1/app/signin");
  const json::Value body = j(signin.body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  // The list is exact, so a field added to or dropped from the request fails here. A Google
  // sign-in sends no apple_code or apple_redirect.
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "id_token", "name", "platform", "pub"}));
  EXPECT_EQ(body["app"], "quorvel");
  EXPECT_EQ(body["name"], "DESK-1");
  EXPECT_EQ(body["platform"], "linux");
  EXPECT_EQ(body["pub"], connectors::device_key()->public_text());
  // The service's answer named no email, so the address shown here was read from the identity
  // token.
  EXPECT_EQ(text_of(connectors::account_state_json()),
            R"({"email":"ann@example.org","provider":"google","signed_in":true})");
  // The device's token and the account part are taken from the service's answer into the kept
  // record.
  EXPECT_EQ(record()["token"], "tok-7");
  EXPECT_EQ(text_of(record()["account"]), R"({"id":1})");
}

TEST_F(SignInTest, MicrosoftNamesLocalhostAndHasNoSecret) {
  auto flow = start("microsoft");
  const auto q = query_of(page_address());
  EXPECT_TRUE(q.at("redirect_uri").starts_with("http://localhost:"));
  EXPECT_EQ(q.at("scope"), "openid profile email");
  answer_token(q.at("nonce"), "bo@example.org");
  const std::uint16_t port = port_of(q.at("redirect_uri").substr(0, q.at("redirect_uri").size() - 1));
  const Page page = browse("http://127.0.0.1:" + std::to_string(port) + "/?code=c&state=" + q.at("state"));
  EXPECT_EQ(title_of(page.body), "Signed in");
  EXPECT_EQ(outcome(flow), "signed in");
  EXPECT_EQ(provider.requests().at(0).body.find("client_secret"), std::string::npos);
  EXPECT_EQ(connectors::account_state_json()["provider"], "microsoft");
}

TEST_F(SignInTest, EveryFlowHasItsOwnStateVerifierAndNonce) {
  auto first = start("google");
  // Waiting for the first page before starting the second flow settles which index belongs to
  // which flow.
  const auto a = query_of(page_address(0));
  auto second = start("google");  // ends the first one's wait
  const auto b = query_of(page_address(1));
  EXPECT_EQ(outcome(first), "Sign-in was cancelled.");
  EXPECT_NE(a.at("state"), b.at("state"));
  EXPECT_NE(a.at("nonce"), b.at("nonce"));
  EXPECT_NE(a.at("code_challenge"), b.at("code_challenge"));
  // An identity token made for the first flow is not taken by the second.
  answer_token(a.at("nonce"));
  // The state is the second flow's own, so the listener accepts the return. What fails is the
  // nonce inside the token, and it must fail before the account service is asked.
  const Page page = browse(b.at("redirect_uri") + "?code=c&state=" + b.at("state"));
  EXPECT_EQ(title_of(page.body), "Not signed in");
  EXPECT_EQ(outcome(second), "That didn't work. Try again.");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SignInTest, WhatTheBrowserBringsBackDecidesTheOutcome) {
  const StubAnswer kAccepted = json_answer(200, R"({"token":"t"})");
  // An error wins over a code in the same return, and its description is shown rather than its
  // bare name when there is one. A 201 from the provider is refused even with a good token, while
  // a 201 from the account service counts as success.
  struct Case {
    std::string query;  // after "?", the state added
    StubAnswer token;   // the provider's token answer ("" id_token: this flow's)
    StubAnswer account;
    std::string outcome;
  } cases[] = {
      {"error=access_denied&code=c", {}, kAccepted, "Sign-in was cancelled."},
      {"error=server_error&error_description=Try+later", {}, kAccepted, "Try later"},
      {"error=temporarily_unavailable", {}, kAccepted, "temporarily_unavailable"},
      {"code=c", json_answer(201, "*"), kAccepted, "That didn't work. Try again."},
      {"code=c", json_answer(200, R"({"id_token":5})"), kAccepted, "That didn't work. Try again."},
      {"code=c", json_answer(200, "*"), json_answer(503, R"({"error":"Down for a moment."})"), "Down for a moment."},
      {"", json_answer(200, "*"), json_answer(201, "{}"), "signed in"},
  };
  for (const auto& c : cases) {
    auto flow = start("google");
    const auto q = query_of(page_address(0));
    std::string token_body = c.token.body;
    // A body of "*" stands for a good token answer. It is filled in here because the nonce is not
    // known until this round's page has opened. These claims hold no email, which is why the row
    // that signs in expects an empty one.
    if (token_body == "*") {
      const std::string id_token = token_with(R"({"nonce":")" + q.at("nonce") + R"("})");
      token_body = R"({"id_token":")" + id_token + R"("})";
    }
    // Both answers are set anew in each round, so nothing carries over from the row before.
    route("provider POST /token", {c.token.status, {}, token_body});
    route("POST /v1/app/signin", c.account);
    // The count is taken before the return, so a request left from an earlier row cannot pass for
    // this one's.
    const std::size_t token_requests = provider.requests().size();
    const Page page =
        browse(q.at("redirect_uri") + "?" + c.query + (c.query.empty() ? "" : "&") + "state=" + q.at("state"));
    EXPECT_EQ(outcome(flow), c.outcome) << c.query;
    EXPECT_EQ(title_of(page.body), c.outcome == "signed in" ? "Signed in" : "Not signed in") << c.query;
    if (c.query.empty()) {
      // No code at all: the token request is still made, with an empty code.
      ASSERT_GT(provider.requests().size(), token_requests);
      EXPECT_NE(provider.requests().back().body.find("&code=&"), std::string::npos);
      EXPECT_EQ(connectors::account_state_json()["email"], "");
    }
    // The flow has ended by now, so its page can be dropped and the next round finds its own at
    // index 0.
    reset_pages();
  }
}

TEST_F(SignInTest, StrayRequestsDoNotEndTheWait) {
  auto flow = start("google");
  const auto q = query_of(page_address());
  const std::uint16_t port = port_of(q.at("redirect_uri").substr(0, q.at("redirect_uri").size() - 1));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(browse(base + "/favicon.ico").status, 404);
  EXPECT_TRUE(send_raw(port, "GET\r\n\r\n").starts_with("HTTP/1.1 404 Not Found\r\n"));
  // A missing state and a wrong one get the same page, and neither ends the wait.
  EXPECT_EQ(title_of(browse(base + "/?code=c").body), "Sign-in did not match");
  const Page wrong = browse(base + "/?code=c&state=wrong");
  EXPECT_EQ(title_of(wrong.body), "Sign-in did not match");
  EXPECT_NE(wrong.body.find("<p>Start again from Quorvel.</p>"), std::string::npos);
  // No code from a return that did not match was passed on to the provider.
  EXPECT_TRUE(provider.requests().empty());
  // A head that never ends is judged on its first 16 KiB.
  answer_token(q.at("nonce"));
  // The request line is complete, but no blank line follows. The padding of 20,000 characters goes
  // past 16 KiB (16,384 bytes), so the listener has to answer without having seen the head's end.
  const std::string endless = "GET /?code=c&state=" + q.at("state") + " HTTP/1.1\r\nX-Pad: " + std::string(20000, 'a');
  EXPECT_EQ(title_of(send_raw(port, endless)), "Signed in");
  // This is the same flow that was started before the four stray requests, so its wait outlived
  // them all.
  EXPECT_EQ(outcome(flow), "signed in");
}

TEST_F(SignInTest, CancelAndTheTimeLimitEndTheWaitWithoutAPage) {
  auto flow = start("google");
  const auto q = query_of(page_address(0));
  // Raising this number is the whole of a cancel: the waiting flow notices the change and gives
  // up, with no request from the browser.
  connectors::sign_in_generation().fetch_add(1);
  EXPECT_EQ(outcome(flow), "Sign-in was cancelled.");
  // The listener is gone with the flow.
  EXPECT_EQ(browse(q.at("redirect_uri") + "?code=c&state=" + q.at("state")).status, 0);

  // The short wait lets the time limit pass well within the 20 seconds that outcome allows. The
  // base TearDown puts the timings back.
  connectors::set_account_timings_for_tests({.callback_wait = std::chrono::milliseconds(300)});
  // The pages were not reset after the first flow, so this one's address is at index 1.
  auto timed = start("apple");
  (void)page_address(1);
  EXPECT_EQ(outcome(timed), "Sign-in was cancelled.");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SignInTest, RefusedBeforeListening) {
  // Provider names are matched exactly, so "Google" is refused, and so is "email", which this flow
  // does not handle. record_made tells whether the account record exists after the refusal.
  struct Case {
    std::string provider;
    std::optional<std::string> google_id;
    bool service_set;
    std::string outcome;
    bool record_made;
  } cases[] = {
      {"Google", "g", true, "Choose Google, Apple, Microsoft or email.", true},
      {"email", "g", true, "Choose Google, Apple, Microsoft or email.", true},
      {"google", std::nullopt, true, "Signing in with Google is not set up in this copy of Quorvel.", true},
      {"google", "g", false, "The account service is not set up in this copy of Quorvel.", false},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // The record of the row before would spoil the check below. The form with an error code
    // reports a failed removal without throwing.
    fs::remove(record_file(), ec);
    EnvGuard id("QUORVEL_GOOGLE_CLIENT_ID", c.google_id);
    std::optional<EnvGuard> unset;
    if (!c.service_set) unset.emplace("QUORVEL_ACCOUNT_SERVICE", std::nullopt);
    auto flow = start(c.provider);
    EXPECT_EQ(outcome(flow), c.outcome) << c.provider;
    // With the service unset no record appears, while the other refusals leave one. The service is
    // therefore checked before the record is made, and the provider and its client id do not
    // prevent it.
    EXPECT_EQ(fs::exists(record_file()), c.record_made) << c.provider;
  }
  // Waiting for zero time just asks whether the first promise was set; none of the refused flows
  // got as far as opening a page.
  EXPECT_NE(opened.at(0).wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
}

TEST_F(SignInTest, AppleReturnsThroughTheAccountService) {
  // An error ends the flow even beside a good identity token. A code alone is not enough, and an
  // empty id_token fails just like a missing one.
  struct Case {
    std::string query;  // after "?"; NONCE stands for the flow's nonce
    std::string outcome;
  } cases[] = {
      {"id_token=TOKEN&code=apple-code", "signed in"},
      {"id_token=TOKEN&error=user_cancelled_authorize", "Sign-in was cancelled."},
      {"id_token=TOKEN&error=invalid_request", "invalid_request"},
      {"code=apple-code", "That didn't work. Try again."},
      {"id_token=&code=x", "That didn't work. Try again."},
  };
  for (const auto& c : cases) {
    auto flow = start("apple");
    const std::string address = page_address(0);
    const auto q = query_of(address);
    EXPECT_TRUE(address.starts_with(provider.url("/authorize?client_id=apple-client&redirect_uri=")));
    // The provider returns to the account service instead of the loopback port, so the port has to
    // travel in the state for the browser to be sent on to the listener.
    EXPECT_EQ(q.at("redirect_uri"), service.url("/v1/app/apple/return"));
    EXPECT_EQ(q.at("response_type"), "code id_token");
    EXPECT_EQ(q.at("response_mode"), "form_post");
    EXPECT_EQ(q.at("scope"), "name email");
    const std::string& state = q.at("state");
    // The state is the port, a dot and 32 characters. For port 40123 that makes 5 + 1 + 32 = 38.
    const std::string port = state.substr(0, state.find('.'));
    EXPECT_EQ(state.size(), port.size() + 1 + 32);
    std::string query = c.query;
    const std::string id_token = token_with(R"({"email":"cy@example.org","nonce":")" + q.at("nonce") + R"("})");
    // The mark replaced is the five letters TOKEN. Rows without it go out as written.
    if (const auto at = query.find("TOKEN"); at != std::string::npos) query.replace(at, 5, id_token);
    const std::size_t signins = service.requests().size();
    // Plays the last step, in which the browser is sent on to the loopback port with the returned
    // fields in the query.
    const Page page = browse("http://127.0.0.1:" + port + "/?" + query + "&state=" + state);
    EXPECT_EQ(outcome(flow), c.outcome) << c.query;
    EXPECT_EQ(title_of(page.body), c.outcome == "signed in" ? "Signed in" : "Not signed in");
    if (c.outcome == "signed in") {
      // Taken at the count from before the return, so this is the request of this round.
      const json::Value body = j(service.requests().at(signins).body);
      EXPECT_EQ(body["apple_code"], "apple-code");
      EXPECT_EQ(body["apple_redirect"], "browser");
      EXPECT_EQ(body["id_token"], id_token);
      EXPECT_EQ(text_of(connectors::account_state_json()),
                R"({"email":"cy@example.org","provider":"apple","signed_in":true})");
    }
    reset_pages();
  }
  // The identity token arrives with the return itself, so the provider's token address is not
  // asked in any row.
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(SignInTest, FetchingOpenerFollowsTheProvidersRedirect) {
  // The stand-in provider sends the browser straight back with a code; the
  // answer names the redirect and state it was given.
  EnvGuard fetch("QUORVEL_SIGN_IN_OPENER", "fetch");
  provider.set_handler([this](const StubRequest& r) {
    if (r.method == "GET" && r.target.starts_with("/authorize?")) {
      const auto q = query_of(r.target);
      // answer_token locks routes_mutex itself. The lock further down is taken after this branch
      // for that reason: std::mutex is not recursive, and holding it here would block for good.
      answer_token(q.at("nonce"), "dee@example.org");
      // The redirect leads the fetching opener to the flow's own listener, just as a browser would
      // arrive there.
      return StubAnswer{302, {{"Location", q.at("redirect_uri") + "?code=c&state=" + q.at("state")}}, ""};
    }
    std::lock_guard lock(routes_mutex);
    // The route exists by now, since the fetch of /authorize that sets it comes before the token
    // request.
    return routes.at("provider POST /token");
  });
  auto flow = start("google");
  EXPECT_EQ(outcome(flow), "signed in");
  EXPECT_EQ(connectors::account_state_json()["email"], "dee@example.org");
  // The test's own opener was not used.
  EXPECT_NE(opened.at(0).wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
}

}  // namespace
}  // namespace connectors_test
