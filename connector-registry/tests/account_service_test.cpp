// The account service's requests against a stand-in service: the base
// address, the e-mail sign-ins, token renewal, deleting, signing out and the
// e-mails about updates.

#include <openssl/evp.h>

#include <atomic>

#include "account_support.hpp"

namespace connectors_test {
namespace {

using connectors::AccountError;
using connectors::AccountResult;

// Puts either outcome into one string, so a test can compare it directly. The marker makes an
// unexpected success show up as a plain mismatch, and error() is reached only when the result
// holds no value.
template <class T>
std::string failure_of(const AccountResult<T>& r) {
  return r ? std::string("<succeeded>") : r.error().text();
}

using ServiceTest = AccountFixture;

TEST(AccountAddressTest, OnlyHttpsOrThisComputer) {
  struct Case {
    const char* address;
    bool accepted;
  } cases[] = {
      {"https://account.example.org", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost", true},
      {"http://localhost/base", true},
      {"http://localhost.evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://account.example.org", false},
      {"HTTPS://account.example.org", false},
      {"ftp://x", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(connectors::is_service_address(c.address), c.accepted) << c.address;
}

TEST(AccountAddressTest, BaseAndProvidersBaseFromTheEnvironment) {
  {
    EnvGuard base("QUORVEL_ACCOUNT_SERVICE", "https://acct.example.org/");
    EXPECT_EQ(connectors::account_service_base(), "https://acct.example.org/");
    // The path is appended to the base exactly as it was set, so a base ending in a slash gives a
    // double slash here. The providers' base below is handled differently and loses its trailing
    // slashes.
    EXPECT_EQ(*connectors::account_address("/v1/app/me"), "https://acct.example.org//v1/app/me");
  }
  {
    // Blank: the brand's address, which this build does not have.
    EnvGuard base("QUORVEL_ACCOUNT_SERVICE", "   ");
    EXPECT_EQ(connectors::account_service_base(), std::nullopt);
    // A missing base turns into an error with its own text, so callers get something to show
    // instead of an address made of the path alone.
    EXPECT_EQ(connectors::account_address("/x").error().text(), connectors::kAccountNotSetUpText);
  }
  {
    // An address that breaks the https-or-this-computer rule counts as no base at all.
    EnvGuard base("QUORVEL_ACCOUNT_SERVICE", "http://account.example.org");
    EXPECT_EQ(connectors::account_service_base(), std::nullopt);
  }
  const struct {
    std::optional<std::string> set;
    std::optional<std::string> base;
  } providers[] = {
      {std::nullopt, std::nullopt},
      {"  http://127.0.0.1:9000/// ", "http://127.0.0.1:9000"},
      {"///", std::nullopt},
      {"http://idp.example.org", std::nullopt},
  };
  for (const auto& c : providers) {
    EnvGuard set("QUORVEL_SIGN_IN_PROVIDERS", c.set);
    EXPECT_EQ(connectors::sign_in_providers_base(), c.base) << c.set.value_or("<unset>");
  }
}

TEST_F(ServiceTest, CodeSignInSendsTrimmedValuesAndKeepsTheAnswer) {
  route("POST /v1/app/email/code", json_answer(200, ""));
  route("POST /v1/app/email/signin",
        json_answer(200, R"({"account":{"id":7,"plan":null},"device":"dev-9","token":"tok-1","extra":1})"));
  auto code = core::block_on(connectors::send_account_code("  Ann@Example.org \n"));
  ASSERT_TRUE(code.has_value()) << failure_of(code);
  // An empty body on a 200 is read as JSON null, not as a failed answer.
  EXPECT_TRUE(code->is_null());
  // Only the white space around the address goes. Its letter case is kept, unlike in the password
  // sign-in.
  EXPECT_EQ(service.requests().at(0).body, R"({"email":"Ann@Example.org"})");
  EXPECT_EQ(service.requests().at(0).headers.at("content-type"), "application/json");
  EXPECT_EQ(service.requests().at(0).headers.at("user-agent"), "Quorvel/0.5.1");
  EXPECT_EQ(service.requests().at(0).headers.count("authorization"), 0u);
  EXPECT_FALSE(fs::exists(record_file()));  // the code request keeps nothing

  // The device name is part of the sign-in body, so it is pinned here for the comparison of the
  // whole text below.
  EnvGuard computer("COMPUTERNAME", "DESK-1");
  auto signed_in = core::block_on(connectors::sign_in_with_code(" Ann@Example.org ", " 123456 "));
  ASSERT_TRUE(signed_in.has_value()) << failure_of(signed_in);
  EXPECT_EQ(text_of(*signed_in), R"({"email":"Ann@Example.org","provider":"email","signed_in":true})");
  const json::Value kept = record();
  // Asking for the key after the sign-in loads the seed which that sign-in saved, so it must give
  // the same public key that was sent.
  const std::string pub = connectors::device_key()->public_text();
  // Compared as text, so an added, missing or reordered key fails the test. The keys stand in byte
  // order, and the platform value ties the expectation to Linux.
  EXPECT_EQ(service.requests().at(1).body,
            R"({"app":"quorvel","code":"123456","email":"Ann@Example.org","name":"DESK-1","platform":"linux","pub":")" +
                pub + "\"}");
  // The account, device and token are taken from the answer as they are, nested nulls included. A
  // key the client does not know, such as "extra", is dropped.
  EXPECT_EQ(text_of(kept["account"]), R"({"id":7,"plan":null})");
  EXPECT_EQ(kept["device"], "dev-9");
  EXPECT_EQ(kept["token"], "tok-1");
  EXPECT_EQ(kept["provider"], "email");
  EXPECT_FALSE(kept.contains("extra"));
}

// The address is part of the hash's salt, so it must be trimmed and lower-cased before hashing, or
// the verifier would not belong to the address sent with it. The Å shows that lower-casing reaches
// beyond ASCII. The password keeps its trailing space, and a 201 counts as success like a 200.
TEST_F(ServiceTest, PasswordSignInSendsTheLowerCasedAddressAndItsVerifier) {
  route("POST /v1/app/email/signin", json_answer(201, R"({"device":"d","token":"t"})"));
  auto signed_in = core::block_on(connectors::sign_in_with_password("  ÅSA@Example.org ", "pass word "));
  ASSERT_TRUE(signed_in.has_value()) << failure_of(signed_in);
  const json::Value body = sent(0);
  EXPECT_EQ(body["email"], "åsa@example.org");
  EXPECT_EQ(body["verifier"], *connectors::hash_account_password("åsa@example.org", "pass word "));
  EXPECT_FALSE(body.contains("password"));
  // Searching the raw body finds the password under whatever key it might be sent, which the check
  // for "password" alone would miss.
  EXPECT_EQ(service.requests().at(0).body.find("pass word"), std::string::npos);
  EXPECT_EQ(record()["email"], "åsa@example.org");
}

// The hash takes 64 MiB and three passes, which would hold up other work if it ran on a runtime
// thread.
TEST_F(ServiceTest, PasswordPreHashRunsOnTheBlockingPool) {
  route("POST /v1/app/email/signin", json_answer(200, R"({"token":"t"})"));
  std::atomic<int> seen{0};
  // Both flags start at the wrong value, so an observer that is never called cannot pass the
  // checks below.
  std::atomic<bool> blocking{false}, runtime{true};
  connectors::set_password_hash_observer_for_tests([&] {
    blocking = core::on_blocking_thread();
    runtime = core::on_runtime_thread();
    ++seen;
  });
  auto r = core::block_on(connectors::sign_in_with_password("a@b.c", "pw"));
  // The observer holds references to this test's locals. It is cleared before the first ASSERT,
  // because a failing ASSERT returns at once and would leave it pointing at variables that are
  // gone.
  connectors::set_password_hash_observer_for_tests({});
  ASSERT_TRUE(r.has_value()) << failure_of(r);
  EXPECT_EQ(seen.load(), 1);
  EXPECT_TRUE(blocking.load());
  EXPECT_FALSE(runtime.load());
}

// A string under "error" is passed on word for word, even when empty. If it is not a string, or
// the body is not JSON, the text is built from the status. A redirect is reported like other
// failures and not followed.
TEST_F(ServiceTest, FailedAnswersGiveTheServiceWordsOrTheStatus) {
  struct Case {
    StubAnswer answer;
    std::string text;
  } cases[] = {
      {json_answer(400, R"({"error":"That code is not right."})"), "That code is not right."},
      {json_answer(400, R"({"error":""})"), ""},
      {json_answer(400, R"({"error":5})"), "The account service answered 400."},
      {{502, {}, "<html>bad gateway</html>"}, "The account service answered 502."},
      {{302, {{"Location", "https://elsewhere.example/"}}, ""}, "The account service answered 302."},
  };
  for (const auto& c : cases) {
    route("POST /v1/app/email/signin", c.answer);
    auto r = core::block_on(connectors::sign_in_with_code("a@b.c", "1"));
    EXPECT_EQ(failure_of(r), c.text);
  }
  // A failed sign-in keeps the device key only, and the next one sends the same.
  const json::Value kept = record();
  EXPECT_EQ(kept.size(), 1u);
  // Five cases make requests 0 to 4, so this compares the first with the last. Equal keys show
  // that the seed saved by the first failure was used again.
  EXPECT_EQ(sent(0)["pub"], sent(4)["pub"]);
}

TEST_F(ServiceTest, AnswerWithoutTokenKeepsNullAndIsSignedOut) {
  route("POST /v1/app/email/signin", json_answer(200, R"({"account":"x"})"));
  auto r = core::block_on(connectors::sign_in_with_code("a@b.c", "1"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)["signed_in"], false);
  // Keys absent from the answer are written as null rather than left out, and a null token counts
  // as signed out.
  EXPECT_TRUE(record()["token"].is_null());
  EXPECT_TRUE(record()["device"].is_null());
}

TEST_F(ServiceTest, UnreachableOrNotSetUpServiceKeepsNothing) {
  {
    // A port nobody listens on.
    std::uint16_t port = 0;
    {
      // This stub is started just to obtain a port number. It is gone at the end of the block, so
      // the request below finds no listener there.
      StubService gone([](const StubRequest&) { return StubAnswer{}; });
      port = gone.port();
    }
    EnvGuard base("QUORVEL_ACCOUNT_SERVICE", "http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(failure_of(core::block_on(connectors::send_account_code("a@b.c"))), connectors::kOfflineText);
  }
  EnvGuard unset("QUORVEL_ACCOUNT_SERVICE", std::nullopt);
  for (auto r : {core::block_on(connectors::sign_in_with_code("a@b.c", "1")),
                 core::block_on(connectors::sign_in_with_password("a@b.c", "pw")),
                 core::block_on(connectors::send_account_code("a@b.c"))})
    EXPECT_EQ(failure_of(r), connectors::kAccountNotSetUpText);
  // A refused sign-in would still have saved a device seed. No file here means that the missing
  // address stops the call before anything is written.
  EXPECT_FALSE(fs::exists(record_file()));
}

// The limit is 300 ms and the answer takes 3 seconds, so the limit ends the wait. A timeout gives
// the same text as a service that cannot be reached.
TEST_F(ServiceTest, SlowServiceIsOfflineAfterTheTimeLimit) {
  connectors::set_account_timings_for_tests({.request = std::chrono::milliseconds(300)});
  route("POST /v1/app/email/code", {200, {}, "", std::chrono::seconds(3)});
  EXPECT_EQ(failure_of(core::block_on(connectors::send_account_code("a@b.c"))), connectors::kOfflineText);
}

// ---- the token and its renewal

struct Renewal : AccountFixture {
  // The kept record with a token that runs out `left` seconds from now.
  std::string old_token;
  // The device is given as JSON text, so "\"dev-1\"" stores a string and "null" stores a null. The
  // key is made first, so the seed is already in the record and a later renewal adds nothing but
  // its token.
  void keep_token(std::int64_t left, std::string_view device = "\"dev-1\"") {
    ASSERT_TRUE(connectors::device_key().has_value());
    old_token = token_until(kNow + left);
    auto kept = connectors::change_account_auth([&](json::Value& r) {
      r["token"] = old_token;
      r["device"] = j(device);
      r["email"] = "a@b.c";
      return true;
    });
    ASSERT_TRUE(kept.has_value());
  }
  AccountResult<std::string> token() { return core::block_on(connectors::current_account_token()); }
};

// The limit is exclusive: with 301 seconds left the kept token is returned as it is, and with 300,
// as in the next test, it is renewed.
TEST_F(Renewal, TokenWithMoreThanFiveMinutesLeftCostsNoRequest) {
  keep_token(301);
  EXPECT_EQ(token(), old_token);
  EXPECT_TRUE(service.requests().empty());
}

// Renewal takes two requests in order: the device asks for a challenge, then sends it back with a
// signature. Neither carries the old token, so the signature alone proves which device is asking.
TEST_F(Renewal, ExpiringTokenIsRenewedWithASignedChallenge) {
  keep_token(300);
  route("POST /v1/app/token/challenge", json_answer(200, R"({"challenge":"ch-42"})"));
  route("POST /v1/app/token", json_answer(200, R"({"token":"new-token"})"));
  const json::Value before = record();
  EXPECT_EQ(token(), "new-token");
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(service.requests()[0].body, R"({"dev":"dev-1"})");
  const json::Value body = sent(1);
  EXPECT_EQ(body["challenge"], "ch-42");
  EXPECT_EQ(body["dev"], "dev-1");
  for (const auto& r : service.requests()) EXPECT_EQ(r.headers.count("authorization"), 0u);

  // The signature is the device key's over the tag and the challenge.
  const auto sig = connectors::decode_base64url(body["sig"].get<std::string>());
  // The verification below reads exactly 64 bytes, so the length has to be settled before it.
  ASSERT_TRUE(sig && sig->size() == 64);
  const auto key = connectors::device_key();
  EVP_PKEY* pub = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(key->public_bytes().data()), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so no digest is named and the whole message is checked in one call.
  EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pub);
  // The two literals join into "quorvel-renewch-42": the tag and the challenge are signed with no
  // separator between them.
  const std::string signed_text =
      "quorvel-renew"
      "ch-42";
  EXPECT_EQ(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig->data()), 64,
                             reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size()),
            1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pub);

  // Only the token changed.
  json::Value after = record();
  EXPECT_EQ(after["token"], "new-token");
  // With the old token put back, comparing the whole records shows that no other key was added,
  // lost or altered.
  after["token"] = before["token"];
  EXPECT_TRUE(json::json_equal(after, before));
}

// A token that ran out ten seconds ago is still renewed. A missing challenge is treated as an
// empty string and does not stop the second request.
TEST_F(Renewal, ChallengeWithoutChallengeSignsTheTagAlone) {
  keep_token(-10);
  route("POST /v1/app/token/challenge", json_answer(200, "{}"));
  route("POST /v1/app/token", json_answer(200, R"({"token":"n"})"));
  EXPECT_EQ(token(), "n");
  EXPECT_EQ(sent(1)["challenge"], "");
}

// The two steps read a 404 differently: for the challenge it means signing in again, for the token
// request it is reported as a plain status. A 401 means signing in again in both, and so does a
// 200 whose token is not a string.
TEST_F(Renewal, RefusedRenewalsLeaveTheRecordAsItWas) {
  struct Case {
    StubAnswer challenge, token;
    std::string text;
  } cases[] = {
      {json_answer(401, "{}"), json_answer(200, "{}"), "Sign in first."},
      {json_answer(404, "{}"), json_answer(200, "{}"), "Sign in first."},
      {json_answer(500, R"({"error":"Try later."})"), json_answer(200, "{}"), "Try later."},
      {json_answer(200, R"({"challenge":"c"})"), json_answer(401, "{}"), "Sign in first."},
      {json_answer(200, R"({"challenge":"c"})"), json_answer(404, "{}"), "The account service answered 404."},
      {json_answer(200, R"({"challenge":"c"})"), json_answer(200, R"({"token":5})"), "Sign in first."},
  };
  keep_token(0);
  // The file's raw bytes are compared, so the record must stay exactly as it was, old token
  // included, even after a 401.
  const std::string bytes = read_file(record_file());
  for (const auto& c : cases) {
    route("POST /v1/app/token/challenge", c.challenge);
    route("POST /v1/app/token", c.token);
    EXPECT_EQ(failure_of(token()), c.text);
    EXPECT_EQ(read_file(record_file()), bytes);
  }
}

TEST_F(Renewal, NoRecordTokenOrDeviceIsNotSignedIn) {
  EXPECT_EQ(token().error().kind(), AccountError::Kind::NotSignedIn);
  // This token is due for renewal, but without a device there is nothing to ask a challenge for.
  // It fails like the missing record above, before a request is made.
  keep_token(0, "null");
  EXPECT_EQ(token().error().kind(), AccountError::Kind::NotSignedIn);
  EXPECT_TRUE(service.requests().empty());
}

// ---- deleting, signing out, e-mails

TEST_F(ServiceTest, DeleteNeedsASignInAndKeepsTheSeed) {
  EXPECT_EQ(failure_of(core::block_on(connectors::delete_account())), "Sign in first.");
  EXPECT_TRUE(service.requests().empty());

  // The argument is spliced into the record's JSON, hence the leading comma.
  sign_in_locally(R"(,"seed":"kept","account":{"id":1},"other":true)");
  route("DELETE /v1/app/me", json_answer(409, R"({"error":"Cancel your plan first."})"));
  EXPECT_EQ(failure_of(core::block_on(connectors::delete_account())), "Cancel your plan first.");
  // A refusal from the service leaves the sign-in in place, so the user can settle the matter and
  // try again.
  EXPECT_EQ(record()["token"].is_string(), true);

  route("DELETE /v1/app/me", json_answer(204, ""));
  auto deleted = core::block_on(connectors::delete_account());
  ASSERT_TRUE(deleted.has_value()) << failure_of(deleted);
  EXPECT_EQ(text_of(*deleted), R"({"email":"","provider":"","signed_in":false})");
  // Deleting removes what belongs to the sign-in and leaves the rest. The seed stays, so this
  // computer keeps its device key, and so does a key the client does not know.
  EXPECT_EQ(text_of(record()), R"({"other":true,"seed":"kept"})");
  // An hour is well over the five-minute limit, so the kept token is sent without a renewal first.
  EXPECT_EQ(service.requests().back().headers.at("authorization"), "Bearer " + token_until(kNow + 3600));
}

TEST_F(ServiceTest, SignOutClearsLocallyEvenOffline) {
  EXPECT_EQ(failure_of(core::block_on(connectors::sign_out_account())), "Sign in first.");
  EXPECT_TRUE(service.requests().empty());

  sign_in_locally(R"(,"seed":"kept")");
  // Signing out clears the record whatever the service answers, so a 500 is still a success for
  // the caller.
  route("DELETE /v1/app/device", json_answer(500, "{}"));
  auto out = core::block_on(connectors::sign_out_account());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ((*out)["signed_in"], false);
  EXPECT_EQ(text_of(record()), R"({"seed":"kept"})");
  EXPECT_EQ(service.requests().at(0).method, "DELETE");

  // The first sign-out removed the token, and without one the call would stop at "Sign in first."
  // before trying the network.
  sign_in_locally(R"(,"seed":"kept")");
  EnvGuard gone("QUORVEL_ACCOUNT_SERVICE", "http://127.0.0.1:1");
  out = core::block_on(connectors::sign_out_account());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(text_of(record()), R"({"seed":"kept"})");
}

TEST_F(ServiceTest, EmailsAreReadWithTheToken) {
  sign_in_locally();
  struct Case {
    StubAnswer answer;
    std::string result;
  } cases[] = {
      {json_answer(200, R"({"address":"a@b.c","level":"major"})"), R"({"address":"a@b.c","level":"major"})"},
      {json_answer(200, "{}"), R"({"address":null,"level":null})"},
      {json_answer(401, R"({"error":"expired"})"), "Sign in first."},
      {{500, {}, "oops"}, "The account service answered 500."},
  };
  // Keys missing from a good answer come back as null. A 401 gives the fixed sign-in text even
  // though the service sent words of its own.
  for (const auto& c : cases) {
    route("GET /v1/app/emails", c.answer);
    auto r = core::block_on(connectors::read_account_emails());
    EXPECT_EQ(r ? text_of(*r) : r.error().text(), c.result);
  }
  EXPECT_EQ(service.requests().at(0).headers.at("authorization"), "Bearer " + token_until(kNow + 3600));
}

TEST_F(ServiceTest, SetEmailsSendsOnlyTheTwoLevels) {
  sign_in_locally();
  route("POST /v1/app/emails", json_answer(200, R"({"address":"a@b.c"})"));
  // The level is matched by exact spelling. Anything but "all" and "major" is sent as null,
  // "MAJOR" and an unset level included.
  const struct {
    std::optional<std::string> level;
    const char* sent;
  } levels[] = {
      {"all", "\"all\""}, {"major", "\"major\""}, {"MAJOR", "null"}, {"none", "null"}, {std::nullopt, "null"}};
  for (const auto& c : levels) {
    auto r = core::block_on(connectors::set_account_emails(c.level, "Email me about major updates to Quorvel"));
    ASSERT_TRUE(r.has_value());
    const json::Value body = j(service.requests().back().body);
    EXPECT_EQ(text_of(body["level"]), c.sent);
    EXPECT_EQ(body["wording"], "Email me about major updates to Quorvel");
    // Without a level in the answer, the one sent.
    EXPECT_EQ(text_of((*r)["level"]), c.sent);
    EXPECT_EQ((*r)["address"], "a@b.c");
  }
  route("POST /v1/app/emails", json_answer(200, R"({"address":"a@b.c","level":"all"})"));
  // A level in the answer wins over the one sent: "major" goes out and "all" is returned.
  EXPECT_EQ((*core::block_on(connectors::set_account_emails("major", "w")))["level"], "all");

  struct Case {
    StubAnswer answer;
    std::string text;
  } failures[] = {
      {json_answer(400, R"({"error":"unknown app"})"), std::string(connectors::kEmailsNotOpenText)},
      {json_answer(401, R"({"error":"unknown app"})"), std::string(connectors::kEmailsNotOpenText)},
      {json_answer(400, R"({"error":"Unknown app"})"), "Unknown app"},
      {json_answer(401, R"({"error":"expired"})"), "Sign in first."},
      {json_answer(500, "{}"), "The account service answered 500."},
  };
  // The exact text "unknown app" is checked before the status, so it gives the not-open text even
  // on a 401. With a capital U it is passed on as ordinary service words.
  for (const auto& c : failures) {
    route("POST /v1/app/emails", c.answer);
    EXPECT_EQ(failure_of(core::block_on(connectors::set_account_emails("all", "w"))), c.text);
  }
}

}  // namespace
}  // namespace connectors_test
