// The account and catalogue commands over the dispatcher: their arguments,
// their answers, and a sign-in, a catalogue read and a sign-out against
// stand-in services.

#include <future>
#include <map>

#include "quorvel/connectors/account_record.hpp"
#include "quorvel/connectors/account_service.hpp"
#include "quorvel/connectors/account_sign_in.hpp"
#include "quorvel/platform/kept_secrets.hpp"
#include "quorvel/testing/stub_service.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

using quorvel::testing::StubAnswer;
using quorvel::testing::StubRequest;
using quorvel::testing::StubService;
namespace connectors = quorvel::connectors;

class AccountCommands : public ShellFixture {
 protected:
  std::mutex mutex;
  std::map<std::string, StubAnswer> answers;
  // Answers are looked up by method, a space and target, such as "GET /v1/index", and any other
  // request gets a 404. The lock is held while the answer is copied out, because a test may change
  // the map through answer(). The mutex and the map are declared before the service, so they are
  // destroyed after it and its handler never sees them gone.
  StubService service{[this](const StubRequest& r) {
    std::lock_guard lock(mutex);
    const auto it = answers.find(r.method + " " + r.target);
    return it == answers.end() ? StubAnswer{404, {}, R"({"error":"no such path"})"} : it->second;
  }};
  // Optional, so that a test can drop the two settings before its own end.
  std::optional<EnvGuard> account, catalogue;

  void SetUp() override {
    ShellFixture::SetUp();
    quorvel::platform::use_secret_key_stores({quorvel::platform::memory_key_store()});
    // The service is already running here, as it is a member, so its address is known. The guards
    // can only be filled now.
    account.emplace("QUORVEL_ACCOUNT_SERVICE", service.url());
    catalogue.emplace("QUORVEL_CATALOGUE", service.url("/"));
  }
  // A second answer for the same key replaces the first. The content type is JSON whatever the
  // body holds, even for a body that is not JSON.
  void answer(const std::string& key, int status, std::string body) {
    std::lock_guard lock(mutex);
    answers[key] = StubAnswer{status, {{"Content-Type", "application/json"}}, std::move(body)};
  }
};

// Two kinds of refusal are covered: a key that is missing and a key whose value has the wrong
// type. Each text names the argument and the command.
TEST_F(AccountCommands, ArgumentsAreDecodedBeforeAnythingRuns) {
  struct Case {
    const char* command;
    const char* args;
    const char* failure;
  } cases[] = {
      {"account_send_code", "{}",
       "invalid args `email` for command `account_send_code`: command account_send_code missing required key email"},
      {"account_sign_in", R"({"email":"a@b.c"})",
       "invalid args `code` for command `account_sign_in`: command account_sign_in missing required key code"},
      {"account_sign_in_password", R"({"email":"a@b.c","password":5})",
       "invalid args `password` for command `account_sign_in_password`: invalid type: integer `5`, expected a string"},
      {"account_sign_in_with", R"({"provider":null})",
       "invalid args `provider` for command `account_sign_in_with`: invalid type: null, expected a string"},
      {"account_set_emails", R"({"level":true,"wording":"w"})",
       "invalid args `level` for command `account_set_emails`: invalid type: boolean `true`, expected a string"},
      {"account_set_emails", R"({"level":"all"})",
       "invalid args `wording` for command `account_set_emails`: command account_set_emails missing required key "
       "wording"},
      {"catalogue_read", "{}",
       "invalid args `path` for command `catalogue_read`: command catalogue_read missing required key path"},
      {"catalogue_send", R"({"path":"/v1/submissions"})",
       "invalid args `body` for command `catalogue_send`: command catalogue_send missing required key body"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails(c.command, c.args), c.failure);
  // The stub records what reaches it, so an empty list shows that each call was refused before a
  // request was made.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccountCommands, SignedOutAnswersWithoutAService) {
  EXPECT_EQ(ok("account_state"), R"({"email":"","provider":"","signed_in":false})");
  // Cancelling with no sign-in under way is not a failure, and doing it twice changes nothing.
  EXPECT_EQ(ok("account_cancel_sign_in"), "null");
  EXPECT_EQ(ok("account_cancel_sign_in"), "null");
  EXPECT_EQ(fails("account_delete"), "Sign in first.");
  EXPECT_EQ(fails("account_sign_out"), "Sign in first.");
  EXPECT_EQ(fails("account_emails"), "Sign in first.");
  EXPECT_EQ(fails("account_set_emails", R"({"level":null,"wording":"w"})"), "Sign in first.");
  EXPECT_EQ(fails("catalogue_read_mine", R"({"path":"/v1/submissions"})"), "Sign in to your Wexlan account first.");
  // The name is trimmed, its case kept.
  EXPECT_EQ(fails("account_sign_in_with", R"({"provider":" Google "})"), "Choose Google, Apple, Microsoft or email.");
  EXPECT_TRUE(service.requests().empty());

  // Nothing at all is kept for a service that is not set up.
  fs::remove_all(dir / "root" / "auth");
  // The fixture's guards are dropped before new ones are made for the same two variables, so that
  // they do not overlap. The folder was removed just before, so finding it again at the end would
  // mean that one of these calls had made it.
  account.reset();
  catalogue.reset();
  EnvGuard no_account("QUORVEL_ACCOUNT_SERVICE", std::nullopt);
  EnvGuard no_catalogue("QUORVEL_CATALOGUE", std::nullopt);
  EXPECT_EQ(ok("catalogue_open"), "false");
  EXPECT_EQ(fails("catalogue_read", R"({"path":"/v1/index"})"), "The catalogue is not open yet.");
  EXPECT_EQ(fails("account_send_code", R"({"email":"a@b.c"})"), connectors::kAccountNotSetUpText);
  EXPECT_EQ(fails("account_sign_in_with", R"({"provider":"google"})"), connectors::kAccountNotSetUpText);
  EXPECT_FALSE(fs::exists(dir / "root" / "auth"));
}

TEST_F(AccountCommands, SignInReadTheCatalogueAndSignOut) {
  // A token good until 2100.
  const std::string token = "h." + connectors::encode_base64url(R"({"exp":4102444800})") + ".s";
  // The answers are set before the first command. The token has three parts joined by dots, and
  // the middle one carries the expiry.
  answer("POST /v1/app/email/signin", 200, R"({"account":{"id":3},"device":"dev","token":")" + token + "\"}");
  answer("GET /v1/index", 200, R"({"packs":[]})");
  answer("GET /v1/submissions", 200, "not json, handed on");
  answer("GET /v1/app/emails", 200, R"({"address":"a@b.c","level":"major"})");
  answer("POST /v1/app/emails", 200, R"({"address":"a@b.c"})");
  answer("DELETE /v1/app/device", 204, "");

  // The spaces around the address are trimmed and its capital A is kept, as the answer shows.
  EXPECT_EQ(ok("account_sign_in", R"({"email":" A@b.c ","code":"123456"})"),
            R"({"email":"A@b.c","provider":"email","signed_in":true})");
  EXPECT_EQ(ok("catalogue_open"), "true");
  // The body comes back as one JSON string and not as an object, hence the escaped quotes. That is
  // why the next read can return text that is not JSON at all.
  EXPECT_EQ(ok("catalogue_read", R"({"path":"/v1/index"})"), R"("{\"packs\":[]}")");
  EXPECT_EQ(ok("catalogue_read_mine", R"({"path":"/v1/submissions"})"), R"("not json, handed on")");
  EXPECT_EQ(service.requests().back().headers.at("authorization"), "Bearer " + token);
  EXPECT_EQ(ok("account_emails"), R"({"address":"a@b.c","level":"major"})");
  // An empty level is sent as null, and a reply that has no level reads as null too. Leaving the
  // key out of the arguments gives the same result below.
  EXPECT_EQ(ok("account_set_emails", R"({"level":"","wording":"Email me"})"), R"({"address":"a@b.c","level":null})");
  EXPECT_EQ(service.requests().back().body, R"({"level":null,"wording":"Email me"})");
  EXPECT_EQ(ok("account_set_emails", R"({"wording":"Email me"})"), R"({"address":"a@b.c","level":null})");

  EXPECT_EQ(ok("account_sign_out"), R"({"email":"","provider":"","signed_in":false})");
  // Signing out tells the service first, and the 204 with no body counts as success.
  EXPECT_EQ(service.requests().back().method, "DELETE");
  EXPECT_EQ(ok("account_state"), R"({"email":"","provider":"","signed_in":false})");
}

TEST_F(AccountCommands, CancelEndsAWaitingProviderSignIn) {
  EnvGuard google("QUORVEL_GOOGLE_CLIENT_ID", "g");
  std::promise<void> opened;
  // Stands in for the browser. It captures the promise by reference and may run only once, since
  // setting a promise twice throws.
  connectors::set_account_page_opener_for_tests([&](std::string_view) {
    opened.set_value();
    return std::expected<void, std::string>();
  });
  // The call blocks until the sign-in ends, so it needs a thread of its own while this one cancels
  // it.
  auto waiting =
      std::async(std::launch::async, [this] { return call("account_sign_in_with", R"({"provider":"google"})"); });
  // The cancel must not come before the page was opened: with nothing waiting it would simply
  // answer null and leave the sign-in to go on.
  ASSERT_EQ(opened.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ok("account_cancel_sign_in"), "null");
  // The reply is collected before the opener is taken away, so the sign-in has finished with it by
  // then.
  const auto reply = waiting.get();
  connectors::set_account_page_opener_for_tests({});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(quorvel::core::shown_text(reply.error()), "Sign-in was cancelled.");
}

}  // namespace
}  // namespace shell_test
