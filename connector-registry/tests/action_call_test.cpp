// Calls of connections' actions against a stand-in service on a loopback
// port: the granted level first, then the sign-in, the settings, the
// request as sent, every kind of answer (slow, oversized, redirects, 401 and
// 403, secrets echoed back) and the renewal of a page sign-in's pass.

#include "connectors_support.hpp"
#include "quorvel/connectors/allowed_connections.hpp"
#include "quorvel/connectors/sign_ins.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/testing/stub_service.hpp"

namespace connectors_test {
namespace {

using quorvel::testing::StubAnswer;
using quorvel::testing::StubRequest;
using quorvel::testing::StubService;
using Level = connectors::ConnectionLevel;

// Each test describes a connection as JSON whose host is the stub, stores a level and perhaps a
// sign-in under its id, then calls an action and looks at both the result and what the stub
// received. Levels and sign-ins are kept by connection id, so tests with several connections give
// them different ids.
class ActionCall : public FolderFixture {
 protected:
  // The default answer is a small JSON success, so a test that checks refusals or outgoing
  // requests needs no handler of its own.
  StubService service{[](const StubRequest&) { return StubAnswer{200, {}, R"({"ok":true})"}; }};

  // The limit is held outside the fixture and one test lowers it to 300 ms, so it is put back to
  // 20 seconds for the tests that follow.
  void TearDown() override { connectors::set_action_call_timeout_for_tests(std::chrono::seconds(20)); }

  // A connection on the stub with the given sign-in and actions.
  std::vector<connectors::LibraryActionHandle> board(std::string_view sign_in, std::string_view actions,
                                                     std::string_view id = "board") {
    // The sign-in text is spliced in right after the host, so it is either empty or starts with
    // its own comma, as in ,"sign_in":{...}. The handles come back in the order of the actions:
    // with kBoth, c[0] is "latest" and c[1] is "pin".
    return connection(R"({"id":")" + std::string(id) + R"(","name":"Note board","about":"Notes.","host":")" +
                      service.url() + "\"" + std::string(sign_in) + R"(,"actions":)" + std::string(actions) + "}");
  }
  std::string stub_host() const { return "127.0.0.1:" + std::to_string(service.port()); }

  // Settings are written as JSON text and parsed here, so a test can pass null, lists and numbers
  // as easily as texts.
  static core::Result<json::Value> call(const connectors::LibraryActionHandle& c, std::string_view settings) {
    return core::block_on(connectors::call_library_action(c, j(settings)));
  }
};

// The path already has a query of its own, which matters where a key is added to it. The spaces
// around "does" are there to be trimmed, and the paths under "gives" start at an index because the
// answer is a list.
constexpr std::string_view kRead =
    R"([{"id":"latest","name":"Latest","does":" Reads the newest note. ","path":"/boards/{board}/notes?limit=1",
        "settings":{"board":"The board."},"gives":{"note":"[0].text","pinned":"[0].pinned"}}])";
// "latest" names no access and runs at the read level, while "pin" needs the change level. In
// pin's body "n" is a plain number with no placeholder, which shows that such members go out
// unchanged.
constexpr std::string_view kBoth =
    R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/r"},
        {"id":"pin","name":"Pin","does":"Pins a note.","access":"change","method":"POST","path":"/boards/{board}/notes",
         "body":{"text":"{text}","colour":"{colour}","n":3},"settings":{"board":"B","text":"T","colour":"C"},
         "options":{"colour":["yellow","green"]}}])";

TEST_F(ActionCall, TheLevelComesBeforeTheSignInAndTheSettings) {
  auto c = board(R"(,"sign_in":{"label":"Board key","name":"X-Key"})", kBoth);
  const std::string id = "board.latest";
  // Neither a level nor a key has been stored, and the message is about the level. Nobody is asked
  // for a key to a service they have not allowed.
  EXPECT_EQ(failure(call(c[0], "{}"), id),
            "Note board contacts " + stub_host() +
                " and has not been allowed yet. Allow it where the task's steps are shown, or in Settings.");
  ASSERT_TRUE(connectors::store_connection_access("board", Level::read));
  // With reading allowed, the missing key is the next thing reported.
  EXPECT_EQ(failure(call(c[0], "{}"), id),
            "Note board needs your Board key for " + stub_host() + ". Enter it in Settings, under Connections.");
  // The key is still missing here, yet the refusal is about the level again. It also quotes what
  // the action does, so the user knows what they would be allowing.
  EXPECT_EQ(failure(call(c[1], R"({"board":"b","text":"t","colour":"green"})"), "board.pin"),
            "Note board is allowed to read at " + stub_host() +
                ", not to change anything there. This step would do this: Pins a note. Allow changes where the "
                "task's steps are shown, or in Settings.");
  ASSERT_TRUE(connectors::store_connection_sign_in("board", "k-1", false));
  EXPECT_TRUE(call(c[0], "{}").has_value());
  ASSERT_TRUE(connectors::store_connection_access("board", Level::change));
  // The change level covers reading too, so the same read action still works after the level is
  // raised.
  EXPECT_TRUE(call(c[0], "{}").has_value());
  EXPECT_TRUE(call(c[1], R"({"board":"b","text":"t","colour":"green"})").has_value());
  // Three calls succeeded and three were refused, so the count shows that no refused call reached
  // the service.
  EXPECT_EQ(service.requests().size(), 3u);
}

TEST_F(ActionCall, SettingsBecomeTextsAndAreChecked) {
  auto c = board("", kBoth);
  ASSERT_TRUE(connectors::store_connection_access("board", Level::change));
  struct Case {
    std::string settings;
    std::string message;
  };
  // A setting that is missing, blank, null, an empty list or an empty object counts as not given.
  // Choices are compared with their case, so "Green" is not "green". The last two rows are one
  // character over the limits: 20,001 for a text in the body and 301 for a value in the path.
  const Case cases[] = {
      {R"({"board":"b","text":"t"})", "Nothing was given for \"colour\"."},
      {R"({"board":"  ","text":"t","colour":"green"})", "Nothing was given for \"board\"."},
      {R"({"board":null,"text":"t","colour":"green"})", "Nothing was given for \"board\"."},
      {R"({"board":[],"text":"t","colour":"green"})", "Nothing was given for \"board\"."},
      {R"({"board":{},"text":"t","colour":"green"})", "Nothing was given for \"board\"."},
      {R"({"board":"b","text":"t","colour":"Green"})", "\"Green\" is not one of the choices for colour."},
      {R"({"board":"b","text":")" + std::string(20001, 'x') + R"(","colour":"green"})",
       "What was given for \"text\" is too long to send."},
      {R"({"board":")" + std::string(301, 'b') + R"(","text":"t","colour":"green"})",
       "What was given for \"board\" is too long for an address."},
  };
  // The shown settings are cut to 80 characters, so a failure in one of the long rows stays
  // readable.
  for (const Case& k : cases)
    EXPECT_EQ(failure(call(c[1], k.settings), "board.pin"), k.message) << k.settings.substr(0, 80);
  EXPECT_TRUE(service.requests().empty());
  // Exactly 300 characters in the path and 20,000 in the body are still accepted, so the limits
  // themselves are allowed values.
  EXPECT_TRUE(call(c[1], R"({"board":")" + std::string(300, 'b') + R"(","text":")" + std::string(20000, 'x') +
                             R"(","colour":"green"})")
                  .has_value());

  // What goes out: the path's values encoded, the body's raw and of the same
  // kind as written, untouched members left as they are.
  ASSERT_TRUE(call(c[1], R"({"board":" my/board ","text":5,"colour":"yellow","extra":"x"})").has_value());
  const StubRequest sent = service.requests().back();
  EXPECT_EQ(sent.method, "POST");
  // The spaces around "my/board" are trimmed, and its slash goes out as %2F, so the value stays a
  // single part of the path.
  EXPECT_EQ(sent.target, "/boards/my%2Fboard/notes");
  EXPECT_EQ(sent.headers.at("content-type"), "application/json");
  EXPECT_EQ(sent.headers.at("accept"), "application/json, text/plain;q=0.8");
  EXPECT_EQ(sent.headers.at("user-agent"), "Mozilla/5.0 (compatible; desktop-tool-connector/1.0)");
  // The given number 5 goes out as the text "5" because its placeholder stands inside a text,
  // while the 3 written in the template stays a number. The setting "extra" has no placeholder and
  // is left out.
  EXPECT_EQ(sent.body, R"({"colour":"yellow","n":3,"text":"5"})");
  ASSERT_TRUE(call(c[1], R"({"board":"a b","text":true,"colour":"yellow"})").has_value());
  EXPECT_EQ(service.requests().back().target, "/boards/a%20b/notes");
  EXPECT_EQ(service.requests().back().body, R"({"colour":"yellow","n":3,"text":"true"})");
}

// A value goes where its placeholder stands and nowhere else: it cannot
// make the request's path climb to another address of the service, nor
// fill another setting's placeholder written inside it.
TEST_F(ActionCall, AGivenValueStaysInItsPlace) {
  auto c = board("", kBoth);
  ASSERT_TRUE(connectors::store_connection_access("board", Level::change));
  // Put into the path, ".." would make "/boards/../notes", which resolves to "/notes". The third
  // value shows that the check is made after trimming, or the spaces would carry it past.
  for (std::string_view climbs : {"..", ".", " .. "}) {
    EXPECT_EQ(failure(call(c[1], R"({"board":")" + std::string(climbs) + R"(","text":"t","colour":"green"})"),
                      "board.pin"),
              "The address did not come out as expected.")
        << climbs;
  }
  EXPECT_TRUE(service.requests().empty());
  // Dots are refused when they make up the whole part of the path. "..more" is an ordinary name
  // and goes out as it is.
  ASSERT_TRUE(call(c[1], R"({"board":"..more","text":"t","colour":"green"})").has_value());
  EXPECT_EQ(service.requests().back().target, "/boards/..more/notes");

  auto event = board("", R"([{"id":"add","name":"Add","does":"Adds an event.","access":"change","method":"POST",
                              "path":"/events","body":{"title":"{title}","when":"{when}"},
                              "settings":{"title":"T","when":"W"}}])",
                     "events");
  ASSERT_TRUE(connectors::store_connection_access("events", Level::change));
  // The title contains the text {when} while "when" has a value too. Filling the template again
  // after each setting would turn it into "Lunch noon or ..."; each placeholder has to be filled
  // once, from the template as written.
  ASSERT_TRUE(call(event[0], R"({"title":"Lunch {when} or {title}","when":"noon"})").has_value());
  EXPECT_EQ(service.requests().back().body, R"({"title":"Lunch {when} or {title}","when":"noon"})");
}

TEST_F(ActionCall, KeysGoInTheirHeaderOrQueryAndNeverComeBack) {
  // The stub sends the key back both percent-encoded and raw, and repeats the request's target,
  // which for the query connection contains the key as well. Hiding just one form would leave the
  // other readable in the result.
  service.set_handler([](const StubRequest& r) {
    return StubAnswer{
        200, {}, R"([{"text":"key was s3cr%2Bt%2F%2B and s3cr+t/+","pinned":true,"echo":")" + r.target + "\"}]"};
  });
  auto header = board(R"(,"sign_in":{"label":"Board key","name":"Authorization","prefix":"Token "})", kRead);
  // The same key is sent in two ways: the first connection puts it in a header behind the prefix
  // "Token ", this one puts it in the query under "api_key".
  auto query = board(R"(,"sign_in":{"label":"Board key","name":"api_key","sent_as":"query"})", kRead, "qboard");
  for (std::string_view id : {"board", "qboard"}) {
    ASSERT_TRUE(connectors::store_connection_access(id, Level::read));
    // The spaces around the key must not be sent. Its plus and slash are chosen because they look
    // different once encoded in a query.
    ASSERT_TRUE(connectors::store_connection_sign_in(id, "  s3cr+t/+ ", false));
  }
  auto got = call(header[0], R"({"board":"b"})");
  ASSERT_TRUE(got.has_value()) << core::format_core_error(got.error());
  EXPECT_EQ(service.requests().back().headers.at("authorization"), "Token s3cr+t/+");
  EXPECT_EQ(service.requests().back().target, "/boards/b/notes?limit=1");
  // Both forms of the key are replaced by [sign-in], and the text around them is kept. "pinned"
  // stays a boolean and does not turn into text.
  EXPECT_EQ(text_of((*got)["gives"]), R"({"note":"key was [sign-in] and [sign-in]","pinned":true})");
  // The whole answer is cleaned as well as the picked values, since "data" is also handed to the
  // caller.
  EXPECT_EQ(text_of((*got)["data"]).find("s3cr"), std::string::npos);
  EXPECT_EQ((*got)["did"], "Reads the newest note.");
  EXPECT_EQ((*got)["changed_something"], false);
  EXPECT_EQ((*got)["from"], stub_host());

  got = call(query[0], R"({"board":"b"})");
  ASSERT_TRUE(got.has_value());
  // The path already has "?limit=1", so the key is joined with an ampersand, and its plus and
  // slash are encoded. A raw plus could be read as a space by the service.
  EXPECT_EQ(service.requests().back().target, "/boards/b/notes?limit=1&api_key=s3cr%2Bt%2F%2B");
  EXPECT_EQ(service.requests().back().headers.count("authorization"), 0u);
  EXPECT_EQ(text_of((*got)["data"]).find("s3cr"), std::string::npos);

  // Without a query part of its own the key opens one.
  auto plain = board(R"(,"sign_in":{"label":"Board key","name":"api_key","sent_as":"query"})",
                     R"([{"id":"all","name":"All","does":"Reads.","path":"/all"}])", "pboard");
  ASSERT_TRUE(connectors::store_connection_access("pboard", Level::read));
  ASSERT_TRUE(connectors::store_connection_sign_in("pboard", "k", false));
  ASSERT_TRUE(call(plain[0], "{}").has_value());
  EXPECT_EQ(service.requests().back().target, "/all?api_key=k");
}

TEST_F(ActionCall, EveryKindOfAnswer) {
  // Two connections to the same stub, one without a sign-in and one with a key, because a refusal
  // is worded differently when there is a key to check.
  auto open = board("", kRead, "open");
  auto keyed = board(R"(,"sign_in":{"label":"Board key","name":"X-Key"})", kRead, "keyed");
  for (std::string_view id : {"open", "keyed"}) ASSERT_TRUE(connectors::store_connection_access(id, Level::read));
  ASSERT_TRUE(connectors::store_connection_sign_in("keyed", "k", false));
  const std::string host = stub_host();
  struct Case {
    StubAnswer answer;
    // Points into `open` or `keyed`, which outlive the table.
    const connectors::LibraryActionHandle* connector;
    std::string message;  // empty: succeeds
  };
  const Case cases[] = {
      {{401, {}, ""}, &open[0], host + " refused the request (401)."},
      {{403, {}, ""}, &keyed[0], host + " did not accept the Board key. Check it in Settings, under Connections."},
      {{302, {{"Location", service.url("/elsewhere")}}, ""}, &open[0], host + " answered with an error (302)."},
      {{404, {}, "{}"}, &open[0], host + " answered with an error (404)."},
      {{500, {}, "{}"}, &open[0], host + " answered with an error (500)."},
  };
  for (const Case& k : cases) {
    // The handler takes its own copy of the answer, so it does not depend on the loop's row.
    service.set_handler([a = k.answer](const StubRequest&) { return a; });
    const std::size_t before = service.requests().size();
    EXPECT_EQ(failure(call(*k.connector, R"({"board":"b"})"), (*k.connector)->connector_id()), k.message);
    // One more request per row: the 302 points back at this same stub, so a followed redirect
    // would have been counted here.
    EXPECT_EQ(service.requests().size(), before + 1);  // a redirect is not followed
  }

  // An answer that is not JSON is kept as its first 4,000 characters, and
  // the first 204,800 bytes are all that are read of any answer.
  service.set_handler([](const StubRequest&) { return StubAnswer{200, {}, std::string(300000, 'a')}; });
  // The stub sends 300,000 letters, of which 4,000 are kept. Plain text has no keys or indexes to
  // follow, so "gives" is empty, and the call still succeeds.
  auto text = call(open[0], R"({"board":"b"})");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ((*text)["data"].get<std::string>(), std::string(4000, 'a'));
  EXPECT_TRUE((*text)["gives"].empty());
  service.set_handler([](const StubRequest&) {
    // Whole, this would be valid JSON with a text for "note". Reading stops at 204,800 bytes, in
    // the middle of the x's, so the closing quote and brackets are missing and the answer is
    // treated as plain text.
    return StubAnswer{200, {}, "[{\"text\":\"" + std::string(300000, 'x') + "\"}]"};
  });
  auto big = call(open[0], R"({"board":"b"})");
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE((*big)["data"].is_string());  // cut at the limit, so no longer JSON

  // A service that answers too late, or not at all.
  connectors::set_action_call_timeout_for_tests(std::chrono::milliseconds(300));
  service.set_handler([](const StubRequest&) { return StubAnswer{200, {}, "{}", std::chrono::seconds(5)}; });
  EXPECT_EQ(failure(call(open[0], R"({"board":"b"})"), "open.latest"), host + " did not answer.");
  // This host is a loopback port where no service is expected. The caller gets the same "did not
  // answer" as for a slow service.
  auto gone = connection(
      R"({"id":"gone","name":"Gone","about":"x","host":"http://127.0.0.1:9","actions":[{"id":"a","name":"A","does":"d","path":"/"}]})");
  ASSERT_TRUE(connectors::store_connection_access("gone", Level::read));
  EXPECT_EQ(failure(call(gone[0], "{}"), "gone.a"), "127.0.0.1:9 did not answer.");
}

TEST_F(ActionCall, APageSignInsPassIsRenewedBeforeItRunsOut) {
  // The token address answers as told; every other path says what sign-in
  // it was sent.
  const auto token_answers = [&](int status, std::string answer) {
    // The status and answer are captured by value, because the handler runs after this helper has
    // returned and its arguments are gone.
    service.set_handler([status, answer](const StubRequest& r) {
      if (r.target == "/token") return StubAnswer{status, {}, answer};
      const auto seen = r.headers.find("authorization");
      // Echoing the header shows the test which pass was sent, and also that it is hidden again in
      // the result.
      return StubAnswer{200, {}, R"({"seen":")" + (seen == r.headers.end() ? std::string() : seen->second) + "\"}"};
    });
  };
  token_answers(200, R"({"access_token":"new-pass","expires_in":7200})");
  // The client id and word contain a slash and an ampersand on purpose. Unescaped, the ampersand
  // would end the word early in the token request's form.
  auto c =
      board(R"(,"sign_in":{"label":"Board","kind":"page","authorize":")" + service.url("/auth") + R"(","token":")" +
                service.url("/token") + R"(","client_id":"app/1","client_word":"w&rd","grants":"Reads."})",
            R"([{"id":"me","name":"Me","does":"Reads.","path":"/me"}])", "paged");
  ASSERT_TRUE(connectors::store_connection_access("paged", Level::read));
  // A page sign-in is kept as the text "page:" followed by JSON with the pass, the word to renew
  // it with, and the time it ends, in seconds since 1970.
  const auto record = [](std::string_view pass, std::string_view renew, std::int64_t until) {
    return "page:{\"pass\":\"" + std::string(pass) + "\",\"renew\":\"" + std::string(renew) +
           "\",\"until\":" + std::to_string(until) + "}";
  };
  // Taken from the real clock, so that the end times below lie a known distance from the present.
  const std::int64_t now = core::unix_seconds(std::chrono::system_clock::now());

  // Not yet near its end: the pass is sent as it is, nothing is renewed.
  ASSERT_TRUE(connectors::store_connection_sign_in("paged", record("old-pass", "r-1", now + 600), true));
  auto got = call(c[0], "{}");
  ASSERT_TRUE(got.has_value());
  // The stub reported the pass it was sent, and the result shows the mark in its place. The word
  // "Bearer" is not part of the secret and stays.
  EXPECT_EQ((*got)["data"]["seen"], "Bearer [sign-in]");
  EXPECT_EQ(service.requests().size(), 1u);

  // Within a minute of its end: renewed first, the renew word kept.
  ASSERT_TRUE(connectors::store_connection_sign_in("paged", record("old-pass", "r-1", now + 30), true));
  ASSERT_TRUE(call(c[0], "{}").has_value());
  const auto sent = service.requests();
  // One request is from the call above; this call adds two, the renewal and then the action
  // itself. The order matters, because the action has to carry the new pass.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].target, "/token");
  EXPECT_EQ(sent[1].body, "grant_type=refresh_token&refresh_token=r-1&client_id=app%2F1&client_secret=w%26rd");
  EXPECT_EQ(sent[1].headers.at("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[2].headers.at("authorization"), "Bearer new-pass");
  const auto kept = connectors::connection_sign_in("paged");
  ASSERT_TRUE(kept);
  // The token answer named no new renew word, so "r-1" has to be carried over; without it the next
  // renewal would be impossible. The end time is left out of the comparison because it depends on
  // the clock.
  EXPECT_TRUE(kept->starts_with(R"(page:{"pass":"new-pass","renew":"r-1","until":)")) << *kept;
  EXPECT_TRUE(connectors::sign_in_state("paged").kept);

  // A service failing for a while keeps the sign-in for the next try.
  ASSERT_TRUE(connectors::store_connection_sign_in("paged", record("old", "r-2", now - 5), true));
  token_answers(503, "{}");
  EXPECT_EQ(failure(call(c[0], "{}"), "paged.me"), stub_host() + " did not give a pass (503).");
  // A 503 says nothing about whether the sign-in is still good. Forgetting it here would make the
  // user sign in again after each short outage.
  EXPECT_TRUE(connectors::connection_sign_in("paged").has_value());
  EXPECT_TRUE(connectors::sign_in_state("paged").kept);

  // Only the service refusing the renewal forgets it.
  token_answers(400, R"({"error":"invalid_grant"})");
  // With a 400 and invalid_grant the renew word is of no more use, so the message asks for a new
  // sign-in and the kept record is removed.
  EXPECT_EQ(failure(call(c[0], "{}"), "paged.me"),
            "Note board needs you to sign in to Board. Do it in Settings, under Connections.");
  EXPECT_FALSE(connectors::connection_sign_in("paged").has_value());
  EXPECT_FALSE(connectors::sign_in_state("paged").kept);

  // A kept text that is not a page record is the pass itself; one without
  // anything to renew with asks for a new sign-in.
  ASSERT_TRUE(connectors::store_connection_sign_in("paged", "plain-pass", false));
  // The token address still answers 400 from the step above, so this call would fail if it tried
  // to renew. A plain text has no end time and is sent as it is.
  ASSERT_TRUE(call(c[0], "{}").has_value());
  EXPECT_EQ(service.requests().back().headers.at("authorization"), "Bearer plain-pass");
  // An end time of 0 is long past and the renew word is empty, so there is nothing to ask the
  // token address with.
  ASSERT_TRUE(connectors::store_connection_sign_in("paged", record("p", "", 0), false));
  EXPECT_EQ(failure(call(c[0], "{}"), "paged.me"),
            "Note board needs you to sign in to Board. Do it in Settings, under Connections.");
  // A second call must give the same message, whatever the first one did to the kept record.
  EXPECT_EQ(failure(call(c[0], "{}"), "paged.me"),
            "Note board needs you to sign in to Board. Do it in Settings, under Connections.");
}

// A path is a chain of keys and indexes that has to end at a text, number or boolean. Empty parts
// between dots are skipped, so ".flag.." finds "flag", and an index may have a plus sign. Ending
// at null, a list or an object finds nothing, and so does an index that is negative, empty, not a
// number, past the end or too large for 64 bits.
TEST(GivesPaths, FollowKeysAndIndexesToAScalar) {
  const json::Value answer = j(R"({"rates":{"USD":0.66},"docs":[{"author_name":["Ann"],"n":null,"list":[1]}],
                                   "weather":[{"astronomy":[{"sunrise":"06:10"}]}],"flag":true})");
  struct Case {
    std::string_view path;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"rates.USD", "0.66"},
      {"docs[0].author_name[0]", "\"Ann\""},
      {"weather[0].astronomy[0].sunrise", "\"06:10\""},
      {".flag..", "true"},
      {"docs[+0].list[0]", "1"},
      {"docs[0].list[1]", std::nullopt},
      {"docs[0].n", std::nullopt},
      {"docs[0]", std::nullopt},
      {"docs[-1]", std::nullopt},
      {"docs[]", std::nullopt},
      {"docs[x]", std::nullopt},
      {"docs[99999999999999999999]", std::nullopt},
      {"rates.EUR", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The found value is compared as JSON text, so its kind is checked too: the rate must come out
    // as 0.66 without quotes and the name as "Ann" with them.
    const auto found = connectors::resolve_gives_path(answer, c.path);
    EXPECT_EQ(found ? std::optional(text_of(*found)) : std::nullopt, c.found) << c.path;
  }
  EXPECT_EQ(text_of(*connectors::resolve_gives_path(j("[{\"localName\":\"Anzac Day\"}]"), "[0].localName")),
            "\"Anzac Day\"");
  // An empty path means the answer itself. It finds a plain text here, and found nothing in the
  // table above because that answer is an object.
  EXPECT_EQ(text_of(*connectors::resolve_gives_path(j("\"plain\""), "")), "\"plain\"");
  // Placeholders are filled in values, also inside lists, but not in member names, so the key
  // "{x}" stays. "{z}" has no setting and is left as written, and 2 and null are not touched. The
  // quotes in the value for "y" come out escaped, so a value cannot break out of its text.
  EXPECT_EQ(text_of(connectors::fill_body_template(j(R"({"a":"{x} and {y}","b":["{x}",2,null],"{x}":"{z}"})"),
                                                   {{"x", "1"}, {"y", "\"q\""}})),
            R"({"a":"1 and \"q\"","b":["1",2,null],"{x}":"{z}"})");
}

}  // namespace
}  // namespace connectors_test
