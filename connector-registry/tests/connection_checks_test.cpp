// The checks of described connections: each rule's message, what passes
// around its edges, the connectors a passing connection gives, and the
// shared address rules.

#include "connectors_support.hpp"
#include "quorvel/connectors/page_sign_in.hpp"

namespace connectors_test {
namespace {

// A connection that passes, with its parts replaceable by text.
std::string with(std::string_view id = "\"notes.board\"", std::string_view host = "\"https://board.example\"",
                 std::string_view actions = R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
                 std::string_view extra = "") {
  // The arguments go into the text as raw JSON, unescaped, so a string value brings its own
  // quotes: with("\"fs\"") gives {"id":"fs","name":"Note board",...}. The extra part lands
  // straight after the action list and must begin with its own comma, or the entry no longer
  // parses.
  return "{\"id\":" + std::string(id) + ",\"name\":\"Note board\",\"about\":\"Notes.\",\"host\":" + std::string(host) +
         ",\"actions\":" + std::string(actions) + std::string(extra) + "}";
}

// Gives a list holding the one action "pin", which reads by default. The fields are placed after
// the path and need a leading comma: passing ,"method":"get" ends the object with
// "path":"/p","method":"get". The fixed id is what lets the action messages below share one
// beginning.
std::string action(std::string_view fields) {
  return R"([{"id":"pin","name":"Pin","does":"Pins.","path":"/p")" + std::string(fields) + "}]";
}

// A page sign-in that passes, with some of its members replaced.
std::string page_sign_in(std::string_view over = "{}") {
  json::Value s = j(R"({"label":"Board","kind":"page","authorize":"https://login.example/auth",
                         "token":"https://login.example/token","client_id":"abc","grants":"Pins notes."})");
  // Members named in the argument replace those of the same name or are added, and the rest stay.
  // So {"token":...} changes one address only, while {"client_word":...} adds a member the base
  // does not have.
  s.update(j(over));
  // The leading comma makes the result fit the last argument of with().
  return ",\"sign_in\":" + text_of(s);
}

// Runs one entry through parsing and then the rules, and turns the outcome into a single text to
// compare. A failure to parse is put in angle brackets with its own wording, so a slip in a test's
// JSON cannot pass for the message of a rule.
std::string checked(const std::string& entry) {
  auto file = connectors::parse_connector_file("{\"connectors\":[" + entry + "]}");
  if (!file) return "<does not read: " + file.error() + ">";
  // The wrapper holds a single entry, so the first is the one under test.
  auto outcome = connectors::check_connector_entry(file->connectors.at(0));
  return outcome ? "<passes>" : outcome.error();
}

// Compares whole messages, so a change of wording in the checks has to be made here too. An entry
// should break just the rule it is listed for: the check answers with one message, and a second
// fault could hide the one meant.
TEST(ConnectionChecks, EachRuleHasItsMessage) {
  struct Case {
    std::string entry;
    std::string message;
  };
  // Messages about the connection begin with its quoted id, those about an action with the
  // action's id as well. Rows that test the id itself spell the message out, since their id
  // differs.
  const std::string c = "\"notes.board\": ";
  const std::string a = "\"notes.board\": action \"pin\": ";
  const Case cases[] = {
      {with("\"Notes-Board\""), "\"Notes-Board\": the id may hold only lower-case letters, digits, . and _"},
      {with("\"app.notes\""), "\"app.notes\": that id belongs to a connection Quorvel ships with"},
      {R"({"id":"notes.board","name":" ","about":"Notes.","url":"https://board.example"})",
       c + "a connection needs a name and a line saying what it is for"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])", R"(,"url":"https://board.example/x")"),
       c + "give either actions with a host, or one address, not both"},
      {R"({"id":"notes.board","name":"N","about":"Notes."})", c + "a connection needs actions, or an address to read"},
      {R"({"id":"notes.board","name":"N","about":"Notes.","url":"board.example/x"})",
       c + "the address must be https to a named host"},
      {with("\"notes.board\"", "\"http://board.example\""), c + "the host must be https to a named host"},
      {with("\"notes.board\"", "\"https://board.example/api\""),
       c + "the host is the service only, such as https://api.example.com, with nothing after it"},
      {with(
           "\"notes.board\"", "\"https://board.example\"",
           "[" +
               [] {
                 std::string many;
                 // Makes a0 to a24, 25 actions, one over the limit of 24. The ids differ so that
                 // the rule against repeated ids is not the one that answers.
                 for (int i = 0; i < 25; ++i)
                   many += std::string(i ? "," : "") + R"({"id":"a)" + std::to_string(i) +
                           R"(","name":"A","does":"d","path":"/"})";
                 return many;
               }() +
               "]"),
       c + "a connection has at most 24 actions"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
            R"(,"sign_in":{"label":"Key","name":"Content-Type"})"),
       c + "the sign-in needs a label and a plain header or query name"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
            R"(,"sign_in":{"label":"Key","name":"key","sent_as":"cookie"})"),
       c + "a sign-in is sent as a header or as a query value"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
            R"(,"sign_in":{"label":"Key","name":"X-Key","prefix":"Bearer\nx"})"),
       c + "the sign-in's prefix is a word or two, such as \"Bearer \""},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
            R"(,"sign_in":{"label":"Key","name":"X-Key","kind":"Key"})"),
       c + "a sign-in is a \"key\" the person types, or on the service's \"page\""},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
            page_sign_in(R"({"token":"http://login.example/token"})")),
       c + "a sign-in on a page needs the https addresses of the sign-in page and of where the code is traded"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
            page_sign_in(R"({"token":"http://127.0.0.1:9/token"})")),
       c + "only a connection to this computer may sign in on this computer"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
            page_sign_in(R"({"token":"https://login.example/token?x=1"})")),
       c + "the sign-in addresses are plain addresses, with nothing to fill in"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])", page_sign_in(R"({"client_id":"a b"})")),
       c + "a sign-in on a page needs the id the service gave this connection"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
            page_sign_in(R"({"client_word":"two words"})")),
       c + "the second word a service gives a program is one plain word"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])",
            page_sign_in(R"({"scopes":["read write"]})")),
       c + "what a sign-in asks the service for is a short list of the service's own words"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])", page_sign_in(R"({"grants":"  "})")),
       c + "a sign-in on a page says, in one plain line, what it lets the connection do"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])", page_sign_in(R"({"sent_as":"query"})")),
       c + "a pass from signing in on a page is sent as a header"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"pin","name":"P","does":"d","path":"/"},{"id":"pin","name":"P","does":"d","path":"/"}])"),
       c + "every action needs an id of its own, in lower-case letters, digits and _"},
      {with("\"notes.board\"", "\"https://board.example\"", R"([{"id":"pin","name":"Pin","does":" ","path":"/p"}])"),
       a + "it needs a name and one plain line saying what it does on the service"},
      {with("\"notes.board\"", "\"https://board.example\"", action(R"(,"access":"change","method":"GET")")),
       a + "an action that changes something uses POST, PUT, PATCH or DELETE"},
      {with("\"notes.board\"", "\"https://board.example\"", action(R"(,"method":"POST")")),
       a + "an action that reads uses GET; one that sends or alters anything is marked \"change\""},
      {with("\"notes.board\"", "\"https://board.example\"", action(R"(,"access":"write")")),
       a + "access is \"read\" or \"change\""},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"pin","name":"Pin","does":"Pins.","path":"/a/../b"}])"),
       a + "the path starts with / and stays on the connection's host"},
      {with("\"notes.board\"", "\"https://board.example\"", action(R"(,"settings":{"bad-name":"x"})")),
       a + "at most eight settings, named in letters, digits and _"},
      {with("\"notes.board\"", "\"https://board.example\"", action(R"(,"body":{"a":1})")),
       a + "a request that reads sends no body"},
      {with("\"notes.board\"", "\"https://board.example\"", action(R"(,"access":"change","method":"POST","body":[1])")),
       a + "the body is a JSON object"},
      {with("\"notes.board\"", "\"https://board.example\"",
            R"([{"id":"pin","name":"Pin","does":"Pins.","path":"/p/{id}"}])"),
       a + "it uses {id} but no setting has that name"},
      {with("\"notes.board\"", "\"https://board.example\"", action(R"(,"settings":{"a":"A"},"options":{"b":["x"]})")),
       a + "options belong to a setting, and list between 1 and 40 values"},
  };
  // The entry is printed on a failure because every row is compared on this same line.
  for (const Case& k : cases) EXPECT_EQ(checked(k.entry), k.message) << k.entry;
}

TEST(ConnectionChecks, EdgesThatPass) {
  const std::string read_action = R"([{"id":"latest","name":"Latest","does":"Reads.","path":"/x"}])";
  // These sit just inside a rule: a host may end in a bare slash, plain http is accepted for
  // localhost, a method may be in lower case, and an empty client_word or scopes list is accepted
  // like one left out. The last entry's address has no path at all.
  const std::string passing[] = {
      with("\"web.weather\""),
      with("\"fs\""),  // a built-in prefix without its dot
      with("\"notes.board\"", "\"https://board.example/\""),
      with("\"notes.board\"", "\"http://localhost:8080\""),
      with("\"notes.board\"", "\"https://board.example\"", action(R"(,"method":"get")")),
      with("\"notes.board\"", "\"https://board.example\"", read_action,
           page_sign_in(R"({"client_word":"","scopes":[]})")),
      R"({"id":"u","name":"U","about":"Reads.","url":"https://api.example.com"})",
  };
  for (const std::string& entry : passing) EXPECT_EQ(checked(entry), "<passes>") << entry;
  // The bare prefixes themselves, and ids of other shapes.
  EXPECT_EQ(checked(with("\"core.\"")), "\"core.\": that id belongs to a connection Quorvel ships with");
  // All 61 characters are allowed ones, so it is the length that is refused, under the same
  // message as a forbidden character.
  EXPECT_EQ(checked(with("\"" + std::string(61, 'a') + "\"")),
            "\"" + std::string(61, 'a') + "\": the id may hold only lower-case letters, digits, . and _");
  EXPECT_EQ(checked(with("\"notes.board\"", "\"https://localhost:8443\"")),
            "\"notes.board\": the host must be https to a named host");
  // The host has to be fixed and bare, so neither a user name before it nor a placeholder inside
  // it is accepted.
  for (std::string_view host : {"\"https://user@board.example\"", "\"https://{h}.example\""})
    EXPECT_EQ(checked(with("\"notes.board\"", host)), "\"notes.board\": the host must be https to a named host");
  // A query right after the host of a read address.
  EXPECT_EQ(checked(R"({"id":"u","name":"U","about":"Reads.","url":"https://api.example.com?q=1"})"),
            "\"u\": action \"\": the path starts with / and stays on the connection's host");
}

// Follows one connection from file text to connectors, with untidy input (spaces around texts, a
// mixed-case host, a trailing slash, a lower-case method) to show what is normalised and what is
// kept as written.
TEST(ConnectionChecks, APassingConnectionGivesOneConnectorAnAction) {
  auto file = connectors::parse_connector_file(R"({"connectors":[{"id":"notes.board","name":" Note board ",
    "about":"Notes.","host":"https://Board.Example:8443/","sign_in":{"label":"Board","kind":"page",
    "authorize":"https://login.example/auth?prompt=consent","token":"https://login.example/token","client_id":"abc",
    "prefix":"Token ","grants":"Pins notes."},
    "actions":[{"id":"latest","name":"Latest","does":" Reads it. ","path":"/x"},
               {"id":"pin","name":"Pin","does":"Pins.","access":"change","method":"post","path":"/p"}]}]})");
  ASSERT_TRUE(file.has_value());
  auto outcome = connectors::check_connector_entry(file->connectors[0]);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // Stops the test here if the count is wrong, since both elements are indexed next.
  ASSERT_EQ(outcome->size(), 2u);
  const auto& latest = (*outcome)[0];
  const auto& pin = (*outcome)[1];
  // The connector's id is the connection's id, a dot and the action's id.
  EXPECT_EQ(latest.connector_id(), "notes.board.latest");
  EXPECT_EQ(pin.connector_id(), "notes.board.pin");
  // The base address keeps the letter case and port as written and loses only the trailing slash,
  // whereas the host beside it is also put in lower case. Compare hosts by the latter.
  EXPECT_EQ(latest.base_address, "https://Board.Example:8443");
  EXPECT_EQ(latest.host, "board.example:8443");
  EXPECT_EQ(pin.action.method, "POST");
  // The scope describes the whole connection: "latest" only reads, yet it also lists what "pin"
  // changes. Each entry pairs the action's trimmed "does" text with its access, in file order.
  ASSERT_EQ(latest.scope.size(), 2u);
  EXPECT_EQ(latest.scope[0], (core::ScopeEntry{"Reads it.", "read"}));
  EXPECT_EQ(latest.scope[1], (core::ScopeEntry{"Pins.", "change"}));
  // A page sign-in without a header name sends a bearer pass, whatever its
  // prefix said; it is remembered for the page sign-in.
  EXPECT_EQ(latest.connection.sign_in->name, "Authorization");
  EXPECT_EQ(latest.connection.sign_in->prefix, "Bearer ");
  // Nothing here stores the sign-in explicitly: checking the entry is what records it, under the
  // connection's id. A check therefore has a lasting effect within the process.
  auto remembered = connectors::find_sign_in("notes.board");
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->token, "https://login.example/token");

  // A connection given by one address reads it as its one action.
  auto url = connectors::parse_connector_file(
      R"({"connectors":[{"id":"tides","name":"Tides","about":" Tide times. ","url":"https://tides.example",
      "sends":" The harbour. ","settings":{"harbour":"H"}}]})");
  // With an address in place of actions, the single action has an empty id.
  auto one = connectors::check_connector_entry(url->connectors[0]);
  ASSERT_TRUE(one.has_value()) << one.error();
  ASSERT_EQ(one->size(), 1u);
  // No dot or suffix is added when the action has no id.
  EXPECT_EQ((*one)[0].connector_id(), "tides");
  // The address stops at the host, so the path becomes "/".
  EXPECT_EQ((*one)[0].action.path, "/");
  // Settings written on the connection itself move to its one action.
  EXPECT_EQ((*one)[0].action.settings.at("harbour"), "H");
  // There is no "does" text in this form, so the trimmed "about" line takes its place, with read
  // access.
  EXPECT_EQ((*one)[0].scope, (std::vector<core::ScopeEntry>{{"Tide times.", "read"}}));
}

TEST(ConnectionChecks, ServiceHostsAndPlaceholders) {
  struct Case {
    std::string_view address;
    // No value means the address is refused.
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"https://API.Example.com/v1?q", "api.example.com"},
      {"https://api.example.com:8443", "api.example.com:8443"},
      {"http://localhost:8080/x", "localhost:8080"},
      {"http://127.0.0.1", "127.0.0.1"},
      {"https://localhost", std::nullopt},
      {"http://api.example.com", std::nullopt},
      {"HTTPS://api.example.com", std::nullopt},
      {"ftp://api.example.com", std::nullopt},
      {"api.example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https://a@b.example", std::nullopt},
      {"https://{x}.example", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(connectors::service_host(c.address), c.host) << c.address;

  using names = std::vector<std::string>;
  // Names come in order of appearance and repeats are kept, so x is listed twice.
  EXPECT_EQ(connectors::placeholder_names("/a/{x}/{y}?z={x}"), (names{"x", "y", "x"}));
  // A name runs from an opening brace to the next closing one. "{}" gives an empty name, "{a{b}"
  // gives "a{b" because the inner brace is taken as part of the name, and "{open" gives nothing as
  // it is never closed.
  EXPECT_EQ(connectors::placeholder_names("/{}/{a{b}/{open"), (names{"", "a{b"}));
  names from_body;
  // The walk goes down through lists and objects and looks at text values only: the number 3 and
  // the member name "{key}" add nothing. Members are visited in order of their names, not as
  // written, so "a" comes before "b" and "one" is first.
  connectors::body_placeholder_names(j(R"({"b":["{two}",3,{"{key}":"{three}"}],"a":"{one}"})"), from_body);
  EXPECT_EQ(from_body, (names{"one", "two", "three"}));
}

}  // namespace
}  // namespace connectors_test
