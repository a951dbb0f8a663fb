// The connector commands over a real application state: the listed
// connectors, a connection of the library folder allowed, signed in and
// called at a stand-in service, and the answers to wrong arguments.

#include "quorvel/connectors/page_sign_in.hpp"
#include "quorvel/platform/kept_secrets.hpp"
#include "quorvel/testing/stub_service.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

using quorvel::testing::StubAnswer;
using quorvel::testing::StubRequest;
using quorvel::testing::StubService;

// Each test starts from a library folder whose one connection, tides, points at a stub service run
// by the fixture itself. Tests send commands by name through the base fixture's helpers, then ask
// for the list again or read the files under root, so they check what was stored as well as what
// was answered.
class ConnectorCommands : public ShellFixture {
 protected:
  // The stub echoes the key it received, so one call shows both that the key went out and that it
  // is hidden on the way back. The lookup uses lower case although the library file spells the
  // header X-Tide-Key.
  StubService service{[](const StubRequest& r) {
    const auto key = r.headers.find("x-tide-key");
    // With the key tk-9 the body is [{"height":1.4,"key":"tk-9"}]; without the header the key is
    // empty. The outer array is why the paths under "gives" start with [0].
    return StubAnswer{200, {}, R"([{"height":1.4,"key":")" + (key == r.headers.end() ? "" : key->second) + "\"}]"};
  }};

  void SetUp() override {
    // The library file has to be on disk before the base SetUp runs, so that anything read from
    // the library at start already includes tides.
    fs::create_directories(dir / "library");
    // The host is joined in at run time because the stub's port is not known beforehand. {harbour}
    // in the path is filled from the setting of the same name.
    write_file(dir / "library" / "tides.json",
               R"({"connectors":[{"id":"tides","name":"Tides","about":"Tide times.","host":")" + service.url() +
                   R"(","sign_in":{"label":"Tide key","name":"X-Tide-Key"},"actions":[{"id":"now","name":"Now",
                   "does":"Reads the tide now.","path":"/now/{harbour}","settings":{"harbour":"The harbour."},
                   "gives":{"height":"[0].height","key":"[0].key"}}]}]})");
    ShellFixture::SetUp();
    // A key store made of plain files lets the keep tests run on a machine without a desktop
    // keyring. The folder is looked up after the base SetUp, so it follows whatever that has set.
    quorvel::platform::use_secret_key_stores(
        {quorvel::platform::key_file_store(quorvel::platform::kept_secrets_key_folder())});
  }

  // Fetches the list afresh at each call, so a summary taken before a command must not be reused
  // after it. A missing entry is reported with ADD_FAILURE because the ASSERT macros need a
  // function that returns void.
  json::Value tides_summary() {
    for (const json::Value& entry : ok_value("list_connectors"))
      if (entry["summary"]["connector_id"] == "tides.now") return entry["summary"];
    ADD_FAILURE() << "tides.now is not listed";
    return nullptr;
  }
};

TEST_F(ConnectorCommands, ListedInIdOrderWithSchemaAndGrammar) {
  const json::Value listed = ok_value("list_connectors");
  // The 19 are tides.now from the fixture and 18 others. A connector added to the program changes
  // this count and may shift the fixed positions 15 and 18 used below.
  ASSERT_EQ(listed.size(), 19u);
  EXPECT_EQ(listed[0]["summary"]["connector_id"], "app.mutate_state");
  EXPECT_EQ(listed[18]["summary"]["connector_id"], "web.wikipedia.summary");
  // Strictly less, so two entries with the same id fail here as well as two in the wrong order.
  for (std::size_t i = 1; i < listed.size(); ++i)
    EXPECT_LT(listed[i - 1]["summary"]["connector_id"].get<std::string>(),
              listed[i]["summary"]["connector_id"].get<std::string>());
  // The raw reply is compared because lookups by name in the parsed value would not notice a
  // change in the order of the keys.
  const std::string text = ok("list_connectors");
  EXPECT_TRUE(text.starts_with(R"([{"summary":{"connector_id":"app.mutate_state","display_name":"Your tools",)"));
  for (const json::Value& entry : listed) {
    EXPECT_TRUE(entry["parameter_schema"].contains("properties")) << entry["summary"]["connector_id"];
    EXPECT_TRUE(entry["gbnf_grammar"].get<std::string>().starts_with("root ::=")) << entry["summary"]["connector_id"];
  }
  // Position 15 of 19 leaves three entries after it, the last being web.wikipedia.summary.
  const json::Value weather = listed[15]["summary"];
  EXPECT_EQ(weather["connector_id"], "web.weather.forecast");
  EXPECT_EQ(weather["outside"]["allowed_level"], "none");
  EXPECT_EQ(weather["outside"]["scope"].size(), 3u);
  // Null stands for a connection without a sign-in; tides has an object here, with "have" and
  // "kept".
  EXPECT_TRUE(weather["outside"]["sign_in"].is_null());
}

TEST_F(ConnectorCommands, ALibraryConnectionAllowedSignedInAndCalled) {
  const std::string host = "127.0.0.1:" + std::to_string(service.port());
  const std::string call = R"({"connectorId":"tides.now","settings":{"harbour":"Low Head"}})";
  // Neither permission nor key is there yet, and the answer speaks of permission: that check comes
  // first. The key is asked for once the level is read.
  EXPECT_EQ(fails("tool_use_service", call),
            "Connector error (tides.now): Tides contacts " + host +
                " and has not been allowed yet. Allow it where the task's steps are shown, or in Settings.");
  EXPECT_EQ(ok("set_connection_access", R"({"connectionId":"tides","level":"read"})"), "null");
  EXPECT_EQ(tides_summary()["outside"]["allowed_level"], "read");
  EXPECT_EQ(fails("tool_use_service", call), "Connector error (tides.now): Tides needs your Tide key for " + host +
                                                 ". Enter it in Settings, under Connections.");

  // Two spaces count as empty, so the secret is trimmed before it is judged.
  EXPECT_EQ(fails("set_connection_sign_in", R"({"connectionId":"tides","secret":"  ","keep":true})"),
            "Validation error: That does not look like a key: it is empty, too long or has a line break in it.");
  EXPECT_EQ(fails("set_connection_sign_in", R"({"connectionId":"tides","secret":"tk-9","keep":"yes"})"),
            "invalid args `keep` for command `set_connection_sign_in`: invalid type: string \"yes\", expected a "
            "boolean");
  // Neither of the two refused attempts may leave a key behind.
  EXPECT_FALSE(tides_summary()["outside"]["sign_in"]["have"].get<bool>());
  // The spaces around the key are deliberate: the stub must later receive exactly tk-9.
  EXPECT_EQ(ok("set_connection_sign_in", R"({"connectionId":"tides","secret":" tk-9 ","keep":true})"), "null");
  const json::Value sign_in = tides_summary()["outside"]["sign_in"];
  EXPECT_TRUE(sign_in["have"].get<bool>());
  EXPECT_TRUE(sign_in["kept"].get<bool>());
  // The file may say that a sign-in is kept, but the key must not be readable in it.
  const std::string kept_file = read_file(dir / "root" / "connection_sign_ins.json");
  EXPECT_NE(kept_file.find("\"kept\""), std::string::npos);
  EXPECT_EQ(kept_file.find("tk-9"), std::string::npos);

  const json::Value answer = ok_value("tool_use_service", call);
  EXPECT_EQ(answer["gives"]["height"], 1.4);
  // The stub sent tk-9 back in its answer; the caller gets a placeholder in its place, so a
  // service that echoes the key does not leak it into results.
  EXPECT_EQ(answer["gives"]["key"], "[sign-in]");
  // The space in Low Head is percent-encoded when the setting is put into the path.
  EXPECT_EQ(service.requests().back().target, "/now/Low%20Head");
  EXPECT_EQ(service.requests().back().headers.at("x-tide-key"), "tk-9");

  EXPECT_EQ(ok("forget_connection_sign_in", R"({"connectionId":"tides"})"), "null");
  EXPECT_FALSE(tides_summary()["outside"]["sign_in"]["kept"].get<bool>());
  // This command names its argument connectorId, yet takes the connection's id, tides, not
  // tides.now. False brings the level from read back to none.
  EXPECT_EQ(ok("set_connection_allowed", R"({"connectorId":"tides","allowed":false})"), "null");
  EXPECT_EQ(tides_summary()["outside"]["allowed_level"], "none");
  // One request in the whole test: the two calls refused earlier failed before anything was sent.
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(ConnectorCommands, ALibraryFileAddedInARunBringsItsConnectionsAtOnce) {
  const auto listed_ids = [this] {
    std::vector<std::string> ids;
    for (const json::Value& entry : ok_value("list_connectors"))
      ids.push_back(entry["summary"]["connector_id"].get<std::string>());
    return ids;
  };
  const auto has = [](const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // Two connections in one file: reefs is new, while the second claims the id web.weather and an
  // action now, which collides with the shipped web.weather.now.
  const std::string reefs = R"({"connectors":[{"id":"reefs","name":"Reefs","about":"Reef reports.","host":")" +
                            service.url() +
                            R"(","actions":[{"id":"now","name":"Now","does":"Reads the reef now.","path":"/reef"}]},
      {"id":"web.weather","name":"Not the weather","about":"x","host":")" +
                            service.url() + R"(","actions":[{"id":"now","name":"Now","does":"x","path":"/w"}]}]})";
  // The content is itself JSON, so the arguments are built as a value and dumped, which escapes
  // its quotes.
  const json::Value args{{"name", "reefs.json"}, {"content", reefs}};
  ok("add_library_file", args.dump());

  const std::vector<std::string> ids = listed_ids();
  EXPECT_TRUE(has(ids, "reefs.now"));
  EXPECT_TRUE(has(ids, "tides.now"));
  // A file still cannot take the place of a connection the program ships.
  for (const json::Value& entry : ok_value("list_connectors")) {
    if (entry["summary"]["connector_id"] == "web.weather.now") {
      EXPECT_EQ(entry["summary"]["display_name"], "Weather: Weather now") << entry.dump();
    }
  }
  // 19 at the start plus reefs.now makes 20; the second web.weather.now neither replaced the
  // shipped one nor was listed beside it.
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(fails("tool_use_service", R"({"connectorId":"reefs.now","settings":{}})"),
            "Connector error (reefs.now): Reefs contacts 127.0.0.1:" + std::to_string(service.port()) +
                " and has not been allowed yet. Allow it where the task's steps are shown, or in Settings.");
}

TEST_F(ConnectorCommands, LevelsAndArguments) {
  struct Case {
    std::string_view level;
    std::string_view stored;
  };
  // The order matters. READ comes after change, and the empty level after read, so "none" shows
  // that an unknown level takes the permission away and does not leave the earlier one standing.
  const Case cases[] = {{"change", "change"}, {"READ", "none"}, {"read", "read"}, {"", "none"}, {"none", "none"}};
  for (const Case& c : cases) {
    ok("set_connection_access", R"({"connectionId":"web.weather","level":")" + std::string(c.level) + R"("})");
    // Without this flag the loop would pass when web.weather.now is not listed at all.
    bool seen = false;
    for (const json::Value& entry : ok_value("list_connectors")) {
      if (entry["summary"]["connector_id"] != "web.weather.now") continue;
      EXPECT_EQ(entry["summary"]["outside"]["allowed_level"], c.stored) << c.level;
      seen = true;
    }
    EXPECT_TRUE(seen);
  }
  // Starting from change makes the next command show that it lowers a level too.
  ok("set_connection_access", R"({"connectionId":"web.weather","level":"change"})");
  ok("set_connection_allowed", R"({"connectorId":"web.weather","allowed":true})");  // never more than read
  EXPECT_NE(read_file(dir / "root" / "allowed_connections.json").find("\"read\""), std::string::npos);

  EXPECT_EQ(fails("tool_use_service", R"({"connectorId":"nope","settings":{}})"),
            "There is no connector nope in Quorvel.");
  EXPECT_EQ(fails("tool_use_service", R"({"connectorId":"doc.extract_invoice","settings":{}})"),
            "Connector error (doc.extract_invoice): Quorvel runs this only as a step of a task that you approved, not "
            "from a tool's button.");
  // The connector is unknown as well, but the missing key is reported first: arguments are checked
  // before the connector is looked up.
  EXPECT_EQ(fails("tool_use_service", R"({"connectorId":"nope"})"),
            "invalid args `settings` for command `tool_use_service`: command tool_use_service missing required key "
            "settings");
  EXPECT_EQ(fails("set_connection_access", R"({"level":"read"})"),
            "invalid args `connectionId` for command `set_connection_access`: command set_connection_access missing "
            "required key connectionId");
  // The tides connection signs in with a typed key, so there is no page to open.
  EXPECT_EQ(fails("begin_connection_page_sign_in", R"({"connectionId":"tides"})"),
            "Validation error: This connection does not sign in on a page.");
  // One that signs in on a page, with no browser to open it: the opener's
  // own sentence, as it stands.
  const std::string reefs = R"({"connectors":[{"id":"reefs","name":"Reefs","about":"Reef reports.","host":")" +
                            service.url() + R"(","sign_in":{"label":"Reefs","kind":"page","authorize":")" +
                            service.url("/auth") + R"(","token":")" + service.url("/token") +
                            R"(","client_id":"app","grants":"Reads reports."},
                            "actions":[{"id":"now","name":"Now","does":"Reads the reef now.","path":"/reef"}]}]})";
  // The file is added during the run, and the page sign-in below works on it without a restart.
  ok("add_library_file", json::Value{{"name", "reefs.json"}, {"content", reefs}}.dump());
  {
    // The guard lives in its own block so that the broken opener is gone again before the commands
    // that follow.
    EnvGuard no_browser("QUORVEL_OPENER", (dir / "no-such-opener").string());
    EXPECT_EQ(fails("begin_connection_page_sign_in", R"({"connectionId":"reefs"})"),
              "The address could not be opened on this computer.");
  }
  EXPECT_EQ(fails("finish_connection_page_sign_in", R"({"waitId":"never","keep":false})"),
            "Validation error: That sign-in is not under way.");
  // A tool's own window may call none of them.
  for (std::string_view command : {"set_connection_access", "tool_use_service", "set_connection_sign_in"}) {
    // Stays empty if no reply comes, which the check below tells apart from a reply that holds an
    // error.
    std::optional<shell::CommandReply> refused;
    // The arguments are left empty on purpose: the refusal must come before they are read, or the
    // error would name a missing key. The reply is examined straight after this call, so it has to
    // arrive before invoke returns.
    ASSERT_TRUE(dispatcher->invoke(
        {std::string(command), {}, {"tool", true, "app-x"}, [&](shell::CommandReply r) { refused = std::move(r); }}));
    ASSERT_TRUE(refused && !refused->has_value()) << command;
    EXPECT_EQ(quorvel::core::shown_text(refused->error()),
              "command " + std::string(command) + " not allowed in window tool");
  }
}

}  // namespace
}  // namespace shell_test
