// The catalogue client: its address, the path rule, the order of the
// checks, and how answers are handed on, against a stand-in catalogue.

#include "quorvel/connectors/catalogue.hpp"
#include "account_support.hpp"

namespace connectors_test {
namespace {

using connectors::CatalogueCall;

// Checks how a catalogue request is allowed, sent and turned into text. The first tests call the
// address, path, answer and account-wording functions directly; the fixture tests then send whole
// requests to a local stub. A request passes the address check, the path check and, for the calls
// that need an account, the sign-in check, in that order, before anything is sent. Results are
// flattened to "ok:" or "error:" plus their text, so one string comparison covers both success and
// message.
std::string outcome(const core::Result<std::string>& r) {
  return r ? "ok:" + *r : "error:" + r.error().message();
}

// Outer blanks and trailing slashes go, but a path such as /base stays. Plain http passes only for
// this computer, and the host must match as a whole: a longer name that merely starts with
// "localhost" is refused, as is a scheme in capitals. A refused value gives no address at all.
TEST(CatalogueBaseTest, TrimmedHttpsOrThisComputerAndNoFallBack) {
  struct Case {
    // An empty optional stands for a variable that is not set, as opposed to one set to blanks.
    std::optional<std::string> set;
    std::optional<std::string> base;
  } cases[] = {
      {"  https://cat.example.org/// ", "https://cat.example.org"},
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
      {"http://localhost:9/base/", "http://localhost:9/base"},
      {"http://localhost.evil.example", std::nullopt},
      {"http://cat.example.org", std::nullopt},
      {"HTTPS://cat.example.org", std::nullopt},
      {"////", std::nullopt},
      // Blank: the brand's address, which this build has none of.
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The guard is made anew in each turn, before catalogue_base reads the variable, so every case
    // sees its own setting.
    EnvGuard set("QUORVEL_CATALOGUE", c.set);
    EXPECT_EQ(connectors::catalogue_base(), c.base) << c.set.value_or("<unset>");
  }
}

// A path starts with exactly "/v1/" and has at most 200 characters: the prefix is 4, so 196 more
// pass and 197 do not. Single dots, underscores, hyphens and slashes are fine, but two dots in a
// row are refused anywhere, even inside a name. Refusing the percent sign also keeps out dots
// written as %2e, and the question mark keeps out queries.
TEST(CataloguePathTest, TheNarrowPathRule) {
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {"/v1/", true},
      {"/v1/index", true},
      {"/v1/packs/a.b_c-d/withdraw", true},
      {"/v1/" + std::string(196, 'a'), true},
      {"/v1/" + std::string(197, 'a'), false},
      {"/v1", false},
      {"", false},
      {"/V1/index", false},
      {"/v2/index", false},
      {"v1/index", false},
      {"/v1/a..b", false},
      {"/v1/../x", false},
      {"/v1/index?x=1", false},
      {"/v1/a%2e", false},
      {"/v1/a b", false},
      {"/v1/caf\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(connectors::is_catalogue_path(c.path), c.ok) << c.path;
}

TEST(CatalogueAnswerTest, StatusBodyAndSizeDecideTheText) {
  // Builds an exchange that did get an answer; the case of no answer is reached through real
  // requests further down.
  const auto answer = [](int status, std::string body, bool failed = false) {
    connectors::CatalogueExchange e;
    e.answered = true;
    e.status = status;
    e.body = std::move(body);
    e.body_failed = failed;
    return e;
  };
  // Size is judged before status, so an oversized 500 gets the size message, and a body that broke
  // off fails even with status 200. For an error status, a string under "error" is used as it is,
  // even when empty; a number there, HTML or an empty body gives the general text with the status.
  // The invalid byte FF becomes the replacement character EF BF BD. That input is split into two
  // literals because "\xffb" would be read as one hex escape.
  struct Case {
    connectors::CatalogueExchange got;
    std::string outcome;
  } cases[] = {
      {answer(200, R"({"packs":[]})"), R"(ok:{"packs":[]})"},
      {answer(204, ""), "ok:"},
      {answer(200, "data:image/png;base64,AAAA"), "ok:data:image/png;base64,AAAA"},
      {answer(200,
              "a\xff"
              "b"),
       "ok:a\xef\xbf\xbd"
       "b"},
      {answer(200, std::string(3000000, 'x')), "ok:" + std::string(3000000, 'x')},
      {answer(200, std::string(3000001, 'x')), "error:The catalogue's answer was larger than expected."},
      {answer(500, std::string(3000001, 'x')), "error:The catalogue's answer was larger than expected."},
      {answer(200, "partial", true), "error:The catalogue's answer could not be read."},
      {answer(404, R"( {"error":"No such pack."} )"), "error:No such pack."},
      {answer(500, R"({"error":""})"), "error:"},
      {answer(404, R"({"error":5})"), "error:The catalogue answered with an error (404)."},
      {answer(404, "<html>gone</html>"), "error:The catalogue answered with an error (404)."},
      {answer(404, ""), "error:The catalogue answered with an error (404)."},
      {answer(302, ""), "error:The catalogue answered with an error (302)."},
  };
  // Prints the body's size rather than the body, which runs to three million characters in some
  // cases.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(connectors::read_catalogue_answer(c.got)), c.outcome) << c.got.status << " " << c.got.body.size();
}

TEST(CatalogueAccountTextTest, NotSignedInHasTheCataloguesWords) {
  // Being signed out gets wording of the catalogue's own, while a plain account message is passed
  // on unchanged.
  EXPECT_EQ(connectors::catalogue_account_error_text(connectors::AccountError::not_signed_in()),
            "Sign in to your Wexlan account first.");
  EXPECT_EQ(connectors::catalogue_account_error_text(connectors::AccountError::offline()),
            "No connection. Try again when you're online.");
  EXPECT_EQ(connectors::catalogue_account_error_text(connectors::AccountError::message("Nope.")), "Nope.");
}

// The stub answers from the same route table as the account fixture. Members are destroyed in
// reverse order and before the base class, so the address setting goes first, then the stub, and
// only then the routes its handler reads.
struct CatalogueTest : AccountFixture {
  StubService catalogue{[this](const StubRequest& r) {
    std::lock_guard lock(routes_mutex);
    // The "catalogue " prefix keeps these routes apart from others in the shared table. The lookup
    // and the copy of the answer both happen under the lock, so a test can add routes while the
    // stub is running.
    const auto it = routes.find("catalogue " + r.method + " " + r.target);
    return it == routes.end() ? json_answer(404, R"({"error":"Not in the catalogue."})") : it->second;
  }};
  // Optional because the setting can only be made in SetUp, after the base fixture has done its
  // own.
  std::optional<EnvGuard> catalogue_base;
  void SetUp() override {
    AccountFixture::SetUp();
    // The two extra slashes are deliberate: they must be trimmed, or the stub would see a target
    // other than "/v1/index" and find no route.
    catalogue_base.emplace("QUORVEL_CATALOGUE", catalogue.url() + "//");
  }
  std::string request(CatalogueCall call, std::string path, json::Value body = nullptr) {
    return outcome(core::block_on(connectors::catalogue_request(call, std::move(path), std::move(body))));
  }
};

TEST_F(CatalogueTest, ReadsHandTheTextOnWithOneSlashBetween) {
  route("catalogue GET /v1/index", json_answer(200, R"({"packs":[{"id":"a"}]})"));
  EXPECT_EQ(request(CatalogueCall::Read, "/v1/index"), R"(ok:{"packs":[{"id":"a"}]})");
  const auto got = catalogue.requests().at(0);
  EXPECT_EQ(got.target, "/v1/index");
  // The version is part of the expected text, so this line has to follow when the version changes.
  EXPECT_EQ(got.headers.at("user-agent"), "Quorvel/0.5.1");
  // A plain read must carry no token; only the calls that need an account send one.
  EXPECT_EQ(got.headers.count("authorization"), 0u);
  EXPECT_EQ(request(CatalogueCall::Read, "/v1/missing"), "error:Not in the catalogue.");
  // Redirects are answers, not followed.
  route("catalogue GET /v1/moved", {302, {{"Location", catalogue.url("/v1/index")}}, ""});
  EXPECT_EQ(request(CatalogueCall::Read, "/v1/moved"), "error:The catalogue answered with an error (302).");
  // Index, missing and moved make three requests. Following the redirect would have made a fourth,
  // to the index.
  EXPECT_EQ(catalogue.requests().size(), 3u);
}

TEST_F(CatalogueTest, ChecksComeInOrderAndStopBeforeAnyRequest) {
  // Signed out: the path is judged first, then the account.
  EXPECT_EQ(request(CatalogueCall::ReadMine, "/v1/../x"), "error:That is not an address in the catalogue.");
  EXPECT_EQ(request(CatalogueCall::Read, ""), "error:That is not an address in the catalogue.");
  EXPECT_EQ(request(CatalogueCall::ReadMine, "/v1/submissions"), "error:Sign in to your Wexlan account first.");
  EXPECT_EQ(request(CatalogueCall::Send, "/v1/submissions", json::Value::object()),
            "error:Sign in to your Wexlan account first.");
  // Each refusal carries its kind: the path is the caller's, the sign-in the
  // catalogue's own.
  const auto refusal = [](CatalogueCall call, std::string path) {
    // The debug form shows the kind of error as well as its text, which outcome leaves out.
    const auto got = core::block_on(connectors::catalogue_request(call, std::move(path), nullptr));
    return got ? std::string("answered") : core::core_error_debug(got.error());
  };
  EXPECT_EQ(refusal(CatalogueCall::Read, "/v1/../x"), R"(Validation("That is not an address in the catalogue."))");
  EXPECT_EQ(refusal(CatalogueCall::ReadMine, "/v1/submissions"),
            R"(Connector { connector_id: "catalogue", message: "Sign in to your Wexlan account first." })");
  {
    // Plain http to another host is refused as an address, so the catalogue counts as closed. The
    // bad path in the next line still gets the "not open" message, which shows that the address is
    // checked before the path.
    EnvGuard closed("QUORVEL_CATALOGUE", "http://catalogue.example.org");
    EXPECT_EQ(request(CatalogueCall::Read, "/v1/../x"), "error:The catalogue is not open yet.");
    EXPECT_EQ(refusal(CatalogueCall::Read, "/v1/index"), R"(NotFound("The catalogue is not open yet."))");
  }
  EXPECT_TRUE(catalogue.requests().empty());
  // The account service is not contacted either: being signed out is settled locally.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CatalogueTest, MineAndSendCarryTheTokenAndTheBody) {
  sign_in_locally();
  route("catalogue GET /v1/submissions", json_answer(200, R"({"submissions":[],"reviewer":true})"));
  route("catalogue POST /v1/packs/p1/withdraw", json_answer(200, ""));
  EXPECT_EQ(request(CatalogueCall::ReadMine, "/v1/submissions"), R"(ok:{"submissions":[],"reviewer":true})");
  EXPECT_EQ(request(CatalogueCall::Send, "/v1/packs/p1/withdraw", json::Value::object()), "ok:");
  const auto requests = catalogue.requests();
  ASSERT_EQ(requests.size(), 2u);
  // This must be the same token that sign_in_locally stores, so both the time and the hour added
  // to it have to match that helper.
  const std::string bearer = "Bearer " + token_until(kNow + 3600);
  EXPECT_EQ(requests[0].headers.at("authorization"), bearer);
  EXPECT_EQ(requests[1].method, "POST");
  // An empty object is still sent as a body, "{}", along with its content type.
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[1].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[1].headers.at("authorization"), bearer);
}

TEST_F(CatalogueTest, NoAnswerAndSlowAnswers) {
  sign_in_locally();
  // The account service gone while the token needs renewing.
  auto kept = connectors::change_account_auth([](json::Value& r) {
    // The token now ends at the current moment, so the next call that needs an account has to
    // renew it first.
    r["token"] = token_until(kNow);
    return true;
  });
  ASSERT_TRUE(kept.has_value());
  {
    // Nothing is expected to listen on port 1, so the connection fails at once. The message is the
    // account's, not the catalogue's, because the renewal fails before the catalogue is asked.
    EnvGuard gone("QUORVEL_ACCOUNT_SERVICE", "http://127.0.0.1:1");
    EXPECT_EQ(request(CatalogueCall::ReadMine, "/v1/review"), "error:No connection. Try again when you're online.");
  }
  // The stub waits 3 seconds against a limit of 300 milliseconds, so the limit ends the request.
  connectors::set_catalogue_timeout_for_tests(std::chrono::milliseconds(300));
  route("catalogue GET /v1/slow", {200, {}, "late", std::chrono::seconds(3)});
  EXPECT_EQ(request(CatalogueCall::Read, "/v1/slow"), "error:The catalogue did not answer.");
  // The limit is set through a free function and not tied to this fixture, so it is put back to
  // 120 seconds for whatever runs next.
  connectors::set_catalogue_timeout_for_tests(std::chrono::seconds(120));
  EnvGuard gone("QUORVEL_CATALOGUE", "http://127.0.0.1:1");
  // A refused connection reads the same to the user as a timeout.
  EXPECT_EQ(request(CatalogueCall::Read, "/v1/index"), "error:The catalogue did not answer.");
}

TEST_F(CatalogueTest, AnswerPastTheCapStopsTheTransfer) {
  route("catalogue GET /v1/big", json_answer(200, std::string(3000001, 'x')));
  route("catalogue GET /v1/just", json_answer(200, std::string(3000000, 'x')));
  EXPECT_EQ(request(CatalogueCall::Read, "/v1/big"), "error:The catalogue's answer was larger than expected.");
  // Exactly three million characters still pass; the 3 is the length of "ok:". Comparing sizes
  // keeps the huge text out of a failure message.
  EXPECT_EQ(request(CatalogueCall::Read, "/v1/just").size(), 3u + 3000000u);
}

}  // namespace
}  // namespace connectors_test
